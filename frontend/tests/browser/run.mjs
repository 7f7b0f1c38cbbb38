// Runs the browser test files with node's test runner against a built page: the one in
// PAGE_DIST_DIR when set (scripts/test.sh names the CMake build's), else a fresh build of the
// sources in a temporary folder, removed afterwards. Arguments go to `node --test`; without a
// file among them every *.test.mjs here runs.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
let dist = process.env.PAGE_DIST_DIR ? resolve(process.env.PAGE_DIST_DIR) : null;
let built = null;
if (!dist) {
  built = mkdtempSync(join(tmpdir(), 'fp-page-'));
  dist = built;
  await build({ root: resolve(here, '..', '..'), logLevel: 'warn', build: { outDir: dist } });
}
if (!existsSync(join(dist, 'index.html'))) {
  console.error(`missing ${dist}/index.html: PAGE_DIST_DIR names no built page`);
  process.exit(1);
}
const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.mjs'))
  .sort()
  .map((name) => join(here, name));
const extra = process.argv.slice(2);
const result = spawnSync(
  process.execPath,
  ['--test', '--test-concurrency=2', ...extra, ...(extra.some((a) => !a.startsWith('-')) ? [] : files)],
  { stdio: 'inherit', env: { ...process.env, PAGE_DIST_DIR: dist } },
);
if (built) rmSync(built, { recursive: true, force: true });
process.exit(result.status ?? 1);
