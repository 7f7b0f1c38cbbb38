// The intake in the engine the app ships with (Qt WebEngine, Chromium 102 on Qt 6.4): a
// bare Qt page runner (bench/qt-engine) loads the module page and runs generated and real
// invoices through the files service. Skipped where Qt WebEngine's development files are
// missing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { moduleServerUrl, serveGenerated } from './module-page.mjs';
import { checkSampleEntries, makePdf, readManifest, samplesPresent } from './invoice-fixtures.mjs';
import { parseInvoiceQr } from '../../src/services/recognition.js';

const RUNNER_SOURCE = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'bench', 'qt-engine');
const QT_CMAKE = '/usr/lib/x86_64-linux-gnu/cmake/Qt6WebEngineCore';
const hasCmake = spawnSync('cmake', ['--version']).status === 0;
const skip = existsSync(QT_CMAKE) && hasCmake && existsSync(RUNNER_SOURCE) ? false : 'Qt WebEngine development files are missing';
const PAYLOAD = '01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,';

function buildRunner(buildDir) {
  for (const args of [
    ['-S', RUNNER_SOURCE, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release'],
    ['--build', buildDir],
  ]) {
    const result = spawnSync('cmake', args, { encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`cmake ${args.join(' ')} failed:\n${result.stdout}\n${result.stderr}`);
  }
  return join(buildDir, 'page_runner');
}

function runPage(runner, url, script) {
  const env = { ...process.env, QT_QPA_PLATFORM: 'offscreen', QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' };
  // WebEngine's sandbox cannot run as root; only tests and run scripts switch it off.
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return new Promise((resolvePromise, reject) => {
    const child = spawn(runner, [url, script, '540'], { env });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      const line = out.split('\n').find((l) => l.startsWith('RESULT ') || l.startsWith('FAILED '));
      if (code === 0 && line && line.startsWith('RESULT ')) resolvePromise(JSON.parse(line.slice(7)));
      else reject(new Error(`page runner exited ${code}: ${line || ''}\n${out.slice(-2000)}\n${err.slice(-2000)}`));
    });
  });
}

test('intake in Qt WebEngine: generated and real invoices', { skip, timeout: 900_000 }, async () => {
  const buildDir = mkdtempSync(join(tmpdir(), 'page-runner-'));
  try {
    const runner = buildRunner(buildDir);
    serveGenerated('a4.pdf', makePdf([{ width: 595.28, height: 841.89, qr: PAYLOAD, qrAt: [24, 24] }]));
    serveGenerated('two.pdf', makePdf([{ width: 300, height: 200 }, { width: 200, height: 300 }]));
    const files = [
      { url: '/generated/a4.pdf', name: 'a4.pdf', mimeType: 'application/pdf' },
      { url: '/generated/two.pdf', name: 'two.pdf', mimeType: 'application/pdf' },
    ];
    const manifest = samplesPresent() ? readManifest() : [];
    for (const row of manifest) files.push({ url: `/samples/${encodeURIComponent(row.file)}`, name: row.file });
    const baseUrl = await moduleServerUrl();
    // runJavaScript has no base URL of its own: the module is named in full
    const script =
      `import('${baseUrl}tests/browser/engine-check-page.js').then((m) => m.runIntake(${JSON.stringify(files)}))` +
      `.then((r) => console.log('RESULT ' + JSON.stringify(r)), (e) => console.log('FAILED ' + ((e && e.stack) || e)));`;
    const result = await runPage(runner, baseUrl, script);

    assert.match(result.userAgent, /QtWebEngine/);
    console.log(`engine: ${result.userAgent}; ${result.msPerFile.toFixed(0)} ms per file`);
    assert.deepEqual(result.notices, []);
    const [a4, two, ...samples] = result.entries;
    assert.deepEqual(
      [a4.previewStatus, a4.sizes, a4.recognitionStatus, a4.invoiceNumber, a4.invoiceAmount, a4.invoiceDate],
      ['ready', [[1785, 2525]], 'ready', '90466354', 66.37, '2020-12-11'],
    );
    assert.deepEqual(two.sizes, [
      [900, 600],
      [600, 900],
    ]);
    if (manifest.length > 0) assert.equal(checkSampleEntries(assert, parseInvoiceQr, manifest, samples), 11);
  } finally {
    rmSync(buildDir, { recursive: true, force: true });
  }
});
