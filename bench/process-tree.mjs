// Memory of the program's whole process tree (browser processes included), for the benches.
import { readFileSync, readdirSync } from 'node:fs';

export const mib = (bytes) => (bytes / 1024 / 1024).toFixed(0);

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

