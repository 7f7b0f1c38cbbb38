// Runs every browser test file with node's test runner. Needs a built page (npm run build,
// or one built elsewhere named by PAGE_DIST_DIR).
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(process.env.PAGE_DIST_DIR ? resolve(process.env.PAGE_DIST_DIR) : resolve(here, '..', '..', 'dist'), 'index.html');
if (!existsSync(dist)) {
  console.error(`missing ${dist}: run \`npm run build\` first`);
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
  { stdio: 'inherit' },
);
process.exit(result.status ?? 1);
