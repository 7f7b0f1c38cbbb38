import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, withApp } from './harness.mjs';
import { OUTPUT_TEST_TIMEOUT, OUTPUT_WAIT, invoiceFields, invoiceImage, loadInvoices } from './output-fixtures.mjs';

const HEADS = [
  ...['备注', '文件名', '发票类型', '发票代码', '发票号码', '金额', '开票日期', '校验码'],
  ...['销售方名称', '销售方纳税人识别号', '购买方名称', '购买方纳税人识别号', '不含税金额', '税额', '文件格式'],
  ...['价税合计', '价税合计来源', '行程', '序号', '历史'],
];
const _ = null;

function localDay(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}年${two(now.getMonth() + 1)}月${two(now.getDate())}日`;
}

// Image invoices the host recognised with these payload fields (none: unrecognised).
function recognisedInvoices(invoices) {
  return invoices.map(([name, fields]) => ({
    name,
    pageImages: [invoiceImage()],
    fields: fields ? invoiceFields(fields) : undefined,
  }));
}

async function waitRecognised(page, count) {
  await page.waitForFunction((n) => document.querySelector('#recognized-count').textContent === String(n), count, {
    timeout: 120_000,
  });
}

// The workbook's tables as the page hands them to the host to write (SaveWorkbook).
async function exportedWorkbook(app, trigger) {
  const { page, host } = app;
  const before = host.callsOf('SaveWorkbook').length;
  const dayBefore = localDay();
  await trigger();
  const [tables, name, fileIds] = await host.waitForCall('SaveWorkbook', before + 1, OUTPUT_WAIT);
  await page.waitForFunction(() => !document.querySelector('#export-data-button').disabled);
  return { book: JSON.parse(tables), name, fileIds, days: [dayBefore, localDay()] };
}

// A sheet as its head row and rows.
function tableOf(sheet) {
  return [sheet.columns.map((column) => column.head), ...sheet.rows];
}

test('the workbook lists every entry in queue order with texts kept as text', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    const records = recognisedInvoices([
      ['a.png', { type: '10', code: '011002300111', number: '00012345', amount: '1000', date: '20240501', check: '01234567890123456789' }],
      ['b.png', { type: '31', number: '24112000000012345678', amount: '234.50', date: '20240502' }],
      ['c.png', { type: '07', code: '0440', number: '00001234', amount: '-88.00', date: '20240503' }], // a code without a name stays as it is
      ['unrecognised.png', null],
    ]);
    await loadInvoices(app, records, 2);
    await waitRecognised(page, 3);
    // The filter tab does not narrow the export.
    await page.click('.invoice-tab >> nth=2');

    const { book, name, fileIds, days } = await exportedWorkbook(app, () => page.click('#export-data-button'));
    assert.ok(Array.isArray(fileIds) && fileIds.length > 0, 'the files go to the ledger once saved');
    assert.ok(days.map((day) => `${day}_总额1,146.50元_发票统计.xlsx`).includes(name), name);
    assert.deepEqual(book.sheets.map((sheet) => sheet.name), ['发票统计', '汇总']);
    const [list, summary] = book.sheets;
    assert.equal(list.filter, true);
    assert.equal(list.totals, '合计');
    // Pictures: no parties, no net amounts; every entry printed, numbered in print order.
    const picture = (n) => [_, _, _, _, _, _, '图片', _, _, _, n, _];
    assert.deepEqual(tableOf(list), [
      HEADS,
      [_, 'a.png', '增值税电子普通发票', '011002300111', '00012345', 1000, '2024-05-01', '01234567890123456789', ...picture('1')],
      [_, 'b.png', '数电发票(增值税专用发票)', _, '24112000000012345678', 234.5, '2024-05-02', _, ...picture('2')],
      ['红字', 'c.png', '07', '0440', '00001234', -88, '2024-05-03', _, ...picture('3')],
      [_, 'unrecognised.png', _, _, _, _, _, _, ...picture('4')],
    ]);
    // Codes and numbers are text, amounts numbers, dates dates.
    assert.deepEqual(
      list.columns.filter((column) => column.kind !== 'text').map((column) => `${column.head}:${column.kind}`),
      ['金额:amount', '开票日期:date', '不含税金额:amount', '税额:amount', '价税合计:amount'],
    );
    assert.deepEqual(tableOf(summary), [
      ['票种', '张数', '金额', '价税合计'],
      ['普票', 2, 912, 912],
      ['专票', 1, 234.5, 234.5],
      ['未识别', 1, 0, 0],
      ['合计', 4, 1146.5, 1146.5],
    ]);
    assert.deepEqual(app.pageErrors, []);
  }));

test('an all-unrecognised queue totals 0.00; nothing exports from an empty queue or during a download', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await page.keyboard.press('Control+E');
    await loadInvoices(app, recognisedInvoices([['x.png', null], ['y.png', null]]), 1);

    const save = deferred();
    host.answer('SaveSheetDocument', () => save.promise);
    await page.click('#download-button');
    await host.waitForCall('SaveSheetDocument');
    await page.keyboard.press('Control+E');
    save.resolve(null);
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
    assert.equal(host.callsOf('SaveWorkbook').length, 0, 'no export during the download');

    const { book, name, days } = await exportedWorkbook(app, () => page.keyboard.press('Control+E'));
    assert.ok(days.map((day) => `${day}_总额0.00元_发票统计.xlsx`).includes(name), name);
    assert.equal(book.sheets[0].rows.length, 2);

    host.answer('SaveWorkbook', () => {
      throw '写入文件失败';
    });
    await page.click('#export-data-button');
    await page.waitForSelector('.global-notice.is-error');
    assert.equal(await page.locator('.global-notice.is-error').textContent(), '写入文件失败');
    await page.waitForFunction(() => !document.querySelector('#export-data-button').disabled);
  }));

test('an invoice of three files is one workbook row with its parties, net amount, tax and formats', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    const fields = invoiceFields({ type: '32', number: '24112000000012345678', amount: '113.00', date: '20240501' });
    await loadInvoices(
      app,
      [
        { name: 'inv.pdf', pageImages: [invoiceImage()], fields },
        { name: 'inv.ofd', pageImages: [invoiceImage()], fields },
        {
          name: 'inv.xml',
          fields,
          seller: { name: '甲科技有限公司', taxId: '91110000MA01' },
          buyer: { name: '乙贸易有限公司', taxId: '' },
          amountWithoutTax: 100,
          taxAmount: 13,
        },
        { name: 'photo.jpg', pageImages: [invoiceImage()], fields: invoiceFields({ number: '00000001', amount: '5', date: '20240502' }) },
      ],
      1,
    );
    await waitRecognised(page, 2);

    const { book, name, days } = await exportedWorkbook(app, () => page.click('#export-data-button'));
    assert.ok(days.map((day) => `${day}_总额118.00元_发票统计.xlsx`).includes(name), name);
    assert.deepEqual(tableOf(book.sheets[0]), [
      HEADS,
      [
        ...[_, 'inv.pdf', '数电发票(普通发票)', _, '24112000000012345678', 113, '2024-05-01', _],
        ...['甲科技有限公司', '91110000MA01', '乙贸易有限公司', _, 100, 13, 'PDF/OFD/XML', _, _, _, '1', _],
      ],
      [_, 'photo.jpg', '增值税电子普通发票', _, '00000001', 5, '2024-05-02', _, _, _, _, _, _, _, '图片', _, _, _, '2', _],
    ]);
  }));
