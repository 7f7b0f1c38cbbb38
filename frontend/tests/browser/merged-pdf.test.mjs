// The merged PDF: the host saves the sheet document the preview shows, under a default name the
// page gives. What the document holds is the host's (tested in C++).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, withApp } from './harness.mjs';
import { OUTPUT_TEST_TIMEOUT, chooseLayout, loadInvoices, plainInvoices, waitSheetCount } from './output-fixtures.mjs';

const utcDay = () => new Date().toISOString().slice(0, 10);
const buttonState = (page, id) =>
  page.evaluate((selector) => {
    const button = document.querySelector(selector);
    return [button.disabled, button.querySelector('.btn-label').textContent];
  }, `#${id}`);

test('the download saves the shown document under a UTC-dated name, busy until the host answers', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(3), 2);
    const save = deferred();
    host.answer('SaveSheetDocument', () => save.promise);
    const dayBefore = utcDay();
    await page.click('#download-button');
    const [saved, name] = await host.waitForCall('SaveSheetDocument');
    assert.equal(saved, 'sheets-1');
    assert.ok([dayBefore, utcDay()].map((day) => `Merivon-${day}.pdf`).includes(name), name);
    assert.deepEqual(await buttonState(page, 'download-button'), [true, '生成中...']);
    assert.deepEqual(await buttonState(page, 'print-button'), [true, '一键打印']);
    assert.deepEqual(await buttonState(page, 'export-data-button'), [true, '导出表格']);
    save.resolve(null);
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
    assert.deepEqual(await buttonState(page, 'download-button'), [false, '下载PDF']);

    // After a rebuild the new document is saved.
    host.answer('SaveSheetDocument', null);
    await chooseLayout(page, 'single');
    await waitSheetCount(page, 3);
    await page.click('#download-button');
    assert.equal((await host.waitForCall('SaveSheetDocument', 2))[0], 'sheets-2');
    assert.deepEqual(host.callsOf('SaveGeneratedFile'), [], 'the page writes no PDF of its own');
    assert.deepEqual(app.pageErrors, []);
  }));

test('a cancelled save ends quietly, a failed one is reported, a second click is ignored', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(1), 1);

    const save = deferred();
    host.answer('SaveSheetDocument', () => save.promise);
    await page.click('#download-button');
    await host.waitForCall('SaveSheetDocument');
    assert.equal(await page.locator('#download-button').isDisabled(), true);
    await page.locator('#download-button').dispatchEvent('click');
    save.resolve(null); // the host answers a cancelled dialog like a save
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
    assert.equal(host.callsOf('SaveSheetDocument').length, 1);
    assert.equal(await page.locator('.global-notice').count(), 0);

    host.answer('SaveSheetDocument', () => {
      throw '写入文件失败: 磁盘已满';
    });
    await page.click('#download-button');
    await page.waitForSelector('.global-notice.is-error');
    assert.equal(await page.locator('.global-notice.is-error').textContent(), '写入文件失败: 磁盘已满');
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
    assert.deepEqual(await buttonState(page, 'download-button'), [false, '下载PDF']);
  }));
