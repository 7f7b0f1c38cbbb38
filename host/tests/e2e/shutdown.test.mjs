// Closing the window while the host is still working: the program ends at once and cleanly,
// and an update that was being downloaded leaves nothing behind and installs nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appPath, launchApp, startVendorService, tempDir } from './harness.mjs';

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
