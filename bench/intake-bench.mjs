// Times the page's intake steps for N generated one-page invoices (595 × 397 pt, page
// images 1785 × 1190 px): PDF rasterising, PNG encoding of the page image and QR scanning.
// Prints milliseconds per invoice.
//
//   node bench/intake-bench.mjs [N] [--engine=chromium|qt]      (N defaults to 20)
//
// "chromium" drives Debian's chromium (CHROMIUM_PATH overrides it); "qt" builds the bare Qt
// WebEngine page runner of bench/qt-engine (the app's engine, Chromium 102 on Qt 6.4) into a
// temporary folder and runs there. The page's own source modules run unbundled; needs
// frontend/node_modules.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

process.env.MODULE_PAGE_SCRIPT = '1';
const { closeModulePages, moduleServerUrl, openModulePage, serveGenerated } = await import(
  '../frontend/tests/browser/module-page.mjs'
);
const { makePdf } = await import('../frontend/tests/browser/invoice-fixtures.mjs');

const args = process.argv.slice(2);
const count = Math.max(1, Number(args.find((a) => /^\d+$/.test(a))) || 20);
const engine = (args.find((a) => a.startsWith('--engine=')) || '--engine=chromium').slice(9);

const urls = [];
for (let i = 0; i < count; i += 1) {
  const number = String(10000000 + i);
  const payload = `01,10,061002001211,${number},${(i * 13.7).toFixed(2)},20240105,59832086882493531265,E4B6,`;
  serveGenerated(`bench-${i}.pdf`, makePdf([{ width: 595.28, height: 396.85, qr: payload, qrAt: [24, 24], text: `Invoice ${number}` }]));
  urls.push(`/generated/bench-${i}.pdf`);
}

async function inChromium() {
  const app = await openModulePage();
  try {
    return await app.page.evaluate(async (list) => {
      const m = await import('/tests/browser/engine-check-page.js');
      return m.benchIntake(list);
    }, urls);
  } finally {
    await app.close();
  }
}

async function inQt() {
  const source = join(dirname(fileURLToPath(import.meta.url)), 'qt-engine');
  const build = mkdtempSync(join(tmpdir(), 'page-runner-'));
  try {
    for (const cmakeArgs of [['-S', source, '-B', build, '-DCMAKE_BUILD_TYPE=Release'], ['--build', build]]) {
      const result = spawnSync('cmake', cmakeArgs, { stdio: 'inherit' });
      if (result.status !== 0) throw new Error('building the Qt page runner failed');
    }
    const base = await moduleServerUrl();
    const script =
      `import('${base}tests/browser/engine-check-page.js').then((m) => m.benchIntake(${JSON.stringify(urls)}))` +
      `.then((r) => console.log('RESULT ' + JSON.stringify(r)), (e) => console.log('FAILED ' + ((e && e.stack) || e)));`;
    const env = { ...process.env, QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' };
    if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
    const output = await new Promise((resolve) => {
      const child = spawn(join(build, 'page_runner'), [base, script, '600'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      let out = '';
      child.stdout.on('data', (chunk) => (out += chunk));
      child.on('close', () => resolve(out));
    });
    const line = output.split('\n').find((l) => l.startsWith('RESULT ') || l.startsWith('FAILED '));
    if (!line || !line.startsWith('RESULT ')) throw new Error(line || 'the page runner gave no result');
    return JSON.parse(line.slice(7));
  } finally {
    rmSync(build, { recursive: true, force: true });
  }
}

try {
  const r = engine === 'qt' ? await inQt() : await inChromium();
  console.log(`engine: ${r.userAgent}`);
  console.log(`invoices: ${r.files}, QR payloads read: ${r.recognised}`);
  console.log(`rasterise ms/invoice: ${r.rasterise.toFixed(1)}`);
  console.log(`png encode ms/invoice: ${r.encode.toFixed(1)}`);
  console.log(`qr scan ms/invoice: ${r.scan.toFixed(1)}`);
} finally {
  await closeModulePages();
}
