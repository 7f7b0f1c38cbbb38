// Closing the window while the host is still working: the program ends at once and cleanly,
// and an update that was being downloaded leaves nothing behind and installs nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appPath, launchApp, startVendorService, tempDir } from './harness.mjs';
import { invoicePdf, payload } from './fixtures.mjs';

test('closing during an update download ends the program and removes the download', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const installDir = join(tmp.path, 'app');
  const temp = join(tmp.path, 'tmp');
  for (const d of [installDir, temp, join(tmp.path, 'pkg')]) mkdirSync(d, { recursive: true });
  // A copy, so an installer started by mistake could not touch the build.
  const program = join(installDir, 'e2e_app');
  copyFileSync(appPath(), program);
  chmodSync(program, 0o755);
  const original = readFileSync(program);
  // 1 MiB in 4 KiB pieces 50 ms apart: the download runs for about 13 s unless stopped.
  const packageFile = join(tmp.path, 'pkg', 'tovrel-invoice-print');
  writeFileSync(packageFile, Buffer.alloc(1 << 20, 'x'));

  const service = await startVendorService(['--package', packageFile, '--version', '99.1.0', '--slow-package', '50']);
  t.after(() => service.stop());
  const app = await launchApp({ exe: program, args: ['--service-url', service.baseUrl], configHome: join(tmp.path, 'config'), tmpDir: temp });
  t.after(() => app.kill());

  await app.waitFor(`!document.getElementById('update-modal').classList.contains('hidden')`, { what: 'the update dialog' });
  await app.click('#update-now-btn');
  await app.waitFor(`document.getElementById('update-progress-text').textContent.includes('MB')`, { what: 'the download to run' });
  const updateFolders = () => readdirSync(temp).filter((name) => name.startsWith('tovrel-auth-update-'));
  assert.equal(updateFolders().length, 1, 'the download has its folder');

  const { code, signal } = await app.close({ timeout: 30000 });
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderrTail.join('\n'));
  assert.deepEqual(updateFolders(), []);
  assert.ok(readFileSync(program).equals(original), 'nothing was installed');
  // The layout is still saved on the way out.
  assert.ok(readdirSync(join(tmp.path, 'config', 'tovrel_auth')).includes('window_layout.json'));
});

// Closing the window while 400 dropped invoices are read, or while a dialog is open with more
// calls behind it: every run ends, however the window's last answers and events are timed.
test('closing mid-drop or mid-dialog always ends the program', { timeout: 600000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const folder = join(tmp.path, 'invoices');
  mkdirSync(folder);
  for (let i = 0; i < 400; i += 1) {
    const number = String(30000000 + i);
    writeFileSync(join(folder, `${number}.pdf`), invoicePdf({ qr: payload({ number, amount: '10.00', date: '20240301' }) }));
  }
  const busy = `document.getElementById('upload-sub').classList.contains('busy')`;
  const scenarios = {
    async drop(app) {
      await app.drop([folder]);
      await app.waitFor(busy, { what: 'the reading to run', interval: 20 });
    },
    async dialog(app) {
      const since = app.events.length;
      await app.click('#upload-dropzone');
      await app.waitEvent((e) => e.event === 'dialog', { since });
      // More dialogs and calls asked for meanwhile, answered while the window closes.
      await app.evaluate(`(() => {
        for (let i = 0; i < 20; i += 1) fpHost.App.OpenInvoiceFiles().catch(() => {});
        return true;
      })()`);
      // And files dropped behind the dialog, listed and read by the host meanwhile.
      await app.drop([folder]);
    },
  };
  for (let run = 0; run < 20; run += 1) {
    const kind = run % 2 === 0 ? 'drop' : 'dialog';
    const app = await launchApp({ configHome: join(tmp.path, `config-${run}`) });
    try {
      await scenarios[kind](app);
      const ended = await app.close({ timeout: 30000 }).catch((error) => ({ error: `run ${run} (${kind}): ${error.message}` }));
      assert.equal(ended.error, undefined, app.stderrTail.join('\n'));
      const { code, signal } = ended;
      assert.deepEqual({ run, kind, code, signal }, { run, kind, code: 0, signal: null }, app.stderrTail.join('\n'));
    } finally {
      await app.kill();
    }
  }
});

// The window appears only once the page has loaded; a close that comes earlier (here at once
// after start, while the page is still loading) ends the program as a close of the shown window
// does.
test('closing before the window has appeared ends the program', { timeout: 120000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const app = await launchApp({ configHome: join(tmp.path, 'config'), connect: false });
  t.after(() => app.kill());
  const since = app.events.length;
  const ended = app.close();
  const closing = await app.waitEvent('closing', { since });
  assert.equal(closing.shown, false, 'the close came before the window appeared');
  const { code, signal } = await ended;
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderrTail.join('\n'));
});
