// What goes to the printer as the user sets it beside the preview: the remembered settings
// come back at start, every switch, header field and the custom layout dialog change what the
// host is asked to build and are kept again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from './harness.mjs';
import { OUTPUT_TEST_TIMEOUT, chooseLayout, invoiceFields, invoiceImage, loadInvoices } from './output-fixtures.mjs';

const opts = { timeout: OUTPUT_TEST_TIMEOUT };

function invoices() {
  return [
    { name: 'a.png', pageImages: [invoiceImage()], fields: invoiceFields({ type: '32', number: '00000001', amount: '10', date: '20240501' }) },
    { name: 'b.png', pageImages: [invoiceImage()], fields: invoiceFields({ type: '51', number: '00000002', amount: '20.5', date: '20240502' }) },
  ];
}

// The options of the latest build once the page has asked for one more than `before`.
async function nextBuild(host, before) {
  await host.waitForCall('BuildSheets', before + 1);
  return host.buildOptions.at(-1);
}

test('remembered settings show at start and go into the first build', opts, () =>
  withApp(
    {
      hostOptions: {
        answers: {
          LoadPrintSettings: {
            layout: 'custom',
            custom: { paper: 'A5', landscape: true, rows: 1, columns: 2, margin: 5, gap: 3, line: 'cut' },
            cutLines: true,
            numbering: true,
            withSummary: true,
            summaryHeader: { title: '三月报销', person: '张三', department: '财务部', purpose: '出差' },
            someLaterKey: 1,
          },
        },
      },
    },
    async (app) => {
      const { page, host } = app;
      await page.waitForFunction(() => document.getElementById('switch-cut-lines').checked);
      assert.equal(await page.locator('.custom-select-trigger--layout .trigger-value').textContent(), '自定义…');
      assert.deepEqual(
        await page.evaluate(() => ['switch-cut-lines', 'switch-numbering', 'switch-by-kind', 'switch-summary'].map((id) => document.getElementById(id).checked)),
        [true, true, false, true],
      );
      assert.equal(await page.locator('#summary-header').isVisible(), true);
      assert.equal(await page.inputValue('#summary-person'), '张三');
      const files = await loadInvoices(app, invoices(), 1);
      const options = host.buildOptions.at(-1);
      assert.deepEqual(options.layout, {
        paper: 'A5', landscape: true, rows: 1, columns: 2, margin: 5, gap: 3, turn: false, fit: 'fill', line: 'cut', numbering: false,
      });
      assert.equal(options.cutLines, true);
      assert.equal(options.numbering, true);
      assert.deepEqual(options.summary, { title: '三月报销', person: '张三', department: '财务部', purpose: '出差' });
      // What the summary sheet lists of each invoice.
      assert.deepEqual(options.invoices[files[1].id], {
        type: '51', typeName: '铁路电子客票', category: '火车票', number: '00000002', date: '2024-05-02', seller: '', amount: 20.5, withoutTax: false,
      });
      assert.deepEqual(app.pageErrors, []);
    },
  ));

test('switches, header fields and presets rebuild the sheets and are kept', opts, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, invoices(), 1);
    const cases = [
      ['#switch-by-kind', (o) => o.byKind === true, (s) => s.byKind === true],
      ['#switch-cut-lines', (o) => o.cutLines === true, (s) => s.cutLines === true],
      ['#switch-numbering', (o) => o.numbering === true, (s) => s.numbering === true],
      ['#switch-summary', (o) => o.summary && o.summary.title === '发票汇总表', (s) => s.withSummary === true],
    ];
    for (const [selector, built, kept] of cases) {
      const before = host.callsOf('BuildSheets').length;
      const saves = host.callsOf('SavePrintSettings').length;
      await page.click(selector);
      assert.ok(built(await nextBuild(host, before)), selector);
      const [saved] = await host.waitForCall('SavePrintSettings', saves + 1);
      assert.ok(kept(JSON.parse(saved)), selector);
    }
    // The header fields show with the summary sheet and are kept once left.
    const before = host.callsOf('BuildSheets').length;
    const saves = host.callsOf('SavePrintSettings').length;
    await page.fill('#summary-person', '  李四 ');
    await page.press('#summary-person', 'Enter');
    assert.equal((await nextBuild(host, before)).summary.person, '李四');
    const [saved] = await host.waitForCall('SavePrintSettings', saves + 1);
    assert.equal(JSON.parse(saved).summaryHeader.person, '李四');
    // A preset: its id goes to the host and is kept.
    const presetBefore = host.callsOf('BuildSheets').length;
    await chooseLayout(page, 'eight');
    assert.equal((await nextBuild(host, presetBefore)).layout, 'eight');
    await page.waitForFunction(() => document.querySelector('.custom-select-trigger--layout .trigger-value').textContent === 'A4纸８张发票');
  }));

test('the custom layout dialog checks its numbers, applies every field, and cancels back', opts, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, invoices(), 1);
    await host.settle();
    const loaded = host.callsOf('BuildSheets').length;
    await chooseLayout(page, 'quad');
    await host.waitForCall('BuildSheets', loaded + 1);

    // Cancelled: the layout before stays.
    await chooseLayout(page, 'custom');
    await page.waitForSelector('#layout-modal:not(.hidden)');
    await page.click('#layout-cancel-btn');
    assert.equal(await page.locator('#layout-modal').isVisible(), false);
    assert.equal(await page.locator('.custom-select-trigger--layout .trigger-value').textContent(), 'A4纸４张发票');

    await chooseLayout(page, 'custom');
    await page.selectOption('#layout-paper', 'Letter');
    await page.selectOption('#layout-orientation', 'landscape');
    await page.fill('#layout-rows', '9');
    await page.fill('#layout-columns', '3');
    await page.fill('#layout-margin', '6.5');
    await page.fill('#layout-gap', '2');
    await page.selectOption('#layout-fit', 'actual');
    await page.selectOption('#layout-line', 'cut');
    await page.check('#layout-turn');
    await page.check('#layout-numbering');
    await page.selectOption('#layout-kinds select[data-kind="ticket"]', 'eight');
    const before = host.callsOf('BuildSheets').length;
    const saves = host.callsOf('SavePrintSettings').length;
    await page.click('#layout-apply-btn');
    assert.equal(await page.locator('#layout-error').textContent(), '行数应为 1 到 6 之间的整数');
    assert.equal(await page.locator('#layout-modal').isVisible(), true, 'nothing applied');
    await page.fill('#layout-rows', '2');
    await page.click('#layout-apply-btn');
    assert.equal(await page.locator('#layout-modal').isVisible(), false);
    const options = await nextBuild(host, before);
    assert.deepEqual(options.layout, {
      paper: 'Letter', landscape: true, rows: 2, columns: 3, margin: 6.5, gap: 2, turn: true, fit: 'actual', line: 'cut', numbering: true,
    });
    assert.equal(options.kindLayouts.ticket, 'eight');
    assert.equal(options.kindLayouts.invoice, 'dual');
    const [saved] = await host.waitForCall('SavePrintSettings', saves + 1);
    assert.equal(JSON.parse(saved).layout, 'custom');
    assert.equal(await page.locator('.custom-select-trigger--layout .trigger-value').textContent(), '自定义…');
    assert.deepEqual(app.pageErrors, []);
  }));

test('a failing save of the settings says so and the sheets still follow the change', opts, () =>
  withApp({ hostOptions: { answers: { SavePrintSettings: () => { throw '写入设置失败'; } } } }, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, invoices(), 1);
    const before = host.callsOf('BuildSheets').length;
    await page.click('#switch-numbering');
    assert.equal((await nextBuild(host, before)).numbering, true);
    await page.waitForSelector('.global-notice.is-error');
    assert.equal(await page.locator('.global-notice.is-error').textContent(), '保存打印设置失败: 写入设置失败');
  }));
