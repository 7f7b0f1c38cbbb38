// The page under one bundle of many invoices: a ZIP of N generated one-page invoice PDFs
// (9,999 by default) dropped on the real program (e2e_app). Prints
//   - seconds from the drop to every entry listed as a row, and to every entry read;
//   - how long the page takes to answer while it fills: a trivial script sent to the page's
//     main thread over DevTools every 50 ms from the drop until every entry is read (median,
//     95th percentile, longest), and the window thread's answer to the control channel's ping;
//   - peak RSS of the whole process tree.
// Run by hand, never from CI:
//   node bench/many-entries-bench.mjs [9999]    (E2E_APP or E2E_BUILD_DIR name the build)
//   BENCH_PROFILE=1 ...                         also the page's main-thread CPU profile
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { launchApp, sleep, tempDir } from '../host/tests/e2e/harness.mjs';
import { invoicePdf, payload, zipOf } from '../host/tests/e2e/fixtures.mjs';
import { mib, profiled, sampler } from './bench-support.mjs';

const count = Number(process.argv[2] || 9999);

function makeBundle(path) {
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const number = String(30000000 + i);
    const amount = (10 + ((i * 37) % 900) + 0.25).toFixed(2);
    const date = `2024${String(1 + (i % 12)).padStart(2, '0')}${String(1 + (i % 28)).padStart(2, '0')}`;
    entries.push([`invoices/invoice-${String(i).padStart(5, '0')}.pdf`, invoicePdf({ qr: payload({ number, amount, date }) })]);
  }
  writeFileSync(path, zipOf(entries));
}

// Answer times in ms of `ask`, every 50 ms until stop() is called.
function pinger(ask) {
  const times = [];
  let running = true;
  const done = (async () => {
    while (running) {
      const t = performance.now();
      await ask();
      times.push(performance.now() - t);
      await sleep(50);
    }
  })();
  return {
    stop: async () => {
      running = false;
      await done;
      return times;
    },
  };
}

function spread(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] || 0;
  return `${at(0.5).toFixed(0)} / ${at(0.95).toFixed(0)} / ${(sorted[sorted.length - 1] || 0).toFixed(0)}`;
}

// Long lists draw only the rows in view: the count and the upload line tell the whole queue.
const LISTED = `Number(document.getElementById('file-count').textContent)`;
const BUSY = `document.getElementById('upload-sub').classList.contains('busy')`;

const tmp = tempDir('fp-bench-');
try {
  const bundle = join(tmp.path, 'bundle.zip');
  makeBundle(bundle);
  console.log(`machine: ${execFileSync('nproc', { encoding: 'utf8' }).trim()} cores, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`bundle: ${count} PDFs, ${(statSync(bundle).size / 1e6).toFixed(1)} MB`);
  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  try {
    const memory = sampler(app.child.pid);
    const page = pinger(() => app.evaluate('0'));
    const window = pinger(() => app.command('ping'));
    const t0 = performance.now();
    let listed = 0;
    await profiled(app, 'the drop until every entry is read', async () => {
      await app.drop([bundle]);
      for (;;) {
        if (!listed && (await app.evaluate(LISTED)) >= count) listed = (performance.now() - t0) / 1000;
        if (listed && !(await app.evaluate(BUSY))) break;
        await sleep(100);
      }
    });
    const read = (performance.now() - t0) / 1000;
    const pageTimes = await page.stop();
    const windowTimes = await window.stop();
    const peak = memory.stop();
    console.log('entries | drop→listed s | drop→all read s | page answer median / p95 / max ms (n) | window answer median / p95 / max ms | peak RSS MiB');
    console.log(
      [count, listed.toFixed(1), read.toFixed(1), `${spread(pageTimes)} (${pageTimes.length})`, spread(windowTimes), mib(peak)].join(' | '),
    );
  } finally {
    await app.close().catch(() => app.kill());
  }
} finally {
  tmp.remove();
}
console.log(`load at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
