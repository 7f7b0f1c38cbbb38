// Fixtures and readers for the output tests: invoice images drawn in the test page, the
// PDF tools of poppler, and small helpers for driving the workspace.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import QRCode from 'qrcode';
import { TEST_TIMEOUT } from './harness.mjs';

// Making a merged PDF re-encodes every sheet (17 megapixels) in the page's script, which takes
// a while on a busy machine: generous limits, not expectations.
export const PDF_WAIT = 180_000;
export const OUTPUT_TEST_TIMEOUT = TEST_TIMEOUT * 5;

// A landscape invoice image (PNG, Base64) with its QR code at the top left; without a
// payload the image carries no code and stays unrecognised. `hue` tints a band so sheets
// can be told apart.
export async function invoiceImage(page, { payload = null, width = 1200, height = 700, hue = 200 } = {}) {
  const qr = payload ? await QRCode.toDataURL(payload, { margin: 2, width: 260 }) : null;
  return page.evaluate(
    async ([qrUrl, w, h, tint]) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const context = canvas.getContext('2d');
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, w, h);
      context.fillStyle = `hsl(${tint}, 70%, 50%)`;
      context.fillRect(Math.round(w * 0.5), Math.round(h * 0.1), Math.round(w * 0.4), Math.round(h * 0.8));
      if (qrUrl) {
        const image = new Image();
        image.src = qrUrl;
        await image.decode();
        context.drawImage(image, 20, 20);
      }
      return canvas.toDataURL('image/png').split(',')[1];
    },
    [qr, width, height, hue],
  );
}

export function qrPayload({ type = '10', code = '', number, amount, date = '20240501', check = '' }) {
  return `01,${type},${code},${number},${amount},${date},${check},ABCD`;
}

// Answers LoadInvoiceFiles with the records and drops their paths; resolves when the sheets
// are composed (the page count shows `sheets`).
export async function loadInvoices(app, records, sheets) {
  const { page, host } = app;
  host.answer('LoadInvoiceFiles', () => records);
  await host.drop(records.map((record) => `/invoices/${record.name}`));
  await page.waitForFunction((count) => document.querySelector('#page-count').textContent === `共 ${count} 页`, sheets, {
    timeout: 120_000,
  });
}

export async function plainInvoices(page, count, size = {}) {
  const records = [];
  for (let i = 0; i < count; i += 1) {
    const content = await invoiceImage(page, { ...size, hue: (i * 67) % 360 });
    records.push({ name: `invoice-${i + 1}.png`, mimeType: 'image/png', content });
  }
  return records;
}

// Picks a sheet layout the way the user does, through the layout select's custom list.
export async function chooseLayout(page, value) {
  await page.click('.custom-select-trigger--layout');
  await page.click(`.custom-select-options.open .custom-select-option[data-value="${value}"]`);
}

export function withTempDir(body) {
  const dir = mkdtempSync(join(tmpdir(), 'output-test-'));
  return Promise.resolve()
    .then(() => body(dir))
    .finally(() => rmSync(dir, { recursive: true, force: true }));
}

// pdfinfo's page count and the size of every page in points.
export function pdfPages(file) {
  const info = execFileSync('pdfinfo', ['-l', '1000', file], { encoding: 'utf8' });
  const pages = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
  const sizes = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [
    Number(m[1]),
    Number(m[2]),
  ]);
  return { pages, sizes };
}

// The images each page draws, from pdfimages -list: [{ page, width, height, type }].
export function pdfImageList(file) {
  const out = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' });
  return out
    .split('\n')
    .slice(2)
    .filter((line) => line.trim())
    .map((line) => line.trim().split(/\s+/))
    .map((cols) => ({ page: Number(cols[0]), type: cols[2], width: Number(cols[3]), height: Number(cols[4]) }));
}

// One page rendered grey at a low resolution: { width, height, at(x, y) } with 0 black, 255 white.
export function renderPageGray(file, pageNumber, dpi = 20) {
  const pgm = execFileSync('pdftoppm', ['-f', String(pageNumber), '-l', String(pageNumber), '-r', String(dpi), '-gray', file]);
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.subarray(0, 64).toString('latin1'));
  const width = Number(header[1]);
  const height = Number(header[2]);
  const offset = header[0].length;
  return { width, height, at: (x, y) => pgm[offset + y * width + x] };
}

export function writeBase64(dir, name, base64) {
  const file = join(dir, name);
  writeFileSync(file, Buffer.from(base64, 'base64'));
  return file;
}
