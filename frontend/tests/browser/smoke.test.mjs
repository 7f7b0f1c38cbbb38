import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, withApp } from './harness.mjs';

test('the empty workspace starts without errors and wires the host', { timeout: TEST_TIMEOUT }, () =>
  withApp({}, async ({ page, host, pageErrors }) => {
    assert.equal(await page.title(), 'Merivon');
    assert.equal(await page.locator('html').getAttribute('lang'), 'zh-CN');
    await host.waitForCall('CheckAppUpdate');
    const subscribed = host.log.filter((entry) => entry.type === 'eventsOn').map((entry) => entry.name);
    assert.deepEqual(subscribed, [
      'app:update:progress',
      'app:update:completed',
      'app:update:failed',
      'invoice:listed',
      'invoice:read',
      'print:progress',
      'ledger:changed',
      'ledger:notice',
    ]);
    assert.deepEqual(
      host.log.filter((entry) => entry.type === 'onFileDrop').map((entry) => entry.useDropTarget),
      [false],
    );
    assert.equal(await page.locator('#zoom-text').textContent(), '100%');
    assert.equal(await page.locator('#page-count').textContent(), '共 0 页');
    assert.equal(await page.locator('#update-modal').getAttribute('class'), 'modal update-modal hidden');
    assert.deepEqual(pageErrors, []);
  }));
