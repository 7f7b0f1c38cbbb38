// Small invoice files made at test time: one-page PDFs with a vector QR code at the top left
// and a line of real text, and PNG/JPEG page images with the QR drawn into their pixels.
import { closeSync, existsSync, openSync, writeSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { requireFrontend } from './harness.mjs';

const QRCode = requireFrontend('qrcode');
const { PNG } = requireFrontend('pngjs');
const jpeg = requireFrontend('jpeg-js');

// The real sample invoices lie in the shared folder beside the repository (never copied in).
export const SAMPLES_DIR =
  process.env.FP_SAMPLES_DIR ||
  fileURLToPath(new URL('../../../../shared/fixtures/invoices', import.meta.url));
export const OFD_SAMPLES_DIR =
  process.env.FP_OFD_SAMPLES_DIR || fileURLToPath(new URL('../../../../shared/fixtures/ofd', import.meta.url));

// Whether a test of the shared samples cannot run because one of `paths` is missing. It is then
// skipped, unless scripts/test.sh found the samples' folder (FP_REQUIRE_SAMPLES): then it fails,
// since a run that read no sample must not pass as one that read them all.
export function samplesMissing(t, paths) {
  const missing = paths.filter((path) => !existsSync(path));
  if (missing.length === 0) return false;
  const required = process.env.FP_REQUIRE_SAMPLES;
  if (required && required !== '0') throw new Error(`no shared samples: ${missing.join(', ')}`);
  t.skip(`no shared samples: ${missing.join(', ')}`);
  return true;
}

// An invoice QR payload: "01,{type},{code},{number},{amount},{date},{check},{tail}".
export function payload({ type = '10', code = '044031900111', number, amount, date, check = '12345678901234567890', tail = 'ABCD,' }) {
  return ['01', type, code, number, amount, date, check, tail].join(',');
}

function modules(text) {
  const { modules: m } = QRCode.create(text, { errorCorrectionLevel: 'M' });
  return { size: m.size, dark: (r, c) => Boolean(m.get(r, c)) };
}

// A one-page PDF the size of a half-A4 e-invoice (595.28 × 396.85 pt) with the QR at the top
// left, or only a line of text when qr is empty.
export function invoicePdf({ qr = '', text = defaultText(qr), width = 595.28, height = 396.85 } = {}) {
  // Drawn in PDF space (origin bottom-left), from top-left measurements.
  const ops = ['BT /F1 16 Tf', `200 ${(height - 60).toFixed(2)} Td`, `(${pdfString(text)}) Tj`, 'ET'];
  ops.push(`20 40 ${(width - 40).toFixed(2)} ${(height - 140).toFixed(2)} re S`);
  if (qr) ops.push(...qrSquares(qr, height));
  return pdfFile(width, height, ops.join('\n'));
}

// The invoice number as printed text, so a merged PDF can be searched for it.
function defaultText(qr) {
  const number = String(qr).split(',')[3];
  return number ? `Invoice No ${number}` : 'Invoice';
}

function pdfString(text) {
  return String(text).replace(/[\\()]/g, (c) => `\\${c}`);
}

// A one-page PDF of a content stream, with Helvetica as /F1 and a correct cross-reference table.
function pdfFile(width, height, content) {
  return pdfOfObjects([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    stream(content),
  ]);
}

// A stream object of `content` (a text or bytes, stored as it is), with more dictionary entries.
function stream(content, entries = '') {
  const bytes = Buffer.isBuffer(content) ? content : Buffer.from(content, 'latin1');
  return Buffer.concat([
    Buffer.from(`<< /Length ${bytes.length} ${entries}>>\nstream\n`, 'latin1'),
    bytes,
    Buffer.from('\nendstream', 'latin1'),
  ]);
}

// A PDF of numbered objects (the first the catalog), with a correct cross-reference table.
function pdfOfObjects(objects) {
  const parts = [Buffer.from('%PDF-1.4\n', 'latin1')];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(length);
    const part = Buffer.concat([
      Buffer.from(`${index + 1} 0 obj\n`, 'latin1'),
      Buffer.isBuffer(object) ? object : Buffer.from(object, 'latin1'),
      Buffer.from('\nendobj\n', 'latin1'),
    ]);
    parts.push(part);
    length += part.length;
  });
  let tail = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) tail += `${String(offset).padStart(10, '0')} 00000 n \n`;
  tail += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  return Buffer.concat([...parts, Buffer.from(tail, 'latin1')]);
}

// Squares of the QR modules of `qr` with its top-left corner at (left, top) points from the
// page's top-left, `cell` points a module, filled as one path.
function qrSquares(qr, height, { left = 24, top = 24, cell = 2.2 } = {}) {
  const q = modules(qr);
  const ops = [];
  for (let r = 0; r < q.size; r += 1) {
    for (let c = 0; c < q.size; c += 1) {
      if (q.dark(r, c)) ops.push(`${(left + c * cell).toFixed(2)} ${(height - top - (r + 1) * cell).toFixed(2)} ${cell} ${cell} re`);
    }
  }
  ops.push('f');
  return ops;
}

// A one-page PDF whose text layer says `runs` in any script: each run {text, x, y, size = 10}
// (points from the top-left, the glyphs' top), one glyph every `size` points, a space only
// advancing. The font is not embedded; its ToUnicode map states exactly the characters written,
// which is what text readers (poppler, pdftotext) go by. The QR, when given, is drawn at the
// top left as vector squares; `attachments` ([name, bytes]) are embedded files of the document.
export function textPdf({ runs = [], qr = '', width = 595.28, height = 396.85, attachments = [] } = {}) {
  const codes = new Map();
  const ops = ['BT'];
  for (const { text, x, y, size = 10 } of runs) {
    ops.push(`/F1 ${size} Tf`);
    Array.from(text).forEach((character, index) => {
      if (character === ' ') return;
      if (!codes.has(character)) codes.set(character, codes.size + 1);
      const hex = codes.get(character).toString(16).padStart(4, '0');
      const baseline = height - y - size * 0.8;
      ops.push(`1 0 0 1 ${(x + index * size).toFixed(2)} ${baseline.toFixed(2)} Tm <${hex}> Tj`);
    });
  }
  ops.push('ET');
  if (qr) ops.push(...qrSquares(qr, height));
  const utf16 = (character) =>
    Array.from(Buffer.from(character, 'utf16le').swap16(), (b) => b.toString(16).padStart(2, '0')).join('');
  const cmap = [
    '/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
    '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
    '/CMapName /Adobe-Identity-UCS def /CMapType 2 def',
    '1 begincodespacerange <0000> <FFFF> endcodespacerange',
    `${codes.size} beginbfchar`,
    ...Array.from(codes, ([character, code]) => `<${code.toString(16).padStart(4, '0')}> <${utf16(character)}>`),
    'endbfchar endcmap CMapName currentdict /CMap defineresource pop end end',
  ].join('\n');
  // Objects 1 to 7, then a file stream and its /Filespec dictionary per attachment.
  const first = 8;
  const named = attachments.map(([name], index) => `(${pdfString(name)}) ${first + 2 * index + 1} 0 R`);
  const names = named.length > 0 ? ` /Names << /EmbeddedFiles << /Names [${named.join(' ')}] >> >>` : '';
  const objects = [
    `<< /Type /Catalog /Pages 2 0 R${names} >>`,
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>`,
    '<< /Type /Font /Subtype /Type0 /BaseFont /Generated /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>',
    stream(ops.join('\n')),
    '<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Generated /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>',
    stream(cmap),
  ];
  attachments.forEach(([name, bytes], index) => {
    objects.push(stream(Buffer.from(bytes), '/Type /EmbeddedFile '));
    objects.push(`<< /Type /Filespec /F (${pdfString(name)}) /UF (${pdfString(name)}) /EF << /F ${first + 2 * index} 0 R >> >>`);
  });
  return pdfOfObjects(objects);
}

// RGBA pixels of a white page with a black frame and the QR at the top left.
function pagePixels(width, height, qr, cell) {
  const data = Buffer.alloc(width * height * 4, 255);
  const set = (x, y) => {
    const i = (y * width + x) * 4;
    data[i] = 0;
    data[i + 1] = 0;
    data[i + 2] = 0;
  };
  for (let x = 40; x < width - 40; x += 1) {
    set(x, height - 40);
    set(x, Math.floor(height / 3));
  }
  if (qr) {
    const q = modules(qr);
    const origin = 4 * cell;
    for (let r = 0; r < q.size; r += 1) {
      for (let c = 0; c < q.size; c += 1) {
        if (!q.dark(r, c)) continue;
        for (let y = 0; y < cell; y += 1) for (let x = 0; x < cell; x += 1) set(origin + c * cell + x, origin + r * cell + y);
      }
    }
  }
  return data;
}

export function invoicePng({ qr = '', width = 1785, height = 1190, cell = 7 } = {}) {
  const png = new PNG({ width, height });
  pagePixels(width, height, qr, cell).copy(png.data);
  return PNG.sync.write(png);
}

export function invoiceJpeg({ qr = '', width = 1785, height = 1190, cell = 7 } = {}) {
  return jpeg.encode({ data: pagePixels(width, height, qr, cell), width, height }, 92).data;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buffer) {
  let c = 0xffffffff;
  for (const byte of buffer) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, tail]);
}

// A large grayscale PNG (one byte per pixel, so node holds a fraction of its RGBA size) with a QR
// drawn at the top left in modules of `cell` pixels.
export function writeHugePng(path, { width, height, qr = '', cell = 40 }) {
  const q = qr ? modules(qr) : null;
  const origin = 4 * cell;
  const stride = width + 1; // filter byte 0, then the row
  const raw = Buffer.alloc(stride * height, 255);
  for (let y = 0; y < height; y += 1) {
    raw[y * stride] = 0;
    const r = q ? Math.floor((y - origin) / cell) : -1;
    if (r < 0 || r >= q.size) continue;
    for (let c = 0; c < q.size; c += 1) {
      if (q.dark(r, c)) raw.fill(0, y * stride + 1 + origin + c * cell, y * stride + 1 + origin + (c + 1) * cell);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // grayscale
  const fd = openSync(path, 'w');
  try {
    for (const part of [
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header),
      chunk('IDAT', zlib.deflateSync(raw, { level: 6 })),
      chunk('IEND', Buffer.alloc(0)),
    ]) {
      writeSync(fd, part);
    }
  } finally {
    closeSync(fd);
  }
}

// A ZIP archive of [name, bytes] entries in order, deflated, names in UTF-8.
export function zipOf(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of entries) {
    const data = Buffer.from(content);
    const packed = zlib.deflateRawSync(data);
    const nameBytes = Buffer.from(name, 'utf8');
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(8, 8); // deflate
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, packed);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

function xmlEscape(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// The tax platform's XML of a fully digital invoice: number, total with tax, date (yyyy-mm-dd),
// the parties and the amounts without tax and of tax.
export function einvoiceXml({ number, amount, date, special = false, seller = {}, buyer = {}, withoutTax = '', tax = '' }) {
  return Buffer.from(
    '<?xml version="1.0" encoding="UTF-8"?>\n<EInvoice><Header><EIid>' +
      number +
      '</EIid><InherentLabel><GeneralOrSpecialVAT><LabelName>' +
      (special ? '增值税专用发票' : '普通发票') +
      '</LabelName></GeneralOrSpecialVAT></InherentLabel></Header><EInvoiceData><SellerInformation><SellerIdNum>' +
      xmlEscape(seller.taxId || '') +
      '</SellerIdNum><SellerName>' +
      xmlEscape(seller.name || '') +
      '</SellerName></SellerInformation><BuyerInformation><BuyerIdNum>' +
      xmlEscape(buyer.taxId || '') +
      '</BuyerIdNum><BuyerName>' +
      xmlEscape(buyer.name || '') +
      '</BuyerName></BuyerInformation><BasicInformation><TotalAmWithoutTax>' +
      withoutTax +
      '</TotalAmWithoutTax><TotalTaxAm>' +
      tax +
      '</TotalTaxAm><TotalTax-includedAmount>' +
      amount +
      '</TotalTax-includedAmount></BasicInformation></EInvoiceData><TaxSupervisionInfo><InvoiceNumber>' +
      number +
      '</InvoiceNumber><IssueTime>' +
      date +
      ' 10:00:00</IssueTime></TaxSupervisionInfo></EInvoice>',
    'utf8',
  );
}

// A one-page OFD invoice (210 × 140 mm) with the QR as a picture at the top left and the
// number in its embedded data.
export function invoiceOfd({ qr, number }) {
  const ns = 'xmlns:ofd="http://www.ofdspec.org/2016"';
  const head = '<?xml version="1.0" encoding="UTF-8"?>';
  return zipOf([
    [
      'OFD.xml',
      `${head}<ofd:OFD ${ns} DocType="OFD" Version="1.1"><ofd:DocBody><ofd:DocInfo><ofd:CustomDatas>` +
        `<ofd:CustomData Name="发票号码">${number}</ofd:CustomData></ofd:CustomDatas></ofd:DocInfo>` +
        '<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>',
    ],
    [
      'Doc_0/Document.xml',
      `${head}<ofd:Document ${ns}><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 140` +
        '</ofd:PhysicalBox></ofd:PageArea><ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes></ofd:CommonData>' +
        '<ofd:Pages><ofd:Page ID="1" BaseLoc="Pages/Page_0/Content.xml"/></ofd:Pages></ofd:Document>',
    ],
    [
      'Doc_0/DocumentRes.xml',
      `${head}<ofd:Res ${ns} BaseLoc="Res"><ofd:MultiMedias><ofd:MultiMedia ID="5" Type="Image">` +
        '<ofd:MediaFile>qr.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias></ofd:Res>',
    ],
    ['Doc_0/Res/qr.png', invoicePng({ qr, width: 260, height: 260, cell: 4 })],
    [
      'Doc_0/Pages/Page_0/Content.xml',
      `${head}<ofd:Page ${ns}><ofd:Content><ofd:Layer ID="100">` +
        '<ofd:ImageObject ID="11" Boundary="5 5 30 30" CTM="30 0 0 30 0 0" ResourceID="5"/>' +
        '</ofd:Layer></ofd:Content></ofd:Page>',
    ],
  ]);
}

// A railway e-ticket's data file as its issuer writes it: an XBRL instance of the "rai"
// taxonomy with each field as a fact, amounts with their unit. Generated: no passenger's name.
export function railwayXbrl(facts) {
  const ns = 'http://xbrl.mof.gov.cn/taxonomy/2021-11-30/rai';
  const items = Object.entries(facts)
    .map(([name, value]) => `<rai:${name} contextRef="c1" unitRef="CNY" decimals="2">${xmlEscape(value)}</rai:${name}>`)
    .join('');
  return Buffer.from(
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
      `<xbrli:xbrl xmlns:xbrli="http://www.xbrl.org/2003/instance" xmlns:rai="${ns}" xmlns:iso4217="http://www.xbrl.org/2003/iso4217">` +
      '<xbrli:context id="c1"><xbrli:entity><xbrli:identifier scheme="http://www.12306.cn">issuer</xbrli:identifier>' +
      '</xbrli:entity><xbrli:period><xbrli:instant>2024-05-01</xbrli:instant></xbrli:period></xbrli:context>' +
      '<xbrli:unit id="CNY"><xbrli:measure>iso4217:CNY</xbrli:measure></xbrli:unit>' +
      items +
      '</xbrli:xbrl>',
    'utf8',
  );
}
