// Figures of printing in the real program (e2e_app with its PDF-file printer): the real sample
// invoices cycled to N files are dropped as one folder, laid out two to a sheet, saved as the
// merged PDF and printed. While the print runs a "ping" goes over the control channel every
// 50 ms; the channel is served by the window thread, so the answer times are how long the
// window kept the user waiting. The print's time (the click to the printed file) is given
// against a native reference on the same merged PDF in the same run: pdftoppm -r 150 of every
// sheet. Run by hand, never from CI:
//   node bench/print-bench.mjs [N=300] [build dir ...]    (default: build)
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { launchApp, tempDir, waitUntil } from '../host/tests/e2e/harness.mjs';
import { SAMPLES_DIR } from '../host/tests/e2e/fixtures.mjs';
import { writtenFile } from '../host/tests/e2e/page.mjs';

const count = Number(process.argv[2] || 300);
const builds = process.argv.slice(3).length ? process.argv.slice(3) : ['build'];
const STATUSES = `Array.from(document.querySelectorAll('#queue .queue-cell.status'), (c) => c.textContent)`;

function copySamples(dir) {
  mkdirSync(dir, { recursive: true });
  const samples = readdirSync(SAMPLES_DIR)
    .filter((f) => ['.pdf', '.png', '.jpg', '.jpeg'].includes(extname(f).toLowerCase()))
    .sort();
  for (let i = 0; i < count; i += 1) {
    const sample = samples[i % samples.length];
    copyFileSync(join(SAMPLES_DIR, sample), join(dir, `${String(i).padStart(4, '0')}-${sample}`));
  }
}

// Pings the window thread every 50 ms until stopped; answers are timed even when they come
// late, so a frozen window shows as one long answer time.
function pinger(app) {
  const times = [];
  let outstanding = 0;
  const timer = setInterval(() => {
    const id = app.nextId++;
    const sent = performance.now();
    outstanding += 1;
    app.answers.set(id, () => {
      outstanding -= 1;
      times.push(performance.now() - sent);
    });
    app.child.stdin.write(`${JSON.stringify({ id, cmd: 'ping' })}\n`);
  }, 50);
  return {
    async stop() {
      clearInterval(timer);
      await waitUntil(() => outstanding === 0, { timeout: 600000, what: 'the last pings' });
      return times.sort((a, b) => a - b);
    },
  };
}

async function run(buildDir, dir, work) {
  const exe = resolve(buildDir, 'host/tests/e2e/e2e_app');
  const printed = join(work, `printed-${Date.now()}.pdf`);
  const app = await launchApp({ exe, args: ['--print-pdf', printed], configHome: join(work, 'config') });
  try {
    await app.drop([dir]);
    await app.waitFor(`${STATUSES}.length === ${count} && !${STATUSES}.includes('处理中')`, { timeout: 1800000, interval: 200, what: 'every entry processed' });
    // The sheet count holds still for two seconds: the last build is done.
    let label = '';
    let since = performance.now();
    while (performance.now() - since < 2000) {
      await new Promise((r) => setTimeout(r, 200));
      const now = await app.evaluate(`document.getElementById('page-count').textContent`);
      if (now !== label || now === '共 0 页') [label, since] = [now, performance.now()];
    }
    const merged = join(work, `merged-${Date.now()}.pdf`);
    await app.answerDialog([merged]);
    await app.click('#download-button');
    await writtenFile(merged, { timeout: 600000 });
    await app.waitFor(`!document.querySelector('#print-button').disabled`, { timeout: 600000 });

    const ping = pinger(app);
    const since2 = app.events.length;
    const t0 = performance.now();
    await app.click('#print-button');
    const done = await app.waitEvent((e) => e.event === 'printed', { timeout: 1800000, since: since2 });
    const printSeconds = (performance.now() - t0) / 1000;
    const times = await ping.stop();
    const sheets = Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [merged], { encoding: 'utf8' }))[1]);

    // The reference: every sheet of the same merged PDF drawn by poppler at 150 dpi.
    const refDir = join(work, `ref-${Date.now()}`);
    mkdirSync(refDir);
    const r0 = performance.now();
    execFileSync('pdftoppm', ['-r', '150', merged, join(refDir, 'sheet')], { stdio: 'ignore' });
    const refSeconds = (performance.now() - r0) / 1000;
    return { ok: done.ok, sheets, printSeconds, refSeconds, times };
  } finally {
    await app.close({ timeout: 120000 }).catch(() => app.kill());
  }
}

if (!existsSync(SAMPLES_DIR)) throw new Error(`no samples in ${SAMPLES_DIR}`);
const at = (times, q) => times[Math.min(times.length - 1, Math.floor(q * times.length))] || 0;
console.log(`machine: load ${loadavg().map((l) => l.toFixed(1)).join(' ')}; ${count} real invoices, dual layout`);
console.log('build | sheets | print s | reference s | ratio | pings | window answer ms: median / p95 / max');
const tmp = tempDir('fp-print-bench-');
try {
  const dir = join(tmp.path, 'invoices');
  copySamples(dir);
  for (const build of builds) {
    const r = await run(build, dir, tmp.path);
    console.log(
      [
        build,
        r.sheets,
        r.printSeconds.toFixed(1),
        r.refSeconds.toFixed(1),
        (r.printSeconds / r.refSeconds).toFixed(2),
        r.times.length,
        `${at(r.times, 0.5).toFixed(0)} / ${at(r.times, 0.95).toFixed(0)} / ${r.times.at(-1).toFixed(0)}`,
        r.ok ? '' : 'PRINT FAILED',
      ].join(' | '),
    );
  }
} finally {
  tmp.remove();
}
console.log(`load at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
