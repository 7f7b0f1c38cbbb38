// Fixtures and readers for the output tests: invoice page images and readings the fake host
// hands the page, the PDF tools of poppler, and small helpers for driving the workspace.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { TEST_TIMEOUT } from './harness.mjs';
import { pagePng } from './fake-invoices.mjs';

// Making a merged PDF re-encodes every sheet (17 megapixels) in the page's script, which takes
// a while on a busy machine: generous limits, not expectations.
export const PDF_WAIT = 180_000;
export const OUTPUT_TEST_TIMEOUT = TEST_TIMEOUT * 5;

// The real sample invoices lie in the shared folder beside the repository (never copied in).
export const SAMPLES_DIR =
  process.env.FP_SAMPLES_DIR ||
  fileURLToPath(new URL('../../../../shared/fixtures/invoices', import.meta.url));

function hslToRgb(hue, saturation, lightness) {
  const a = saturation * Math.min(lightness, 1 - lightness);
  const channel = (n) => {
    const k = (n + hue / 30) % 12;
    return Math.round(255 * (lightness - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [channel(0), channel(8), channel(4)];
}

// A landscape invoice page image (PNG): white with a band tinted by `hue` (50–90 % across,
// 10–90 % down), so sheets can be told apart.
export function invoiceImage({ width = 1200, height = 700, hue = 200 } = {}) {
  const band = {
    x: Math.round(width * 0.5),
    y: Math.round(height * 0.1),
    width: Math.round(width * 0.4),
    height: Math.round(height * 0.8),
    rgb: hslToRgb(hue, 0.7, 0.5),
  };
  return pagePng(width, height, [band]);
}

// Reading fields of an invoice payload, as the host reports a recognised one.
export function invoiceFields({ type = '10', code = '', number, amount, date = '20240501', check = '' }) {
  return {
    invoiceType: type,
    invoiceCode: code,
    invoiceNumber: number,
    invoiceAmount: Number(amount),
    invoiceDate: `${date.slice(0, 4)}-${date.slice(4, 6)}-${date.slice(6, 8)}`,
    invoiceCheckCode: check,
    qrText: `01,${type},${code},${number},${amount},${date},${check},ABCD`,
  };
}

// Lets the fake host answer LoadInvoiceFiles with these files (described for fake-invoices.mjs)
// and drops their paths; resolves when the sheets are composed (the page count shows `sheets`).
export async function loadInvoices(app, described, sheets) {
  const { page, host } = app;
  host.serveInvoices(described);
  await host.drop(described.map((invoice) => `/invoices/${invoice.name}`));
  await page.waitForFunction((count) => document.querySelector('#page-count').textContent === `共 ${count} 页`, sheets, {
    timeout: 120_000,
  });
}

// Unrecognised one-page image invoices, each in its own tint.
export function plainInvoices(count, size = {}) {
  return Array.from({ length: count }, (_, i) => ({
    name: `invoice-${i + 1}.png`,
    pageImages: [invoiceImage({ ...size, hue: (i * 67) % 360 })],
  }));
}

// The pages of a PDF as page images, rendered the way the host renders them (three times
// their size in points).
export function pdfPageImages(file) {
  const dir = mkdtempSync(join(tmpdir(), 'page-images-'));
  try {
    execFileSync('pdftoppm', ['-r', '216', '-png', file, join(dir, 'page')]);
    return readdirSync(dir)
      .sort()
      .map((name) => readFileSync(join(dir, name)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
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
