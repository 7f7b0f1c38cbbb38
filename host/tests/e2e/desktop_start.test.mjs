// Starting the program from the desktop: files named on its command line join the queue like a
// drop; a later start (the product itself, as a file manager's "Open with" makes it) hands its
// files to the window already running and brings it to the front, or only brings it to the
// front; --help and --version answer in Chinese without a window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, runProgram, tempDir, waitUntil } from './harness.mjs';
import { invoicePdf, payload } from './fixtures.mjs';
import { rows, waitForBatch } from './page.mjs';

function writeInvoice(path, number) {
  writeFileSync(path, invoicePdf({ qr: payload({ number, amount: '10.00', date: '20240301' }) }));
}

// A hand-over ends at once; a start still running after this opened a window of its own.
const HAND_OVER_MS = 30000;

const names = async (app) => (await rows(app)).map((row) => row.cells[0]);

test('a later start hands its files to the running window and brings it to the front', { timeout: 240000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const runtime = tempDir('fp-e2e-run-');
  t.after(() => runtime.remove());
  writeInvoice(join(tmp.path, 'first.pdf'), '30000001');
  mkdirSync(join(tmp.path, 'more'));
  writeInvoice(join(tmp.path, 'more', 'second.pdf'), '30000002');
  writeInvoice(join(tmp.path, 'third.pdf'), '30000003');

  // Named on the command line, relative to the folder it was started in.
  const app = await launchApp({ args: ['first.pdf'], cwd: tmp.path, configHome: join(tmp.path, 'config'), runtimeDir: runtime.path });
  t.after(() => app.kill());
  await waitForBatch(app, 1);
  assert.deepEqual(await names(app), ['first.pdf']);

  // A folder, relative to another working folder than the window's.
  assert.equal((await app.command('minimize')).minimized, true);
  const handed = await runProgram(['.'], { cwd: join(tmp.path, 'more'), env: { XDG_RUNTIME_DIR: runtime.path }, timeout: HAND_OVER_MS });
  assert.deepEqual([handed.code, handed.stdout], [0, '']);
  await waitForBatch(app, 2);
  assert.deepEqual(await names(app), ['first.pdf', 'second.pdf']);
  const raised = await app.command('geometry');
  assert.deepEqual([raised.visible, raised.minimized], [true, false]);

  // Without files a start only brings the window to the front.
  await app.command('minimize');
  const bare = await runProgram([], { cwd: tmp.path, env: { XDG_RUNTIME_DIR: runtime.path }, timeout: HAND_OVER_MS });
  assert.equal(bare.code, 0);
  await waitUntil(async () => !(await app.command('geometry')).minimized, { what: 'the window in front' });
  assert.deepEqual(await names(app), ['first.pdf', 'second.pdf']);

  // A window that ended without tidying up leaves its socket behind: the next start is the
  // window itself, not a hand-over to nobody, and the start after it reaches that one.
  await app.kill();
  const next = await launchApp({ args: [join(tmp.path, 'third.pdf')], configHome: join(tmp.path, 'config'), runtimeDir: runtime.path });
  t.after(() => next.kill());
  await waitForBatch(next, 1);
  assert.deepEqual(await names(next), ['third.pdf']);
  const again = await runProgram([join(tmp.path, 'first.pdf')], { env: { XDG_RUNTIME_DIR: runtime.path }, timeout: HAND_OVER_MS });
  assert.equal(again.code, 0);
  await waitForBatch(next, 2);
  assert.deepEqual(await names(next), ['third.pdf', 'first.pdf']);
  assert.equal((await next.close()).code, 0);
});

test('--help and --version answer in Chinese without a display; a bad option is refused', { timeout: 60000 }, async () => {
  // No display and no platform chosen: neither answer may need one.
  const env = { QT_QPA_PLATFORM: '', DISPLAY: '', WAYLAND_DISPLAY: '' };
  const help = await runProgram(['--help'], { env });
  assert.equal(help.code, 0);
  assert.match(help.stdout, /^用法:/);
  assert.match(help.stdout, /tovrel-invoice-print batch \[选项\] 文件\|文件夹\|ZIP\.\.\./);
  assert.match(help.stdout, /--no-ledger/);
  const version = await runProgram(['--version'], { env });
  assert.deepEqual([version.code, version.stdout], [0, 'Tovrel发票打印助手 26.6.1\n']);
  const bad = await runProgram(['--bogus'], { env });
  assert.deepEqual([bad.code, bad.stdout, bad.stderr], [2, '', '未知选项: --bogus\n用 --help 查看用法\n']);
});
