import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, deferred, withApp } from './harness.mjs';

const opts = { timeout: TEST_TIMEOUT };
const OFFER = {
  hasUpdate: true,
  latestVersion: '26.7.0',
  forceUpdate: false,
  changelog: '1. 修复打印问题\n2. 新增排序',
  downloadUrl: 'https://updates.example/fp-26.7.0.exe',
  sha256: 'ab'.repeat(32),
  publishedAt: '2026-07-01T00:00:00Z',
  message: '建议尽快更新',
};

const dialog = (page) =>
  page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      shown: !$('update-modal').classList.contains('hidden'),
      title: $('update-title').textContent,
      version: $('update-version').textContent,
      message: $('update-message').textContent,
      notes: $('update-changelog').textContent,
      later: !$('update-later-btn').classList.contains('hidden'),
      progress: !$('update-progress-wrap').classList.contains('hidden'),
      line: $('update-progress-text').textContent,
      bar: $('update-progress-bar-inner').style.width,
    };
  });
const waitShown = (page) =>
  page.waitForFunction(() => !document.getElementById('update-modal').classList.contains('hidden'));
test('no offer, a failed check and a missing operation open nothing', opts, async () => {
  const cases = [
    [{ answers: { CheckAppUpdate: { hasUpdate: false, latestVersion: '9' } } }, null],
    [{ answers: { CheckAppUpdate: null } }, null],
    [{ answers: { CheckAppUpdate: () => { throw '网络请求失败: timeout'; } } }, '网络请求失败: timeout'],
    [{ missing: ['CheckAppUpdate'] }, '检查更新接口未就绪，请重启应用'],
  ];
  for (const [hostOptions, warning] of cases) {
    await withApp({ hostOptions }, async ({ page, host, consoleMessages }) => {
      await host.settle();
      const state = await dialog(page);
      assert.equal(state.shown, false);
      const warnings = consoleMessages.filter((m) => m.type === 'warning').map((m) => m.text);
      if (warning) {
        assert.equal(warnings.length, 1);
        assert.ok(warnings[0].startsWith('检查更新失败'), warnings[0]);
        assert.ok(warnings[0].includes(warning), warnings[0]);
      } else {
        assert.deepEqual(warnings, []);
      }
      assert.equal(await page.locator('.global-notice').count(), 0);
    });
  }
});

test('an offer fills the dialog; missing fields get their default texts', opts, async () => {
  const cases = [
    [OFFER, ['发现新版本', '26.7.0', '建议尽快更新', '1. 修复打印问题\n2. 新增排序', true, false]],
    [{ hasUpdate: true, forceUpdate: true, downloadUrl: 'https://u/p' }, ['发现新版本（必须更新）', '--', '发现新版本，建议立即更新', '暂无更新说明', false, false]],
    // No package to install: the dialog says so at once.
    [{ hasUpdate: true, latestVersion: '', message: '', changelog: '' }, ['发现新版本', '--', '发现新版本，建议立即更新', '暂无更新说明', true, true]],
  ];
  for (const [answer, [title, version, message, notes, later, progress]] of cases) {
    await withApp({ hostOptions: { answers: { CheckAppUpdate: answer } } }, async ({ page }) => {
      await waitShown(page);
      const state = await dialog(page);
      assert.deepEqual(
        [state.title, state.version, state.message, state.notes, state.later, state.progress],
        [title, version, message, notes, later, progress],
      );
    });
  }
});

test('a mandatory update cannot be put off; an optional one can', opts, async () => {
  for (const forceUpdate of [true, false]) {
    await withApp({ hostOptions: { answers: { CheckAppUpdate: { ...OFFER, forceUpdate } } } }, async ({ page }) => {
      await waitShown(page);
      await page.evaluate(() => document.getElementById('update-later-btn').click());
      await page.mouse.click(5, 5);
      await page.keyboard.press('Escape');
      assert.equal((await dialog(page)).shown, forceUpdate);
    });
  }
});

test('without a download URL the dialog says so and can be closed, mandatory or not', opts, async () => {
  for (const [forceUpdate, downloadUrl] of [[true, ''], [true, '  '], [false, ''], [true, undefined]]) {
    const name = `force ${forceUpdate}, url ${JSON.stringify(downloadUrl)}`;
    const answer = { ...OFFER, forceUpdate, downloadUrl };
    await withApp({ hostOptions: { answers: { CheckAppUpdate: answer } } }, async ({ page, host }) => {
      await waitShown(page);
      const state = await dialog(page);
      assert.deepEqual([state.line, state.later], ['0% · 更新包地址缺失，暂时无法更新', true], name);
      assert.equal(await page.locator('#update-now-btn').isDisabled(), true, name);
      await page.evaluate(() => document.getElementById('update-now-btn').click());
      await host.settle();
      assert.deepEqual(host.callsOf('StartAppUpdate'), [], name);
      await page.click('#update-later-btn');
      assert.equal((await dialog(page)).shown, false, name);
    });
  }
});

test('a mandatory update whose installation fails can be retried or put off', opts, () =>
  withApp({ hostOptions: { answers: { CheckAppUpdate: { ...OFFER, forceUpdate: true, downloadUrl: 'ftp://u/p' } } } }, async ({ page, host }) => {
    await waitShown(page);
    // Refused at once (a URL the host will not download).
    host.answer('StartAppUpdate', () => {
      throw '下载地址格式不正确';
    });
    await page.click('#update-now-btn');
    await page.waitForFunction(() => document.getElementById('update-progress-text').textContent.includes('格式'));
    let state = await dialog(page);
    assert.deepEqual([state.line, state.later], ['0% · 下载地址格式不正确', true]);

    // A retry hides the way out while it runs; its failed event brings it back.
    const call = deferred();
    host.answer('StartAppUpdate', () => call.promise);
    await page.click('#update-now-btn');
    await host.waitForCall('StartAppUpdate', 2);
    assert.equal((await dialog(page)).later, false);
    await page.evaluate(() => document.getElementById('update-later-btn').click());
    assert.equal((await dialog(page)).shown, true);
    await host.emit('app:update:progress', { phase: 'download', percentage: 40, message: '正在下载新版本' });
    await host.emit('app:update:failed', { message: '下载更新包失败: Timeout was reached' });
    state = await dialog(page);
    assert.deepEqual([state.line, state.later], ['40% · 下载更新包失败: Timeout was reached', true]);
    assert.equal(await page.locator('#update-now-btn').isEnabled(), true);
    call.reject('下载更新包失败: Timeout was reached');
    await host.settle();

    await page.click('#update-later-btn');
    assert.equal((await dialog(page)).shown, false);
  }));

test('the installation runs from 3 % through the host events to the restart', opts, () =>
  withApp({ hostOptions: { answers: { CheckAppUpdate: OFFER } } }, async ({ page, host }) => {
    const call = deferred();
    host.answer('StartAppUpdate', () => call.promise);
    await waitShown(page);
    await page.click('#update-now-btn');
    await host.waitForCall('StartAppUpdate');
    assert.deepEqual(host.callsOf('StartAppUpdate'), [[OFFER.downloadUrl]]);
    let state = await dialog(page);
    assert.deepEqual([state.progress, state.line, state.bar], [true, '3% · 正在准备更新', '3%']);

    // Further clicks while it runs start nothing.
    await page.evaluate(() => document.getElementById('update-now-btn').click());
    assert.equal(await page.locator('#update-now-btn').isDisabled(), true);

    const steps = [
      ['app:update:progress', { phase: 'downloading', percentage: 22, message: '正在下载更新包 1.0/4.0 MB' }, '22% · 正在下载更新包 1.0/4.0 MB'],
      ['app:update:progress', { phase: 'downloading', percentage: 150, message: '溢出' }, '100% · 溢出'],
      ['app:update:progress', { phase: 'downloading', percentage: -5 }, '0% · 正在更新'],
      ['app:update:progress', { phase: 'verifying', percentage: 80.6, message: '' }, '81% · 正在更新'],
      ['app:update:progress', null, '0% · 正在更新'],
      ['app:update:progress', { percentage: 88, message: '正在启动安装程序' }, '88% · 正在启动安装程序'],
      ['app:update:completed', { message: '安装程序已启动，应用将在 3 秒后自动重启' }, '100% · 安装程序已启动，应用将在 3 秒后自动重启'],
      ['app:update:progress', { phase: 'restarting', percentage: 98, message: '安装程序已启动，应用将在 3 秒后自动重启' }, '98% · 安装程序已启动，应用将在 3 秒后自动重启'],
      ['app:update:progress', { phase: 'restarting', percentage: 98, message: '安装程序已启动，应用将在 2 秒后自动重启' }, '98% · 安装程序已启动，应用将在 2 秒后自动重启'],
      ['app:update:progress', { phase: 'restarting', percentage: 98, message: '安装程序已启动，应用将在 1 秒后自动重启' }, '98% · 安装程序已启动，应用将在 1 秒后自动重启'],
      ['app:update:progress', { phase: 'restarting', percentage: 100, message: '正在重启应用' }, '100% · 正在重启应用'],
    ];
    for (const [name, payload, line] of steps) {
      await host.emit(name, payload);
      state = await dialog(page);
      assert.equal(state.line, line, `${name} ${JSON.stringify(payload)}`);
      assert.equal(state.bar, line.slice(0, line.indexOf('%') + 1));
    }
    call.resolve();
    await host.settle();
    assert.equal((await dialog(page)).line, '100% · 正在重启应用');
    // After the installer started, another click would start a second one.
    await page.evaluate(() => document.getElementById('update-now-btn').click());
    await host.settle();
    assert.equal(host.callsOf('StartAppUpdate').length, 1);
  }));

test('failures show at the last percentage with their texts and allow a new attempt', opts, () =>
  withApp({ hostOptions: { answers: { CheckAppUpdate: OFFER } } }, async ({ page, host }) => {
    await waitShown(page);
    host.answer('StartAppUpdate', () => {
      throw '更新信息已过期，请重新检查更新';
    });
    await page.click('#update-now-btn');
    await page.waitForFunction(() => document.getElementById('update-progress-text').textContent.startsWith('0%'));
    assert.equal((await dialog(page)).line, '0% · 更新信息已过期，请重新检查更新');
    assert.equal(await page.locator('#update-now-btn').isEnabled(), true);

    // A verification failure: progress to 80, the failed event, then the call's failure.
    const call = deferred();
    host.answer('StartAppUpdate', () => call.promise);
    await page.click('#update-now-btn');
    await host.waitForCall('StartAppUpdate', 2);
    await host.emit('app:update:progress', { phase: 'verifying', percentage: 80, message: '正在校验更新包' });
    await host.emit('app:update:failed', { message: '更新包校验失败，请重新检查更新' });
    assert.equal((await dialog(page)).line, '80% · 更新包校验失败，请重新检查更新');
    call.reject('更新包校验失败，请重新检查更新');
    await host.settle();
    assert.equal((await dialog(page)).line, '80% · 更新包校验失败，请重新检查更新');

    // Refused at once after that: shown at 80.
    host.answer('StartAppUpdate', () => {
      throw '更新信息已过期，请重新检查更新';
    });
    await page.click('#update-now-btn');
    await host.waitForCall('StartAppUpdate', 3);
    await page.waitForFunction(() => document.getElementById('update-progress-text').textContent.includes('过期'));
    assert.equal((await dialog(page)).line, '80% · 更新信息已过期，请重新检查更新');

    // Failures without any text.
    host.answer('StartAppUpdate', () => {
      throw '';
    });
    await page.click('#update-now-btn');
    await page.waitForFunction(() => document.getElementById('update-progress-text').textContent.includes('启动更新失败'));
    assert.equal((await dialog(page)).line, '80% · 启动更新失败');
    await host.emit('app:update:failed', {});
    assert.equal((await dialog(page)).line, '80% · 更新失败，请稍后重试');
    await host.emit('app:update:completed', null);
    assert.equal((await dialog(page)).line, '100% · 更新完成，请重启应用');
  }));

test('a host without StartAppUpdate reports it in the progress line', opts, () =>
  withApp({ hostOptions: { answers: { CheckAppUpdate: OFFER }, missing: ['StartAppUpdate'] } }, async ({ page }) => {
    await waitShown(page);
    await page.click('#update-now-btn');
    await page.waitForFunction(() => document.getElementById('update-progress-text').textContent.includes('接口'));
    assert.equal((await dialog(page)).line, '0% · 启动更新接口未就绪，请重启应用');
  }));

test('an optional dialog closed during the installation comes back with the next event', opts, () =>
  withApp({ hostOptions: { answers: { CheckAppUpdate: OFFER } } }, async ({ page, host }) => {
    host.answer('StartAppUpdate', () => deferred().promise);
    await waitShown(page);
    await page.click('#update-now-btn');
    await host.waitForCall('StartAppUpdate');
    await page.click('#update-later-btn');
    assert.equal((await dialog(page)).shown, false);
    await host.emit('app:update:progress', { phase: 'downloading', percentage: 40, message: '正在下载' });
    const state = await dialog(page);
    assert.deepEqual([state.shown, state.line], [true, '40% · 正在下载']);
  }));
