// What the benches share: the real samples cycled to a count of files, the memory of a
// program's whole process tree, and a profile of the page's main thread.
import { copyFileSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { extname, join } from 'node:path';
import { SAMPLES_DIR } from '../host/tests/e2e/fixtures.mjs';

export const mib = (bytes) => (bytes / 1024 / 1024).toFixed(0);

const INVOICE_ENDINGS = ['.pdf', '.png', '.jpg', '.jpeg'];

// The real samples, cycled to `count` files with names that keep their order of arrival.
export function copySamples(dir, count) {
  mkdirSync(dir, { recursive: true });
  const samples = readdirSync(SAMPLES_DIR)
    .filter((f) => INVOICE_ENDINGS.includes(extname(f).toLowerCase()))
    .sort();
  for (let i = 0; i < count; i += 1) {
    const sample = samples[i % samples.length];
    copyFileSync(join(SAMPLES_DIR, sample), join(dir, `${String(i).padStart(4, '0')}-${sample}`));
  }
}

// RSS in bytes of pid and all its descendants.
export function treeRss(root) {
  const children = new Map();
  const rss = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      const pages = Number(fields[21]);
      rss.set(Number(name), pages * 4096);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // the process ended meanwhile
    }
  }
  let total = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    total += rss.get(pid) || 0;
    stack.push(...(children.get(pid) || []));
  }
  return total;
}

// BENCH_TRACE=1 prints the tree's and the program's own RSS every second.
export function sampler(pid) {
  let peak = 0;
  let ticks = 0;
  const start = performance.now();
  const timer = setInterval(() => {
    const total = treeRss(pid);
    peak = Math.max(peak, total);
    ticks += 1;
    if (process.env.BENCH_TRACE && ticks % 10 === 0) {
      const own = Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * 4096;
      console.log(`   ${((performance.now() - start) / 1000).toFixed(0).padStart(4)} s  tree ${mib(total)} MiB, program ${mib(own)} MiB`);
    }
  }, 100);
  return { stop: () => (clearInterval(timer), (peak = Math.max(peak, treeRss(pid))), peak) };
}

// Samples the page's main thread while `during` runs and prints the functions with the most
// self time.
export async function profiled(app, label, during) {
  if (!process.env.BENCH_PROFILE) return during();
  await app.cdp.send('Profiler.enable');
  await app.cdp.send('Profiler.setSamplingInterval', { interval: 1000 });
  await app.cdp.send('Profiler.start');
  const result = await during();
  const { profile } = await app.cdp.send('Profiler.stop');
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  profile.samples.forEach((id, i) => {
    const { callFrame } = byNode.get(id);
    const file = callFrame.url.split('/').pop();
    const key = `${callFrame.functionName || '(anonymous)'} ${file}:${callFrame.lineNumber + 1}`;
    self.set(key, (self.get(key) || 0) + (profile.timeDeltas[i] || 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`-- profile of ${label}: ${(total / 1000).toFixed(1)} s sampled`);
  for (const [key, ms] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 12)) {
    console.log(`   ${(ms / 1000).toFixed(2).padStart(7)} s  ${((100 * ms) / total).toFixed(1).padStart(5)} %  ${key}`);
  }
  return result;
}
