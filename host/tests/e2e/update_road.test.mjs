// The update road against the stand-in vendor service: the dialog offers the new version, the
// user installs it, the countdown runs, the program quits, the POSIX installer replaces the
// executable and starts the new version.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appPath, launchApp, startVendorService, tempDir, waitUntil } from './harness.mjs';

// The "new version": a program whose start leaves a marker in its working folder.
const NEW_VERSION = '#!/bin/sh\nprintf \'%s|%s\\n\' "$0" "$(pwd)" > started.marker\n';

test('an offered update is downloaded, installed over the program and started', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const installDir = join(tmp.path, 'Program Files', 'tovrel');
  const temp = join(tmp.path, 'tmp');
  for (const d of [installDir, temp, join(tmp.path, 'pkg')]) mkdirSync(d, { recursive: true });
  const program = join(installDir, 'e2e_app');
  copyFileSync(appPath(), program);
  chmodSync(program, 0o755);
  const packageFile = join(tmp.path, 'pkg', 'tovrel-invoice-print');
  writeFileSync(packageFile, NEW_VERSION);

  const service = await startVendorService(['--package', packageFile, '--version', '99.1.0']);
  t.after(() => service.stop());
  const app = await launchApp({
    exe: program,
    args: ['--service-url', service.baseUrl],
    configHome: join(tmp.path, 'config'),
    tmpDir: temp,
    cwd: tmp.path,
  });
  t.after(() => app.kill());

  await app.waitFor(`!document.getElementById('update-modal').classList.contains('hidden')`, { what: 'the update dialog' });
  assert.deepEqual(
    await app.evaluate(`['update-title', 'update-version', 'update-message', 'update-changelog'].map((id) => document.getElementById(id).textContent)`),
    ['发现新版本', '99.1.0', '发现新版本', '1. 修复已知问题\n2. 提升稳定性'],
  );
  assert.equal(await app.evaluate(`document.getElementById('update-later-btn').classList.contains('hidden')`), false);

  await app.click('#update-now-btn');
  const { code } = await app.waitExit({ timeout: 60000 });
  assert.equal(code, 0);
  // Every line the dialog's progress line showed, in order (the page's recorder logs them).
  const shown = app.consoleLines().filter((l) => l.includes('[e2e-progress] ')).map((l) => l.split('[e2e-progress] ')[1]);
  const countdown = (n) => `安装程序已启动，应用将在 ${n} 秒后自动重启`;
  const expected = [
    '3% · 正在准备更新',
    '5% · 正在下载新版本',
    '80% · 下载完成，正在校验更新包',
    '88% · 正在准备重启并安装',
    '98% · 安装程序已启动，正在准备重启应用',
    `100% · ${countdown(3)}`,
    `98% · ${countdown(3)}`,
    `98% · ${countdown(2)}`,
    `98% · ${countdown(1)}`,
  ];
  const downloads = shown.filter((l) => /^\d+% · 正在下载新版本（/.test(l));
  assert.ok(downloads.length >= 1, shown.join('\n'));
  assert.deepEqual(shown.filter((l) => !downloads.includes(l)).slice(0, expected.length), expected, shown.join('\n'));

  // The installer waits for the process to end, copies the package over it and starts it.
  const marker = join(installDir, 'started.marker');
  await waitUntil(() => existsSync(marker), { timeout: 20000, what: 'the new version to start' });
  assert.equal(readFileSync(program, 'utf8'), NEW_VERSION);
  assert.ok(statSync(program).mode & 0o100, 'the new program is executable');
  assert.equal(readFileSync(marker, 'utf8'), `${program}|${installDir}\n`);
  const updateDirs = readdirSync(temp).filter((name) => name.startsWith('tovrel-auth-update-'));
  assert.equal(updateDirs.length, 1);
  const work = join(temp, updateDirs[0]);
  await waitUntil(() => existsSync(join(work, 'update.log')), { timeout: 10000, what: 'update.log' });
  assert.match(readFileSync(join(work, 'update.log'), 'utf8'), /^更新成功: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n$/);
  assert.deepEqual(readdirSync(work), ['update.log'], 'the package file is removed');
  // The shutdown hook ran on the way out.
  assert.ok(existsSync(join(tmp.path, 'config', 'tovrel_auth', 'window_layout.json')));
});

test('a failed update check shows nothing but a console warning', { timeout: 120000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  // Nothing listens on the discard port: the check fails at once.
  const app = await launchApp({ args: ['--service-url', 'http://127.0.0.1:9'], configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  await waitUntil(() => app.consoleLines().some((line) => line.includes('检查更新失败')), { what: 'the console warning' });
  assert.equal(await app.evaluate(`document.getElementById('update-modal').classList.contains('hidden')`), true);
  assert.deepEqual(await app.notices(), []);
  assert.equal((await app.close()).code, 0);
});

test('without a named service the start-up update check goes to loopback only', { timeout: 120000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  const named = app.child.spawnargs.slice(app.child.spawnargs.indexOf('--service-url') + 1)[0];
  assert.match(named ?? '', /^http:\/\/127\.0\.0\.1:\d+$/);
  // The check reaches the harness's stand-in, which drops it, and fails there.
  await waitUntil(() => app.vendor.contacts > 0, { what: 'the update check on loopback' });
  await waitUntil(() => app.consoleLines().some((line) => line.includes('检查更新失败')), { what: 'the failed check' });
  assert.equal((await app.close()).code, 0);
});
