// Real sample invoices, read from the shared fixtures folder at test time (skipped without it):
// their pages rendered as the host renders them, their fields as the host reads them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import * as XLSX from 'xlsx';
import { withApp } from './harness.mjs';
import {
  OUTPUT_TEST_TIMEOUT,
  PDF_WAIT,
  SAMPLES_DIR,
  chooseLayout,
  invoiceFields,
  loadInvoices,
  pdfImageList,
  pdfPageImages,
  pdfPages,
  withTempDir,
  writeBase64,
} from './output-fixtures.mjs';

const SAMPLES = [
  ['vat_e_2020_itext.pdf', { code: '061002001211', number: '90466354', amount: '66.37', date: '20201211', check: '59832086882493531265' }],
  ['sd_special_lodging_2026.pdf', { type: '31', number: '26342000001798762786', amount: '268.00', date: '20260610' }],
  ['vat_e_2p_with_list.pdf', { code: '051002200211', number: '45396125', amount: '472.49', date: '20230404', check: '85657359542658081818' }],
  ['nonin_expense_form_2p.pdf', null],
];

const available = existsSync(SAMPLES_DIR) && SAMPLES.every(([name]) => existsSync(join(SAMPLES_DIR, name)));

test('real invoices: workbook, merged PDF and printout', { timeout: OUTPUT_TEST_TIMEOUT, skip: !available && 'no sample invoices' }, () =>
  withApp({}, (app) =>
    withTempDir(async (dir) => {
      const { page, host } = app;
      const invoices = SAMPLES.map(([name, fields]) => ({
        name,
        pageImages: pdfPageImages(join(SAMPLES_DIR, name)),
        fields: fields ? invoiceFields(fields) : undefined,
      }));
      // Six pages: two per sheet.
      await loadInvoices(app, invoices, 3);
      await page.waitForFunction(() => document.querySelector('#recognized-count').textContent === '3', null, {
        timeout: 120_000,
      });

      await page.click('#export-data-button');
      const [xlsxBase64, xlsxName, xlsxKind] = await host.waitForCall('SaveGeneratedFile', 1, PDF_WAIT);
      assert.equal(xlsxKind, 'xlsx');
      assert.match(xlsxName, /^\d{4}年\d{2}月\d{2}日_总额806\.86元_发票统计\.xlsx$/);
      const book = XLSX.read(Buffer.from(xlsxBase64, 'base64'), { type: 'buffer' });
      const rows = XLSX.utils.sheet_to_json(book.Sheets['发票统计'], { header: 1, raw: true });
      // Rows follow the queue as shown.
      const queueNames = await page.$$eval('#queue .queue-cell.name', (cells) => cells.map((cell) => cell.textContent));
      assert.deepEqual(rows.map((row) => row[1]).slice(1), queueNames);
      const byName = (a, b) => a[1].localeCompare(b[1]);
      assert.deepEqual(rows.slice(1).sort(byName), [
        ['', 'vat_e_2020_itext.pdf', '增值税电子普通发票', '061002001211', '90466354', 66.37, '2020-12-11', '59832086882493531265'],
        ['', 'vat_e_2p_with_list.pdf', '增值税电子普通发票', '051002200211', '45396125', 472.49, '2023-04-04', '85657359542658081818'],
        ['', 'sd_special_lodging_2026.pdf', '数电发票(增值税专用发票)', '', '26342000001798762786', 268, '2026-06-10', ''],
        ['', 'nonin_expense_form_2p.pdf', '', '', '', '', '', ''],
      ].sort(byName));
      await page.waitForFunction(() => !document.querySelector('#export-data-button').disabled);

      // One page per sheet: six A4 portrait pages, each page image kept whole.
      await chooseLayout(page, 'single');
      await page.waitForFunction(() => document.querySelector('#page-count').textContent === '共 6 页', null, {
        timeout: 120_000,
      });
      await page.click('#download-button');
      const [pdfBase64, pdfName, pdfKind] = await host.waitForCall('SaveGeneratedFile', 2, PDF_WAIT);
      assert.equal(pdfKind, 'pdf');
      assert.match(pdfName, /^Merivon-\d{4}-\d{2}-\d{2}\.pdf$/);
      const merged = writeBase64(dir, 'merged.pdf', pdfBase64);
      const { pages, sizes } = pdfPages(merged);
      assert.equal(pages, 6);
      for (const [w, h] of sizes) assert.ok(Math.abs(w - 595.28) < 0.05 && Math.abs(h - 841.89) < 0.05);
      assert.equal(pdfImageList(merged).filter((image) => image.type === 'image').length, 6);
      await page.waitForFunction(() => !document.querySelector('#download-button').disabled);

      await page.click('#print-button');
      await host.waitForCall('PrintPreviewWindow');
      const printed = join(dir, 'print.pdf');
      await page.pdf({ path: printed, preferCSSPageSize: true, printBackground: true });
      assert.equal(pdfPages(printed).pages, 6);
      assert.deepEqual(app.pageErrors, []);
    }),
  ));
