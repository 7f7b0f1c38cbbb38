// Fixtures for the output tests: invoice page images and readings the fake host hands the page,
// and small helpers for driving the workspace.
import { TEST_TIMEOUT } from './harness.mjs';
import { pagePng } from './fake-invoices.mjs';
import { readSheet } from './fake-sheets.js';

// A busy machine runs several browsers at once: generous limits, not expectations.
export const OUTPUT_WAIT = 60_000;
export const OUTPUT_TEST_TIMEOUT = TEST_TIMEOUT * 3;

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

// Lets the fake host list these files for a drop (described for fake-invoices.mjs)
// and drops their paths; resolves with the files once the preview shows `sheets` sheets.
export async function loadInvoices(app, described, sheets) {
  const { host } = app;
  const files = host.serveInvoices(described);
  await host.drop(described.map((invoice) => `/invoices/${invoice.name}`));
  await waitSheetCount(app.page, sheets);
  return files;
}

export function waitSheetCount(page, count) {
  return page.waitForFunction((n) => document.querySelector('#page-count').textContent === `共 ${n} 页`, count, {
    timeout: OUTPUT_WAIT,
  });
}

// The preview's sheets as shown: label, orientation, alt text, image width asked for (or to be
// asked for once the sheet comes near the view) and the pages on the sheet, named
// "<file name>/<page number>" through `files` (host invoices).
export async function shownSheets(page, files) {
  const names = new Map(files.map((file) => [file.id, file.name]));
  const items = await page.$$eval('#page-list > .page-item', (list) =>
    list.map((item) => ({
      label: item.querySelector('.page-label').textContent,
      orientation: item.querySelector('.a4-paper').getAttribute('data-orientation'),
      landscape: item.querySelector('.a4-paper').classList.contains('landscape'),
      alt: item.querySelector('.paper-stage > img').alt,
      loading: item.querySelector('.paper-stage > img').loading,
      src: item.querySelector('.paper-stage > img').src || item.querySelector('.paper-stage > img').dataset.src,
    })),
  );
  return items.map(({ src, ...item }) => {
    const sheet = readSheet(src);
    return {
      ...item,
      url: src,
      width: sheet.width,
      pages: sheet.pages.map((key) => {
        const [id, pageNo] = key.split('_');
        return `${names.get(id) ?? id}/${pageNo}`;
      }),
    };
  });
}

// Unrecognised one-page image invoices, each in its own tint.
export function plainInvoices(count, size = {}) {
  return Array.from({ length: count }, (_, i) => ({
    name: `invoice-${i + 1}.png`,
    pageImages: [invoiceImage({ ...size, hue: (i * 67) % 360 })],
  }));
}

// Picks a sheet layout the way the user does, through the layout select's custom list.
export async function chooseLayout(page, value) {
  await page.click('.custom-select-trigger--layout');
  await page.click(`.custom-select-options.open .custom-select-option[data-value="${value}"]`);
}
