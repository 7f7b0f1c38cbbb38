// The host's invoice side as the page meets it, for tests: a listing names files by id, and
// each file's reading is the "invoice:read" event's payload (its pages by number and size). The
// host keeps the files' pages for its sheet document: pagesOf tells the fake host how many.
import { randomUUID } from 'node:crypto';
import { PNG } from 'pngjs';

const pageCounts = new Map();

// Pages of a registered file as [{ id, pageNo }], or null for an id no file has.
export function pagesOf(id) {
  const count = pageCounts.get(id);
  if (count === undefined) return null;
  return Array.from({ length: count }, (_, index) => ({ id, pageNo: index + 1 }));
}

// An opaque PNG: white, with filled rectangles ({x, y, width, height, rgb: [r, g, b]}) in pixels.
export function pagePng(width, height, rects = []) {
  const png = new PNG({ width, height, colorType: 2, inputColorType: 6 });
  png.data.fill(255);
  for (const { x, y, width: w, height: h, rgb } of rects) {
    for (let row = Math.max(0, y); row < Math.min(height, y + h); row += 1) {
      for (let column = Math.max(0, x); column < Math.min(width, x + w); column += 1) {
        const at = (row * width + column) * 4;
        png.data[at] = rgb[0];
        png.data[at + 1] = rgb[1];
        png.data[at + 2] = rgb[2];
      }
    }
  }
  return PNG.sync.write(png, { colorType: 2, inputColorType: 6 });
}

// Width and height from a PNG's header.
export function pngSize(bytes) {
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// The format the host reports, by the file's ending as it reads them.
function formatOf(name) {
  const ending = name.toLowerCase().split('.').pop();
  return { pdf: 'PDF', ofd: 'OFD', xml: 'XML' }[ending] ?? '图片';
}

// One file as the host takes it in, described as {
//   name, format? (else by the name's ending: PDF, OFD, XML, else 图片),
//   pageImages: [PNG bytes] or pageSizes: [[width, height]]   the pages as the host renders them
//                                                              (an XML has none: it is pageless)
//   fields?: { invoiceType, invoiceCode, invoiceNumber, invoiceAmount, invoiceDate,
//              invoiceCheckCode, qrText }   present: recognised (an XML's code, check code and
//                                            QR text are empty: its fields are its own data)
//   recognitionError?, consoleDetail?, previewError? (then the reading has no pages),
//   notes? (further console lines about the file),
//   seller?, buyer? ({name, taxId}), amountWithoutTax?, taxAmount?, stated? ([{field, source, value}]),
//   totalWithTax?, totalSource? }
// Returns { id, name, reading }.
export function hostInvoice(invoice) {
  const id = randomUUID();
  const name = String(invoice.name);
  const format = invoice.format ?? formatOf(name);
  const pageless = format === 'XML';
  const previewError = pageless ? '' : invoice.previewError || '';
  const sizes = previewError || pageless ? [] : invoice.pageSizes || (invoice.pageImages || []).map(pngSize);
  const pages = sizes.map(([width, height], index) => ({ pageNo: index + 1, width, height }));
  pageCounts.set(id, pages.length);
  const reading = { id, format, pageless, pages, previewError, recognized: Boolean(invoice.fields) };
  if (invoice.fields) {
    Object.assign(reading, {
      invoiceType: '',
      invoiceCode: '',
      invoiceNumber: '',
      invoiceAmount: 0,
      invoiceDate: '',
      invoiceCheckCode: '',
      qrText: '',
      ...invoice.fields,
    });
    if (pageless) Object.assign(reading, { invoiceCode: '', invoiceCheckCode: '', qrText: '' });
    // A data file states its own fields, as the host sends them for the page's check.
    if (pageless) {
      reading.stated = [
        { field: '发票号码', source: '发票号码', value: String(reading.invoiceNumber) },
        { field: '开票日期', source: '开票日期', value: String(reading.invoiceDate) },
        { field: '价税合计', source: '价税合计', value: Number(reading.invoiceAmount).toFixed(2) },
      ].filter((item) => item.value);
    }
  }
  reading.recognitionError = invoice.fields ? '' : (invoice.recognitionError ?? '未识别到发票二维码');
  reading.consoleDetail = invoice.consoleDetail ?? (invoice.fields ? reading.qrText : reading.recognitionError);
  if (invoice.notes) reading.notes = invoice.notes;
  for (const key of ['seller', 'buyer', 'amountWithoutTax', 'taxAmount', 'stated', 'totalWithTax', 'totalSource']) {
    if (invoice[key] !== undefined) reading[key] = invoice[key];
  }
  return { id, name, reading };
}

// The host's listing of these files (a drop's or the open dialog's); skippedEntries counts the
// archive entries it left out as no invoice format.
export function listingOf(files, skipped = [], skippedEntries = 0) {
  return { files: files.map(({ id, name }) => ({ id, name })), skipped, skippedEntries };
}
