// Intake through the built page (bundle, PDF.js worker, cmaps in the page tree) with the
// fake host: a drop becomes queue rows, recognised fields and composed sheets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { TEST_TIMEOUT, withApp } from './harness.mjs';
import { makePdf, makeSealedPdf, record, sampleRecord, samplesPresent } from './invoice-fixtures.mjs';

const PAYLOAD = '01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,';
const SECOND = '01,31,,26342000001798762786,268.00,20260610,,3AB4';
// Where sheet images are written for a person to look at (SHEETS_DIR=/tmp/sheets npm test).
const SHEETS_DIR = process.env.SHEETS_DIR || '';

function rows(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll('#queue .queue-item')).map((row) =>
      Array.from(row.querySelectorAll('.queue-cell')).slice(0, 6).map((cell) => cell.textContent),
    ),
  );
}

test('a drop of invoices fills the queue and the merged preview', { timeout: TEST_TIMEOUT * 5 }, () =>
  withApp({}, async ({ page, host, pageErrors, consoleMessages }) => {
    const requests = [];
    const missing = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('response', (response) => {
      if (response.status() >= 400) missing.push(response.url());
    });
    const records = [
      record('a4-invoice.pdf', makePdf([{ width: 595.28, height: 841.89, qr: PAYLOAD, qrAt: [24, 24], text: 'Invoice A4' }])),
      record('<b>x</b>&y.pdf', makePdf([{ width: 609, height: 394, qr: SECOND, qrAt: [30, 30] }])),
      record('sealed.pdf', makeSealedPdf()),
      record('notes.txt', Buffer.from('not an invoice'), 'text/plain'),
    ];
    if (samplesPresent()) records.push(sampleRecord('vat_e_2p_with_list.pdf'));
    host.answer('LoadInvoiceFiles', () => records);
    const errorsBefore = consoleMessages.filter((m) => m.type === 'error').length;
    await host.drop(['/invoices']);
    const accepted = records.length - 1;
    await page.waitForFunction((n) => document.getElementById('upload-sub').textContent === `已上传${n}/${n}个文件`, accepted);
    await page.waitForFunction(() => document.getElementById('page-count').textContent !== '共 0 页');

    assert.deepEqual(host.callsOf('LoadInvoiceFiles'), [[['/invoices']]]);
    const got = await rows(page);
    assert.deepEqual(got[0], ['a4-invoice.pdf', '普票', '466354', '2020-12-11', '66.37元', '正常']);
    assert.deepEqual(got[1], ['<b>x</b>&y.pdf', '专票', '762786', '2026-06-10', '268.00元', '正常']);
    assert.deepEqual(got[2], ['sealed.pdf', '--', '--', '--', '--', '未识别']);
    if (samplesPresent()) assert.deepEqual(got[3], ['vat_e_2p_with_list.pdf', '普票', '396125', '2023-04-04', '472.49元', '正常']);
    assert.equal(await page.locator('#queue b').count(), 0);
    assert.deepEqual(
      await page.evaluate(() => ['file-count', 'recognized-count', 'recognized-amount', 'unrecognized-count'].map((id) => document.getElementById(id).textContent)),
      [String(accepted), String(accepted - 1), samplesPresent() ? '806.86元' : '334.37元', '1'],
    );
    // dual: pages 1 + 1 + 1 (+ 2) make two (three) sheets
    const sheetCount = samplesPresent() ? 3 : 2;
    assert.equal(await page.locator('#page-count').textContent(), `共 ${sheetCount} 页`);
    if (samplesPresent()) {
      assert.ok(requests.some((url) => /\/pdfjs\/cmaps\/.+\.bcmap$/.test(url)), 'packed cmaps are read from the page tree');
    }
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(missing, []);
    assert.deepEqual(consoleMessages.filter((m) => m.type === 'error').slice(errorsBefore), []);

    if (SHEETS_DIR) {
      mkdirSync(SHEETS_DIR, { recursive: true });
      for (const mode of ['dual', 'quad']) {
        await page.evaluate((value) => {
          const select = document.getElementById('layout-select');
          select.value = value;
          select.dispatchEvent(new Event('change', { bubbles: true }));
        }, mode);
        await page.waitForFunction((m) => document.querySelector('#page-list .a4-paper')?.classList.contains('landscape') === (m === 'quad'), mode);
        const images = await page.evaluate(async () => {
          const out = [];
          for (const image of document.querySelectorAll('#page-list img')) {
            const bytes = new Uint8Array(await (await fetch(image.src)).arrayBuffer());
            let binary = '';
            for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            out.push(btoa(binary));
          }
          return out;
        });
        images.forEach((data, i) => writeFileSync(`${SHEETS_DIR}/${mode}-${i + 1}.png`, Buffer.from(data, 'base64')));
      }
    }
  }));

test('a file picked in the dialog that the host cannot read is reported as a notice', { timeout: TEST_TIMEOUT }, () =>
  withApp({}, async ({ page, host }) => {
    host.answer('OpenInvoiceFiles', () => {
      throw '读取文件失败: open /x/a.pdf: permission denied';
    });
    await page.click('#upload-dropzone');
    await page.waitForFunction(() => document.getElementById('global-notice-host').textContent.includes('读取文件失败'));
    assert.match(await page.locator('#global-notice-host').textContent(), /读取文件失败: open \/x\/a\.pdf: permission denied/);
    assert.equal(await page.locator('#queue .queue-item').count(), 0);
  }));
