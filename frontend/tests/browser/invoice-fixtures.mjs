// Node-side fixtures for the intake tests: QR module matrices and small PDFs made with
// jsPDF, the QR drawn as vector squares so that no image codec is involved.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { jsPDF } from 'jspdf';
import QRCode from 'qrcode';

// The real sample invoices lie in the shared folder beside the repository (never copied in).
export const SAMPLES_DIR =
  process.env.FP_SAMPLES_DIR ||
  fileURLToPath(new URL('../../../../shared/fixtures/invoices', import.meta.url));

// Rows of '0'/'1', one character per module, with a quiet zone of `margin` modules.
export function qrMatrix(text, margin = 4) {
  const { modules } = QRCode.create(text, { errorCorrectionLevel: 'M' });
  const size = modules.size + 2 * margin;
  const rows = [];
  for (let r = 0; r < size; r += 1) {
    let row = '';
    for (let c = 0; c < size; c += 1) {
      const mr = r - margin;
      const mc = c - margin;
      const inside = mr >= 0 && mc >= 0 && mr < modules.size && mc < modules.size;
      row += inside && modules.get(mr, mc) ? '1' : '0';
    }
    rows.push(row);
  }
  return rows;
}

// pages: [{ width, height (points), qr: text?, qrAt: [x, y] (points), cell (points), text? }]
export function makePdf(pages) {
  const first = pages[0];
  const orientation = (p) => (p.width > p.height ? 'landscape' : 'portrait');
  const doc = new jsPDF({ unit: 'pt', format: [first.width, first.height], orientation: orientation(first) });
  pages.forEach((page, index) => {
    if (index > 0) doc.addPage([page.width, page.height], orientation(page));
    if (page.text) doc.text(page.text, 40, page.height - 40);
    if (page.qr) {
      const [x0, y0] = page.qrAt || [20, 20];
      const cell = page.cell || 2.5;
      doc.setFillColor(0, 0, 0);
      qrMatrix(page.qr, 0).forEach((row, r) => {
        for (let c = 0; c < row.length; c += 1) {
          if (row[c] === '1') doc.rect(x0 + c * cell, y0 + r * cell, cell, cell, 'F');
        }
      });
    }
  });
  return Buffer.from(doc.output('arraybuffer'));
}

export function record(name, bytes, mimeType = '') {
  return { name, mimeType, content: Buffer.from(bytes).toString('base64') };
}

export function samplesPresent() {
  return existsSync(join(SAMPLES_DIR, 'MANIFEST.tsv'));
}

// The sample manifest as records keyed by column name.
export function readManifest() {
  const [head, ...lines] = readFileSync(join(SAMPLES_DIR, 'MANIFEST.tsv'), 'utf8').trimEnd().split('\n');
  const columns = head.split('\t');
  return lines.map((line) => {
    const cells = line.split('\t');
    return Object.fromEntries(columns.map((column, i) => [column, cells[i] ?? '']));
  });
}

export function sampleRecord(file) {
  const lower = file.toLowerCase();
  const mimeType = lower.endsWith('.pdf') ? 'application/pdf' : lower.endsWith('.png') ? 'image/png' : 'image/jpeg';
  return record(file, readFileSync(join(SAMPLES_DIR, file)), mimeType);
}

// A one-page PDF (300 × 200 pt) whose only marks are annotation appearances, the way
// e-invoices carry their seal: a red signature-field widget at the lower right and a blue
// stamp annotation at the lower left. The page content itself stays empty.
export function makeSealedPdf() {
  const square = (r, g, b) => `${r} ${g} ${b} rg 0 0 60 60 re f`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 7 0 R /Annots [4 0 R 6 0 R] >>',
    '<< /Type /Annot /Subtype /Widget /FT /Sig /T (seal) /F 4 /Rect [220 20 280 80] /P 3 0 R /AP << /N 5 0 R >> >>',
    stream(`<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Length %LEN% >>`, square(1, 0, 0)),
    '<< /Type /Annot /Subtype /Stamp /F 4 /Rect [20 20 80 80] /AP << /N 8 0 R >> >>',
    stream('<< /Length %LEN% >>', ''),
    stream(`<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Length %LEN% >>`, square(0, 0, 1)),
  ];
  let body = '%PDF-1.7\n';
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(Buffer.byteLength(body, 'latin1'));
    body += `${index + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = Buffer.byteLength(body, 'latin1');
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) body += `${String(offset).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}

function stream(dictionary, content) {
  return `${dictionary.replace('%LEN%', String(Buffer.byteLength(content, 'latin1')))}\nstream\n${content}\nendstream`;
}

// Checks intake results of every manifest sample (entries in manifest order, each with the
// fields of an entry and `sizes`, its page image sizes). Returns the number of invoice
// payloads that were compared field by field.
export function checkSampleEntries(assert, parseInvoiceQr, manifest, entries) {
  const parsedOrNull = (text) => {
    try {
      return parseInvoiceQr(text);
    } catch {
      return null;
    }
  };
  const pageImageSize = (size, rotate) => {
    const [w, h] = size.split('x').map(Number);
    const turned = Number(rotate) % 180 === 90;
    return turned ? [Math.floor(h * 3), Math.floor(w * 3)] : [Math.floor(w * 3), Math.floor(h * 3)];
  };
  assert.equal(entries.length, manifest.length);
  let recognised = 0;
  manifest.forEach((row, index) => {
    const got = entries[index];
    const label = row.file;
    assert.equal(got.name, row.file, label);
    if (row.file === 'corrupt_garbage.pdf') {
      assert.deepEqual([got.previewStatus, got.recognitionError], ['failed', '缺少可识别的页面图像'], label);
      return;
    }
    assert.equal(got.previewStatus, 'ready', label);
    if (row.kind === 'pdf') {
      assert.equal(got.sizes.length, Number(row.pages), label);
      assert.deepEqual(got.sizes[0], pageImageSize(row.page1_size_pt, row.page1_rotate), label);
    }
    const payload = row.qr_payload_page1;
    const decoded = payload && payload !== 'NONE';
    const expected = decoded ? parsedOrNull(payload) : null;
    if (expected && row.qr_in_top_left_42pct === 'yes') {
      recognised += 1;
      assert.equal(got.recognitionStatus, 'ready', label);
      assert.equal(got.qrRawText, payload, label);
      for (const field of ['invoiceType', 'invoiceCode', 'invoiceNumber', 'invoiceAmount', 'invoiceDate', 'invoiceCheckCode']) {
        assert.equal(got[field], expected[field], `${label} ${field}`);
      }
    } else if (decoded && row.qr_in_top_left_42pct === 'yes') {
      // a code that is no invoice payload (a verification link)
      assert.deepEqual([got.recognitionStatus, got.recognitionError], ['unrecognized', '发票二维码字段数量不足'], label);
    } else if (got.recognitionStatus === 'ready') {
      // the standard decoder missed this one; whatever jsQR read must be a valid payload
      assert.equal(parsedOrNull(got.qrRawText)?.invoiceNumber, got.invoiceNumber, label);
    } else {
      assert.equal(got.recognitionError, '未识别到发票二维码', label);
    }
  });
  return recognised;
}
