// What the tests read from the page's DOM, and the user's recurring moves.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { waitUntil, sleep } from './harness.mjs';

// Rows of the queue as shown: [file name, type, number tail, date, amount, status], the row's
// kind (duplicate / warn / plain), its error line, the formats' tag, the seller under the name
// and the line that warns of data unlike the code.
export const QUEUE_ROWS = `Array.from(document.querySelectorAll('#queue .queue-item'), (row) => {
  const text = (selector) => (row.querySelector(selector) ? row.querySelector(selector).textContent.trim() : '');
  const cells = Array.from(row.querySelectorAll('.queue-cell'), (c) => c.textContent.trim()).slice(0, 6);
  cells[0] = text('.queue-cell.name .file-name');
  return {
    id: row.dataset.fileId,
    kind: row.classList.contains('duplicate') ? 'duplicate' : row.classList.contains('warn') ? 'warn' : 'plain',
    cells,
    error: text('.error-line'),
    formats: text('.format-tag'),
    seller: text('.seller-line'),
    mismatch: text('.warn-line'),
  };
})`;

export const SUMMARY = `(() => {
  const t = (id) => document.getElementById(id).textContent.trim();
  return {
    all: t('file-count'), duplicate: t('duplicate-count'), unrecognized: t('unrecognized-count'),
    recognized: [t('recognized-count'), t('recognized-amount')],
    normal: [t('normal-count'), t('normal-amount')],
    special: [t('special-count'), t('special-amount')],
    upload: t('upload-sub'),
  };
})()`;

// The preview as shown: the page count label and each sheet's orientation, once the sheet
// images in view have loaded (those further down load as they are scrolled to).
export const PREVIEW = `(() => {
  const items = Array.from(document.querySelectorAll('#page-list .page-item'));
  const box = document.getElementById('page-list').parentElement.getBoundingClientRect();
  const inView = (img) => {
    const r = img.getBoundingClientRect();
    return r.bottom > box.top && r.top < box.bottom;
  };
  const images = items.map((item) => item.querySelector('img'));
  return {
    label: document.getElementById('page-count').textContent.trim(),
    sheets: items.map((item) => item.querySelector('.a4-paper').getAttribute('data-orientation')),
    loaded: images.every((img) => img && (!inView(img) || (img.complete && img.naturalWidth > 0))),
  };
})()`;

export async function rows(app) {
  return app.evaluate(QUEUE_ROWS);
}

// Waits until a batch of `count` entries in all has been read, recognised and composed.
export async function waitForBatch(app, count, { timeout = 120000 } = {}) {
  await app.waitFor(
    `document.getElementById('upload-sub').textContent.trim() === '已上传${count}/${count}个文件' && ` +
      `!document.getElementById('upload-sub').classList.contains('busy') && ` +
      `document.querySelectorAll('#queue .queue-item').length === ${count} && ` +
      `Array.from(document.querySelectorAll('#queue .queue-cell.status')).every((c) => c.textContent.trim() !== '处理中')`,
    { timeout, what: `${count} entries processed` },
  );
}

// Waits for a settled preview of `sheets` sheets (all images loaded).
export async function waitForPreview(app, sheets, { timeout = 60000 } = {}) {
  return app.waitFor(`(() => { const p = ${PREVIEW}; return p.loaded && p.sheets.length === ${sheets} && p.label === '共 ${sheets} 页' ? p : null; })()`, {
    timeout,
    what: `a preview of ${sheets} sheets`,
  });
}

// Runs `action` (a drop, a click that opens the file dialog) and resolves with the listing the
// host announces for it, once the page has been handed it: { ok, value }, value the listing's
// JSON text, ok false when the host could not list the files.
export async function afterListing(app, action) {
  const seen = await app.evaluate('window.__e2e.listings.length');
  await action();
  return app.waitFor(
    `(() => { const text = window.__e2e.listings[${seen}];
       return text === undefined ? null : { ok: JSON.parse(text).error === undefined, value: text }; })()`,
    { what: 'the host to announce a listing' },
  );
}

// Picks an option of one of the page's custom selects (the trigger, then the option).
export async function choose(app, triggerSelector, value) {
  await app.click(triggerSelector);
  await app.waitFor(`document.querySelector('.custom-select-options.open') !== null`, { what: 'the option list' });
  await app.click(`.custom-select-options.open .custom-select-option[data-value="${value}"]`);
}

// Saves the merged PDF through the save dialog, answered with `path`; resolves once written.
export async function saveMergedPdf(app, path, { timeout = 60000 } = {}) {
  await app.answerDialog([path]);
  await app.click('#download-button');
  return writtenFile(path, { timeout });
}

// Saves the workbook (Ctrl+E) through the save dialog, answered with `path`; resolves once written.
export async function saveWorkbook(app, path) {
  await app.answerDialog([path]);
  await app.key('e', { ctrl: true });
  return writtenFile(path);
}

// A file written by the host, once its size has stopped changing.
export async function writtenFile(path, { timeout = 60000 } = {}) {
  let last = -1;
  return waitUntil(
    async () => {
      if (!existsSync(path)) return false;
      const size = statSync(path).size;
      const settled = size > 0 && size === last;
      last = size;
      if (!settled) await sleep(150);
      return settled;
    },
    { timeout, interval: 100, what: path },
  );
}

export function pdfText(path) {
  return execFileSync('pdftotext', [path, '-'], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
}

export function pdfInfo(path) {
  const text = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const pages = Number(/^Pages:\s+(\d+)/m.exec(text)[1]);
  const size = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(text);
  return { pages, width: Number(size[1]), height: Number(size[2]) };
}

// Sizes (points) of every page, and for each whether anything is drawn on it: rendered at a
// low resolution, a page with no pixel darker than near-white is blank.
export function pdfPages(path) {
  const text = execFileSync('pdfinfo', ['-f', '1', '-l', '9999', path], { encoding: 'utf8' });
  const sizes = [...text.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]);
  return sizes.map((size, index) => {
    const gray = execFileSync('pdftoppm', ['-f', String(index + 1), '-l', String(index + 1), '-r', '12', '-gray', path], {
      maxBuffer: 64 * 1024 * 1024,
    });
    // PGM: "P5\n<w> <h>\n255\n" then the pixels.
    const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(gray.subarray(0, 64).toString('latin1'));
    const pixels = gray.subarray(header[0].length);
    let darkest = 255;
    for (const p of pixels) if (p < darkest) darkest = p;
    return { size, blank: darkest > 240 };
  });
}

// The decoded content of every Flate stream of a PDF (page contents among them), as text.
export function pdfStreams(path) {
  const bytes = readFileSync(path);
  const texts = [];
  const marker = Buffer.from('stream');
  for (let at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
    if (bytes.subarray(at - 3, at).toString('latin1') === 'end') continue;
    let start = at + marker.length;
    if (bytes[start] === 0x0d) start += 1;
    if (bytes[start] !== 0x0a) continue;
    start += 1;
    const end = bytes.indexOf(Buffer.from('endstream'), start);
    if (end < 0) break;
    try {
      texts.push(inflateSync(bytes.subarray(start, end)).toString('latin1'));
    } catch {
      // Not Flate, or not a stream at all.
    }
    at = end;
  }
  return texts;
}
