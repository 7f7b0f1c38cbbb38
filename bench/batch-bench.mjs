// The batch command against the window, in one run, on the same folder: the real samples of
// ../shared/fixtures/invoices cycled to N files (as e2e-bench.mjs does).
//   - batch: `tovrel-invoice-print batch --json --pdf --xlsx FOLDER`, seconds from the start of
//     the process to its end (the web engine's start-up included), with the peak memory of its
//     process tree;
//   - window: e2e_app already started and its page loaded, seconds from the drop of the folder
//     to the saved merged PDF (every entry processed, the same number of sheets as the batch
//     made, then the download button and the save dialog), with its peak memory;
//   - the ratio of the two.
// Run by hand, never from CI:
//   node bench/batch-bench.mjs [300]        (E2E_BUILD_DIR or E2E_APP and E2E_PROGRAM name the build)
import { spawn } from 'node:child_process';
import { mkdirSync, statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { launchApp, programEnv, programPath, tempDir } from '../host/tests/e2e/harness.mjs';
import { writtenFile } from '../host/tests/e2e/page.mjs';
import { copySamples, mib, sampler } from './bench-support.mjs';

const count = Number(process.argv[2] || 300);

async function runBatch(folder, work) {
  const runtime = join(work, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const pdf = join(work, 'batch.pdf');
  const args = ['batch', '--json', '--pdf', pdf, '--xlsx', join(work, 'batch.xlsx'), folder];
  const t0 = performance.now();
  // A program folder of its own: the run records its outputs in a ledger there, not the user's.
  const env = programEnv({ XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(work, 'batch-config') });
  const child = spawn(programPath(), args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const memory = sampler(child.pid);
  let out = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => (out += chunk));
  const code = await new Promise((resolveExit) => child.on('close', resolveExit));
  const seconds = (performance.now() - t0) / 1000;
  const report = JSON.parse(out);
  return { seconds, code, peak: memory.stop(), report, pdfBytes: statSync(pdf).size };
}

async function runWindow(folder, work, sheets) {
  const app = await launchApp({ configHome: join(work, 'config') });
  try {
    const memory = sampler(app.child.pid);
    const pdf = join(work, 'window.pdf');
    const t0 = performance.now();
    await app.drop([folder]);
    const statuses = `Array.from(document.querySelectorAll('#queue .queue-cell.status'), (c) => c.textContent.trim())`;
    await app.waitFor(`${statuses}.length === ${count} && !${statuses}.includes('处理中')`, {
      timeout: 1800000,
      interval: 50,
      what: 'every entry processed',
    });
    await app.waitFor(
      `document.getElementById('page-count').textContent === '共 ${sheets} 页' && !document.getElementById('download-button').disabled`,
      { timeout: 1800000, interval: 50, what: `${sheets} sheets` },
    );
    await app.answerDialog([pdf]);
    await app.click('#download-button');
    await writtenFile(pdf, { timeout: 600000 });
    return { seconds: (performance.now() - t0) / 1000, peak: memory.stop(), pdfBytes: statSync(pdf).size };
  } finally {
    await app.close().catch(() => app.kill());
  }
}

const work = tempDir('fp-batch-bench-');
try {
  const folder = join(work.path, 'in');
  copySamples(folder, count);
  console.log(`${count} real invoices (samples cycled), ${cpus().length} cores, load ${loadavg()[0].toFixed(1)}`);
  const batch = await runBatch(folder, work.path);
  const { counts, sheets } = batch.report;
  console.log(
    `batch  : ${batch.seconds.toFixed(1)} s to PDF and workbook (exit ${batch.code}; ${counts.all} entries, ` +
      `${counts.recognized} recognised, ${sheets} sheets, PDF ${mib(batch.pdfBytes)} MiB), peak ${mib(batch.peak)} MiB`,
  );
  const window = await runWindow(folder, work.path, sheets);
  console.log(`window : ${window.seconds.toFixed(1)} s drop → saved PDF (PDF ${mib(window.pdfBytes)} MiB), peak ${mib(window.peak)} MiB`);
  console.log(`ratio  : batch / window ${(batch.seconds / window.seconds).toFixed(2)}; load after ${loadavg()[0].toFixed(1)}`);
} finally {
  work.remove();
}
