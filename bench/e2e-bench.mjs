// Figures of the real program (e2e_app: the product plus test seams) for batches of one-page
// invoice PDFs dropped at once as one folder:
//   - seconds from the drop to the first sheet on screen (its image drawn), to every entry
//     recognised, and to the settled preview (dual): the page count final and the sheets in
//     view drawn;
//   - the same files through a native reference pipeline in the same run: pdftoppm -r 216 of
//     page 1, then zbarimg on the top-left 42 % × 42 % crop, one file after another; the ratio;
//   - the merged PDF: seconds from the click to the saved file, its size against the inputs',
//     and how many invoice numbers pdftotext finds in it (generated set);
//   - peak memory of the whole program: RSS summed over its process tree (browser processes
//     included), sampled every 100 ms from the drop to the saved PDF.
//   - the same for a folder of real invoices: the samples in ../shared/fixtures/invoices cycled
//     to N files (photos, scans, damaged and encrypted files included), against pdftoppm +
//     zbarimg on the whole first page (images straight to zbarimg);
// The cores are those the bench may run on (`nproc`: `taskset -c 0,1 node bench/…` runs it and
// the program on two), printed with each line.
// Run by hand, never from CI:
//   node bench/e2e-bench.mjs [100,300,1000]      (E2E_APP or E2E_BUILD_DIR name the build)
//   E2E_BUILDS=before=/path/a,after=build ...     several builds in one run, each set and size
//                                                 run with each in turn, the reference once
//   BENCH_NO_REFERENCE=1 ...                      skips the native reference
//   BENCH_SET=real|generated|ofd|sd-pdf|bundle    only one set (default: all); the OFD set (the
//                                                 OFD invoice samples cycled) has no native
//                                                 reference: compare it with the real set's
//                                                 times; the bundle set (one ZIP of N fully
//                                                 digital invoices as PDF, OFD and XML, listed as
//                                                 N entries) none either: compare it with sd-pdf,
//                                                 the same N PDFs alone
//   BENCH_NO_PDF=1 node bench/e2e-bench.mjs 300   skips the merged PDF (it dominates large runs)
//   BENCH_PROFILE=1 node bench/e2e-bench.mjs 10    also prints the page's main-thread CPU profile
//                                                 (top self times) of the intake and of the PDF
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { extname } from 'node:path';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { appPath, launchApp, tempDir, waitUntil } from '../host/tests/e2e/harness.mjs';
import { SAMPLES_DIR, einvoiceXml, invoiceOfd, invoicePdf, payload, zipOf } from '../host/tests/e2e/fixtures.mjs';
import { writtenFile } from '../host/tests/e2e/page.mjs';
import { copySamples, mib, profiled, sampler } from './bench-support.mjs';

const counts = (process.argv[2] || '100,300,1000').split(',').map(Number).filter((n) => n > 0);
// [label, e2e_app] of each build to run.
const builds = process.env.E2E_BUILDS
  ? process.env.E2E_BUILDS.split(',').map((item) => {
      const [label, dir] = item.split('=');
      return [label, join(dir, 'host/tests/e2e/e2e_app')];
    })
  : [['', appPath()]];

function makeInvoices(dir, count) {
  mkdirSync(dir, { recursive: true });
  for (let i = 0; i < count; i += 1) {
    const number = String(20000000 + i);
    const amount = (10 + ((i * 37) % 900) + 0.25).toFixed(2);
    const date = `2024${String(1 + (i % 12)).padStart(2, '0')}${String(1 + (i % 28)).padStart(2, '0')}`;
    writeFileSync(
      join(dir, `invoice-${String(i).padStart(4, '0')}.pdf`),
      invoicePdf({ qr: payload({ number, amount, date }) }),
    );
  }
}

// pdftoppm at 216 dpi (page 1, PPM), then zbarimg on the top-left crop, file after file.
function reference(dir, work) {
  const files = readdirSync(dir).filter((f) => f.endsWith('.pdf')).sort();
  let found = 0;
  const start = performance.now();
  for (const file of files) {
    const base = join(work, 'page');
    execFileSync('pdftoppm', ['-r', '216', '-f', '1', '-l', '1', '-singlefile', join(dir, file), base]);
    const ppm = readFileSync(`${base}.ppm`);
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
    const width = Number(header[1]);
    const height = Number(header[2]);
    const pixels = ppm.subarray(header[0].length);
    const cw = Math.floor(width * 0.42);
    const ch = Math.floor(height * 0.42);
    const crop = Buffer.alloc(cw * ch * 3);
    for (let y = 0; y < ch; y += 1) pixels.copy(crop, y * cw * 3, y * width * 3, y * width * 3 + cw * 3);
    writeFileSync(`${base}-crop.ppm`, Buffer.concat([Buffer.from(`P6\n${cw} ${ch}\n255\n`, 'latin1'), crop]));
    const out = execFileSync('zbarimg', ['-q', '--raw', `${base}-crop.ppm`], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    if (out.trim().split(',').length >= 6) found += 1;
  }
  return { seconds: (performance.now() - start) / 1000, found };
}

// pdftoppm at 216 dpi (page 1) and zbarimg on the whole page; images go to zbarimg as they are.
function realReference(dir, work) {
  const files = readdirSync(dir).sort();
  let found = 0;
  const start = performance.now();
  for (const file of files) {
    let image = join(dir, file);
    if (extname(file).toLowerCase() === '.pdf') {
      const base = join(work, 'page');
      try {
        execFileSync('pdftoppm', ['-r', '216', '-f', '1', '-l', '1', '-singlefile', '-png', image, base], { stdio: 'ignore' });
      } catch {
        continue; // damaged or encrypted
      }
      image = `${base}.png`;
    }
    try {
      const out = execFileSync('zbarimg', ['-q', '--raw', image], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      if (out.trim()) found += 1;
    } catch {
      // nothing found
    }
  }
  return { seconds: (performance.now() - start) / 1000, found };
}

const TAB = (id) => `Number(document.getElementById('${id}').textContent)`;
const UPLOAD_BUSY = `document.getElementById('upload-sub').classList.contains('busy')`;

// The first sheet of the preview on screen: its image drawn.
const FIRST_SHEET = `(() => { const i = document.querySelector('#page-list .page-item img'); return !!(i && i.complete && i.naturalWidth > 0); })()`;

async function runApp(exe, dir, work, count, real) {
  const app = await launchApp({ exe, args: ['--print-pdf', join(work, 'printed.pdf')], configHome: join(work, 'config') });
  try {
    const memory = sampler(app.child.pid);
    const t0 = performance.now();
    let firstSheet = NaN;
    let recognised = 0;
    let read = 0;
    let settledAt = 0;
    await profiled(app, 'the drop up to the preview', async () => {
      await app.drop([dir]);
      const first = app
        .waitFor(FIRST_SHEET, { timeout: 1800000, interval: 25, what: 'the first sheet' })
        .then(() => (firstSheet = (performance.now() - t0) / 1000));
      // Every entry listed and none still read (the tab counts and the upload line: past 400
      // rows the queue draws only those in view). Generated invoices: every one recognised.
      const done = `${TAB('file-count')} === ${count} && !${UPLOAD_BUSY}` + (real ? '' : ` && ${TAB('unrecognized-count')} === 0`);
      await app.waitFor(done, { timeout: 1800000, interval: 50, what: 'every entry processed' });
      recognised = (performance.now() - t0) / 1000;
      read = await app.evaluate(`${TAB('file-count')} - ${TAB('unrecognized-count')}`);
      // Settled: as many sheets as the ready pages make (generated: one page each), and the
      // sheets in view drawn. Real sets have no known page count: the label must hold still.
      const sheets = real ? 0 : Math.ceil(count / 2);
      let lastLabel = '';
      let stableSince = 0;
      await app.waitFor(
        `(() => { const m = /共 (\\d+) 页/.exec(document.getElementById('page-count').textContent);
           const box = document.getElementById('page-list').parentElement.getBoundingClientRect();
           const imgs = Array.from(document.querySelectorAll('#page-list .page-item img'));
           // The sheets' own boxes: those out of view are not laid out inside (content-visibility),
           // and asking where their images are would lay each of them out.
           const inView = Array.from(document.querySelectorAll('#page-list .page-item'))
             .filter((s) => { const r = s.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; })
             .map((s) => s.querySelector('img')).filter(Boolean);
           const drawn = m && Number(m[1]) > 0 && imgs.length === Number(m[1]) && inView.length > 0 && inView.every((i) => i.complete && i.naturalWidth > 0);
           return drawn ? m[0] : null; })()`,
        { timeout: 1800000, interval: 50, what: 'the settled preview' },
      ).then(async (label) => {
        lastLabel = label;
        stableSince = performance.now();
        if (sheets) {
          await app.waitFor(`document.getElementById('page-count').textContent === '共 ${sheets} 页'`, { timeout: 1800000, interval: 50, what: 'every sheet' });
          return;
        }
        while (performance.now() - stableSince < 1000) {
          await new Promise((resolve) => setTimeout(resolve, 100));
          const now = await app.evaluate(`document.getElementById('page-count').textContent`);
          if (now !== lastLabel) {
            lastLabel = now;
            stableSince = performance.now();
          }
        }
      });
      settledAt = real ? stableSince : performance.now();
      await first;
    });
    const preview = (settledAt - t0) / 1000;
    if (process.env.BENCH_NO_PDF) {
      return { firstSheet, recognised, read, preview, toDialog: NaN, pdfSeconds: NaN, pdfBytes: NaN, pages: NaN, numbers: NaN, peak: memory.stop() };
    }
    const pdf = join(work, 'merged.pdf');
    // The builds of a run share the folder: the one before's PDF would pass for this one's.
    rmSync(pdf, { force: true });
    await app.answerDialog([pdf]);
    const t1 = performance.now();
    let toDialog = 0;
    await profiled(app, 'the merged PDF', async () => {
      await app.click('#download-button');
      await waitUntil(() => app.events.some((e) => e.event === 'dialog'), { timeout: 1800000, interval: 20, what: 'the save dialog' });
      toDialog = (performance.now() - t1) / 1000;
      await writtenFile(pdf, { timeout: 600000 });
    });
    const pdfSeconds = (performance.now() - t1) / 1000;
    const peak = memory.stop();
    const pages = Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
    // pdftotext's complaints about fonts poppler lacks are not the program's: left out.
    const text = execFileSync('pdftotext', [pdf, '-'], {
      encoding: 'utf8',
      maxBuffer: 256 * 1024 * 1024,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const numbers = (text.match(/Invoice No \d+/g) || []).length;
    return { firstSheet, recognised, read, preview, toDialog, pdfSeconds, pdfBytes: statSync(pdf).size, pages, numbers, peak };
  } finally {
    await app.close().catch(() => app.kill());
  }
}

// The OFD invoices among the OFD samples, cycled to `count` files.
const OFD_DIR = process.env.FP_OFD_SAMPLES_DIR || join(SAMPLES_DIR, '../ofd');
const OFD_INVOICES = ['converter-1.ofd', 'converter-999.ofd', 'converter-draw_param_ref.ofd', 'converter-20240531141733.ofd'];
function copyOfdInvoices(dir, count) {
  mkdirSync(dir, { recursive: true });
  for (let i = 0; i < count; i += 1) {
    const sample = OFD_INVOICES[i % OFD_INVOICES.length];
    copyFileSync(join(OFD_DIR, sample), join(dir, `${String(i).padStart(4, '0')}-${sample}`));
  }
}
// Fully digital invoices as the tax platform hands them out: each as PDF, OFD and XML, the
// three of all in one ZIP (bundle), or only their PDFs in a folder (sd-pdf).
function sdInvoice(i) {
  const number = String(24110000000000000000n + BigInt(i));
  const amount = (10 + ((i * 37) % 900) + 0.25).toFixed(2);
  const date = `2024-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`;
  const qr = payload({ type: '32', code: '', number, amount, date: date.replace(/-/g, ''), check: '', tail: 'B2B6' });
  return { number, amount, date, qr, name: `invoice-${String(i).padStart(4, '0')}` };
}
function makeSdPdfs(dir, count) {
  mkdirSync(dir, { recursive: true });
  for (let i = 0; i < count; i += 1) {
    const invoice = sdInvoice(i);
    writeFileSync(join(dir, `${invoice.name}.pdf`), invoicePdf({ qr: invoice.qr }));
  }
}
function makeBundle(dir, count) {
  mkdirSync(dir, { recursive: true });
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const invoice = sdInvoice(i);
    entries.push([`pdf/${invoice.name}.pdf`, invoicePdf({ qr: invoice.qr })]);
    entries.push([`ofd/${invoice.name}.ofd`, invoiceOfd(invoice)]);
    entries.push([`xml/${invoice.name}.xml`, einvoiceXml({ ...invoice, seller: { name: '某某科技有限公司', taxId: '91110000MA01ABCD2X' } })]);
  }
  writeFileSync(join(dir, 'bundle.zip'), zipOf(entries));
}

// No native tool reads OFD: the OFD set is compared with the PDF sets of the same run.
const noReference = () => ({ seconds: NaN, found: '-' });

const set = process.env.BENCH_SET || 'all';
const wanted = (name) => set === 'all' || set === name;
const sets = [
  ...(wanted('generated') ? [{ name: 'generated', make: makeInvoices, reference }] : []),
  ...(wanted('real') && existsSync(SAMPLES_DIR) ? [{ name: 'real', make: copySamples, reference: realReference, real: true }] : []),
  ...(wanted('ofd') && existsSync(join(OFD_DIR, OFD_INVOICES[0])) ? [{ name: 'ofd', make: copyOfdInvoices, reference: noReference, real: true }] : []),
  ...(wanted('sd-pdf') ? [{ name: 'sd-pdf', make: makeSdPdfs, reference }] : []),
  ...(wanted('bundle') ? [{ name: 'bundle', make: makeBundle, reference: noReference }] : []),
];
const cores = execFileSync('nproc', { encoding: 'utf8' }).trim();
console.log(`machine: ${cores} cores usable (nproc), load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('set | build | invoices | cores | first sheet s | drop→processed s (read) | drop→settled preview s | reference s (found) | ratio processed | ratio preview | PDF s (to dialog) | PDF bytes / inputs (pages) | numbers as text | peak RSS MiB');
for (const { name, make, reference: native, real } of sets) {
  for (const count of counts) {
    const tmp = tempDir('fp-bench-');
    try {
      const dir = join(tmp.path, 'invoices');
      make(dir, count);
      const inputs = readdirSync(dir).reduce((sum, f) => sum + statSync(join(dir, f)).size, 0);
      const runs = [];
      for (const [label, exe] of builds) runs.push([label, await runApp(exe, dir, tmp.path, count, real)]);
      const ref = process.env.BENCH_NO_REFERENCE ? noReference() : native(dir, tmp.path);
      for (const [label, app] of runs) {
        console.log(
          [
            name,
            label || '-',
            count,
            cores,
            app.firstSheet.toFixed(2),
            `${app.recognised.toFixed(1)} (${app.read})`,
            app.preview.toFixed(1),
            `${ref.seconds.toFixed(1)} (${ref.found})`,
            (app.recognised / ref.seconds).toFixed(3),
            (app.preview / ref.seconds).toFixed(3),
            `${app.pdfSeconds.toFixed(2)} (${app.toDialog.toFixed(2)})`,
            `${app.pdfBytes} / ${inputs} (${app.pages})`,
            app.numbers,
            mib(app.peak),
          ].join(' | '),
        );
      }
    } finally {
      tmp.remove();
    }
  }
}
console.log(`load at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
