// A queue of the kinds the host reports (a classic and a 数电 invoice, a two-page invoice with its
// list, an unrecognised two-page form), taken through the workbook, the sheets, the merged PDF
// and the printout: what the page makes of the readings. The real sample files themselves go
// through the real program in host/tests/e2e/invoice_road.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from './harness.mjs';
import {
  OUTPUT_TEST_TIMEOUT,
  OUTPUT_WAIT,
  chooseLayout,
  invoiceFields,
  loadInvoices,
  shownSheets,
  waitSheetCount,
} from './output-fixtures.mjs';

const A4 = [1786, 2526];
const HALF_A4 = [1786, 1263];
const INVOICES = [
  ['vat_e_2020.pdf', [HALF_A4], { code: '061002001211', number: '90466354', amount: '66.37', date: '20201211', check: '59832086882493531265' }],
  ['sd_special_lodging.pdf', [HALF_A4], { type: '31', number: '26342000001798762786', amount: '268.00', date: '20260610' }],
  ['vat_e_with_list.pdf', [HALF_A4, A4], { code: '051002200211', number: '45396125', amount: '472.49', date: '20230404', check: '85657359542658081818' }],
  ['expense_form.pdf', [A4, A4], null],
];

test('a mixed queue: workbook, sheets, merged PDF and printout', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    const invoices = INVOICES.map(([name, pageSizes, fields]) => ({
      name,
      pageSizes,
      fields: fields ? invoiceFields(fields) : undefined,
    }));
    // Six pages: two per sheet.
    const files = await loadInvoices(app, invoices, 3);
    await page.waitForFunction(() => document.querySelector('#recognized-count').textContent === '3', null, {
      timeout: OUTPUT_WAIT,
    });

    await page.click('#export-data-button');
    const [tables, xlsxName, xlsxFileIds] = await host.waitForCall('SaveWorkbook', 1, OUTPUT_WAIT);
    assert.equal(xlsxFileIds.length, 4);
    assert.match(xlsxName, /^\d{4}年\d{2}月\d{2}日_总额806\.86元_发票统计\.xlsx$/);
    const list = JSON.parse(tables).sheets[0];
    const rows = [list.columns.map((column) => column.head), ...list.rows];
    // Rows follow the queue as shown.
    const queueNames = await page.$$eval('#queue .queue-cell.name .file-name', (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(rows.map((row) => row[1]).slice(1), queueNames);
    const byName = (a, b) => a[1].localeCompare(b[1]);
    // No parties or net amounts from a PDF's code; each entry one PDF, numbered as printed; no
    // history in a fresh ledger.
    const _ = null;
    const unstated = [_, _, _, _, _, _, 'PDF', _, _, _];
    const number = (name) => String(queueNames.indexOf(name) + 1);
    assert.deepEqual(rows.slice(1).sort(byName), [
      [_, 'vat_e_2020.pdf', '增值税电子普通发票', '061002001211', '90466354', 66.37, '2020-12-11', '59832086882493531265', ...unstated, number('vat_e_2020.pdf'), _],
      [_, 'vat_e_with_list.pdf', '增值税电子普通发票', '051002200211', '45396125', 472.49, '2023-04-04', '85657359542658081818', ...unstated, number('vat_e_with_list.pdf'), _],
      [_, 'sd_special_lodging.pdf', '数电发票(增值税专用发票)', _, '26342000001798762786', 268, '2026-06-10', _, ...unstated, number('sd_special_lodging.pdf'), _],
      [_, 'expense_form.pdf', _, _, _, _, _, _, ...unstated, number('expense_form.pdf'), _],
    ].sort(byName));
    await page.waitForFunction(() => !document.querySelector('#export-data-button').disabled);

    // One page per sheet: every page of every file, in queue order.
    await chooseLayout(page, 'single');
    await waitSheetCount(page, 6);
    const nameOf = new Map(files.map((file) => [file.id, file.name]));
    assert.deepEqual(host.callsOf('BuildSheets').at(-1), [files.map((file) => file.id), 'single', true]);
    assert.deepEqual(
      (await shownSheets(page, files)).map((sheet) => sheet.pages),
      files.flatMap((file) => file.reading.pages.map((p) => [`${nameOf.get(file.id)}/${p.pageNo}`])),
    );

    const shown = host.lastDocument();
    await page.click('#download-button');
    const [saved, pdfName] = await host.waitForCall('SaveSheetDocument');
    assert.equal(saved, shown);
    assert.match(pdfName, /^Merivon-\d{4}-\d{2}-\d{2}\.pdf$/);
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);

    await page.click('#print-button');
    assert.deepEqual(await host.waitForCall('PrintPreviewWindow'), [shown]);
    assert.deepEqual(app.pageErrors, []);
  }));
