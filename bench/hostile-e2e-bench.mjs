// Each hostile file (written by hostile_probe, as the engine's tests make them) dropped alone on
// the real program (e2e_app): seconds from the drop until its rows are done, what the rows say,
// the peak RSS of the whole process tree meanwhile, and how long the program takes to end when
// the window is closed while the file is still being read (a second run: closed as soon as the
// upload line says it is busy).
// Run by hand, never from CI:
//   node bench/hostile-e2e-bench.mjs [case,...]   (E2E_APP or E2E_BUILD_DIR name the build;
//                                                 HOSTILE_PROBE the generator, else the build's)
import { execFileSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { appPath, launchApp, sleep, tempDir } from '../host/tests/e2e/harness.mjs';
import { mib, sampler } from './bench-support.mjs';

const CASES = ['pages', 'annotations', 'stamps', 'images', 'fonts', 'paths', 'deep-zip', 'inflating-zip', 'long-name'];
const ENDINGS = { 'deep-zip': 'zip', 'inflating-zip': 'zip', 'long-name': 'xml' };
const wanted = process.argv[2] ? process.argv[2].split(',') : CASES;
const probe = process.env.HOSTILE_PROBE || resolve(dirname(appPath()), '../engine/hostile_probe');

const BUSY = `document.getElementById('upload-sub').classList.contains('busy')`;
const COUNT = `Number(document.getElementById('file-count').textContent)`;
const ROWS = `Array.from(document.querySelectorAll('#queue .queue-item'), (row) =>
  [row.querySelector('.status').textContent, row.querySelector('.error-line')?.textContent || ''].filter(Boolean).join(' '))`;

async function rowRun(file, work) {
  const app = await launchApp({ configHome: join(work, 'config'), tmpDir: work });
  try {
    const memory = sampler(app.child.pid);
    const t0 = performance.now();
    await app.drop([file]);
    // The rows are redrawn a moment after the upload line.
    await app.waitFor(`${COUNT} > 0 && !${BUSY} && !${ROWS}.some((row) => row.startsWith('处理中'))`, {
      timeout: 600000,
      interval: 20,
      what: 'the rows',
    });
    const seconds = (performance.now() - t0) / 1000;
    const rows = await app.evaluate(ROWS);
    return { seconds, rows, peak: memory.stop() };
  } finally {
    await app.close().catch(() => app.kill());
  }
}

async function closeRun(file, work) {
  const app = await launchApp({ configHome: join(work, 'config'), tmpDir: work });
  try {
    await app.drop([file]);
    const busy = await app.waitFor(BUSY, { timeout: 10000, interval: 10 }).catch(() => false);
    await sleep(200);
    const t = performance.now();
    await app.close({ timeout: 120000 });
    return { seconds: (performance.now() - t) / 1000, busy };
  } finally {
    await app.kill();
  }
}

console.log(`machine: ${execFileSync('nproc', { encoding: 'utf8' }).trim()} cores, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('case | file KB | drop→row s | rows | peak RSS MiB | closing while read s');
for (const name of wanted) {
  const tmp = tempDir('fp-bench-');
  try {
    const file = join(tmp.path, `${name}.${ENDINGS[name] || 'ofd'}`);
    execFileSync(probe, [name, 'write', file], { stdio: 'ignore' });
    const row = await rowRun(file, tmp.path);
    const closing = await closeRun(file, tmp.path);
    console.log(
      [
        name,
        (statSync(file).size / 1024).toFixed(1),
        row.seconds.toFixed(2),
        row.rows.length > 3 ? `${row.rows.length} × ${row.rows[0]}` : row.rows.join('; '),
        mib(row.peak),
        `${closing.seconds.toFixed(2)}${closing.busy ? '' : ' (read before the close)'}`,
      ].join(' | '),
    );
  } finally {
    tmp.remove();
  }
}
console.log(`load at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
