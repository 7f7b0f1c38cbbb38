// Closing the program and starting it again brings the window back where the user left it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempDir, waitUntil } from './harness.mjs';

// The window's geometry once start-up has placed it as expected (start-up runs beside the page).
async function settledGeometry(app, expected) {
  let last;
  await waitUntil(async () => {
    last = await app.command('geometry');
    return last.visible && expected.every(([key, value]) => last[key] === value);
  }, { timeout: 20000, what: 'the window placed' }).catch(() => {});
  return last;
}

test('the window comes back where it was closed', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const configHome = join(tmp.path, 'config');

  // First run, no layout yet: sized from a 1080-pixel primary screen (80 % high, 1440 : 994).
  const first = await launchApp({ args: ['--screen-height', '1080'], configHome });
  t.after(() => first.kill());
  const start = await settledGeometry(first, [['width', 1251], ['height', 864]]);
  assert.deepEqual([start.width, start.height, start.visible], [1251, 864, true]);
  // The user moves and resizes the window, then closes it.
  await first.command('move', { x: 137, y: 61 });
  await first.command('resize', { width: 1180, height: 790 });
  assert.equal((await first.close()).code, 0);
  assert.equal(
    readFileSync(join(configHome, 'tovrel_auth', 'window_layout.json'), 'utf8'),
    '{\n  "x": 137,\n  "y": 61,\n  "width": 1180,\n  "height": 790\n}',
  );

  const second = await launchApp({ args: ['--screen-height', '1080'], configHome });
  t.after(() => second.kill());
  const again = await settledGeometry(second, [['x', 137], ['y', 61], ['width', 1180], ['height', 790]]);
  assert.deepEqual([again.x, again.y, again.width, again.height], [137, 61, 1180, 790]);
  assert.equal((await second.close()).code, 0);
});
