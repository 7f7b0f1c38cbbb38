// The two actions on the shown sheet document, saving it as one PDF and printing it, tell the
// same story: the host gets the document the preview shows; the button is busy and the other
// actions wait until the host answers; a second request meanwhile is ignored; a rebuilt
// document is the one handed over next; a failure shows the host's text and a cancel nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, withApp } from './harness.mjs';
import { OUTPUT_TEST_TIMEOUT, chooseLayout, loadInvoices, plainInvoices, waitSheetCount } from './output-fixtures.mjs';

const ACTIONS = [
  { name: 'download', button: 'download-button', op: 'SaveSheetDocument', label: '下载PDF' },
  { name: 'print', button: 'print-button', op: 'PrintPreviewWindow', label: '一键打印' },
];
const OTHERS = { 'download-button': '下载PDF', 'print-button': '一键打印', 'export-data-button': '导出表格' };

const buttonState = (page, id) =>
  page.evaluate((selector) => {
    const button = document.querySelector(selector);
    return [button.disabled, button.querySelector('.btn-label').textContent];
  }, `#${id}`);
const noticeTexts = (page) => page.locator('.global-notice').allTextContents();

for (const action of ACTIONS) {
  test(`${action.name}: the shown document, busy until the host answers, then the rebuilt one`, { timeout: OUTPUT_TEST_TIMEOUT }, () =>
    withApp({}, async (app) => {
      const { page, host } = app;
      await loadInvoices(app, plainInvoices(3), 2);
      const hold = deferred();
      host.answer(action.op, () => hold.promise);
      await page.click(`#${action.button}`);
      assert.equal((await host.waitForCall(action.op))[0], host.lastDocument());

      // Busy: its own label says so (in words of its own), the other actions wait as they are.
      const [disabled, label] = await buttonState(page, action.button);
      assert.equal(disabled, true);
      assert.notEqual(label, action.label);
      for (const [other, otherLabel] of Object.entries(OTHERS)) {
        if (other !== action.button) assert.deepEqual(await buttonState(page, other), [true, otherLabel], other);
      }
      for (const id of Object.keys(OTHERS)) await page.locator(`#${id}`).dispatchEvent('click');
      await page.keyboard.press('Control+P');
      await page.keyboard.press('Control+E');
      await host.settle();
      assert.equal(host.callsOf(action.op).length, 1, 'no second request');
      for (const other of ACTIONS) {
        if (other !== action) assert.equal(host.callsOf(other.op).length, 0, `no ${other.name} meanwhile`);
      }
      assert.equal(host.callsOf('SaveWorkbook').length, 0, 'no export meanwhile');

      hold.resolve(null);
      await page.waitForFunction((id) => !document.getElementById(id).disabled, action.button);
      assert.deepEqual(await buttonState(page, action.button), [false, action.label]);

      host.answer(action.op, null);
      await chooseLayout(page, 'single');
      await waitSheetCount(page, 3);
      const rebuilt = host.lastDocument();
      await page.click(`#${action.button}`);
      assert.equal((await host.waitForCall(action.op, 2))[0], rebuilt);
      await page.waitForFunction((id) => !document.getElementById(id).disabled, action.button);
      assert.deepEqual(await noticeTexts(page), [], 'a cancel or a done action shows nothing');
      assert.deepEqual(app.pageErrors, []);
    }));

  test(`${action.name}: a failure shows the host's text and frees the button`, { timeout: OUTPUT_TEST_TIMEOUT }, () =>
    withApp({}, async (app) => {
      const { page, host } = app;
      await loadInvoices(app, plainInvoices(1), 1);
      host.answer(action.op, () => {
        throw '文档已失效，请重新生成预览';
      });
      await page.click(`#${action.button}`);
      await page.waitForSelector('.global-notice');
      assert.deepEqual(await noticeTexts(page), ['文档已失效，请重新生成预览']);
      await page.waitForFunction((id) => !document.getElementById(id).disabled, action.button);
      assert.deepEqual(await buttonState(page, action.button), [false, action.label]);
    }));
}
