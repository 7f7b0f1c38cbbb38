// The tax platform's download in the real program: one ZIP holding invoices as PDF, OFD and XML
// (one more bundle inside it) is listed as one entry per invoice, printed once per invoice,
// with seller and buyer in the list and the workbook; a damaged ZIP is one row of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, requireFrontend, tempDir } from './harness.mjs';
import { OFD_SAMPLES_DIR, SAMPLES_DIR, einvoiceXml, invoiceOfd, invoicePdf, payload, samplesMissing, zipOf } from './fixtures.mjs';
import { pdfPages, pdfText, rows, saveMergedPdf, saveWorkbook, waitForPreview, SUMMARY } from './page.mjs';

const XLSX = requireFrontend('xlsx');
const OFD_DIR = OFD_SAMPLES_DIR;

// Fully digital invoices: the QR carries no code and the total with tax.
const sdQr = (number, amount, date) => payload({ type: '31', code: '', number, amount, date, check: '', tail: 'B2B6' });
const SELLER = { name: '北京某某科技有限公司', taxId: '91110108690017781B' };
const BUYER = { name: '海南某某贸易有限公司', taxId: '91460300MAA92DJN95' };

async function waitForRows(app, count) {
  await app.waitFor(
    `document.querySelectorAll('#queue .queue-item').length === ${count} && ` +
      `!document.getElementById('upload-sub').classList.contains('busy') && ` +
      `Array.from(document.querySelectorAll('#queue .queue-cell.status')).every((c) => c.textContent.trim() !== '处理中')`,
    { timeout: 120000, what: `${count} rows processed` },
  );
}

test('a download bundle lists one entry per invoice and prints each once', { timeout: 300000 }, async (t) => {
  const ofdSample = join(OFD_DIR, 'converter-20240531141733.ofd');
  if (samplesMissing(t, [ofdSample, join(SAMPLES_DIR, 'sd_special_lodging_2026.pdf')])) return;
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const a = '24112000000048542163'; // the OFD sample's invoice
  const b = '24112000000000000002';
  const c = '24112000000000000003';
  const d = '24112000000000000004';
  const inner = zipOf([
    ['pdf/C.pdf', invoicePdf({ qr: sdQr(c, '30.00', '20240303') })],
    ['ofd/C.ofd', invoiceOfd({ qr: sdQr(c, '30.00', '20240303'), number: c })],
    ['xml/C.xml', einvoiceXml({ number: c, amount: '30.00', date: '2024-03-03', special: true, seller: SELLER })],
  ]);
  const bundle = zipOf([
    ['pdf/A.pdf', invoicePdf({ qr: sdQr(a, '4449.00', '20240528') })],
    ['pdf/B.pdf', invoicePdf({ qr: sdQr(b, '10.00', '20240202') })],
    ['ofd/A.ofd', readFileSync(ofdSample)],
    ['ofd/B.ofd', invoiceOfd({ qr: sdQr(b, '10.00', '20240202'), number: b })],
    ['xml/A.xml', einvoiceXml({ number: a, amount: '4449.00', date: '2024-05-28', special: true, seller: SELLER, buyer: BUYER, withoutTax: '4197.17', tax: '251.83' })],
    // The XML of B states another amount than B's code.
    ['xml/B.xml', einvoiceXml({ number: b, amount: '20.00', date: '2024-02-02', special: true, seller: SELLER })],
    ['xml/D.xml', einvoiceXml({ number: d, amount: '40.00', date: '2024-04-04', seller: SELLER })],
    ['inner.zip', inner],
    ['readme.txt', 'not an invoice'],
  ]);
  const dir = join(tmp.path, 'in');
  mkdirSync(dir);
  writeFileSync(join(dir, 'a-bundle.zip'), bundle);
  copyFileSync(join(SAMPLES_DIR, 'sd_special_lodging_2026.pdf'), join(dir, 'b-lodging.pdf'));

  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  await app.drop([dir]);
  await waitForRows(app, 5);
  const listed = await rows(app);
  assert.deepEqual(
    listed.map((r) => [...r.cells, r.formats, r.seller, r.error, r.mismatch]),
    [
      ['a-bundle.zip/pdf/A.pdf', '专票', '542163', '2024-05-28', '4,449.00元', '正常', 'PDF · OFD · XML', SELLER.name, '', ''],
      ['a-bundle.zip/pdf/B.pdf', '专票', '000002', '2024-02-02', '10.00元', '正常', 'PDF · OFD · XML', SELLER.name, '', '数据与二维码不一致：金额'],
      ['a-bundle.zip/xml/D.xml', '普票', '000004', '2024-04-04', '40.00元', '正常', 'XML', SELLER.name, '无版式文件，不参与打印', ''],
      ['a-bundle.zip/inner.zip/pdf/C.pdf', '专票', '000003', '2024-03-03', '30.00元', '正常', 'PDF · OFD · XML', SELLER.name, '', ''],
      // A PDF on its own: the parties from its text layer.
      ['b-lodging.pdf', '专票', '762786', '2026-06-10', '268.00元', '正常', 'PDF', '广德月满庭酒店（个体工商户）', '', ''],
    ],
  );
  const notices = await app.notices();
  assert.ok(notices.some((n) => n.text.includes('压缩包中有 1 个文件不是发票格式，已跳过')), JSON.stringify(notices));
  const summary = await app.evaluate(SUMMARY);
  assert.deepEqual([summary.all, summary.duplicate, summary.recognized], ['5', '0', ['5', '4,797.00元']]);

  // Four invoices with pages, each once: two sheets.
  await waitForPreview(app, 2);
  const savedPdf = join(tmp.path, 'out', 'merged.pdf');
  mkdirSync(join(tmp.path, 'out'));
  await saveMergedPdf(app, savedPdf);
  assert.equal(pdfPages(savedPdf).length, 2);
  const text = pdfText(savedPdf);
  for (const number of [a, b, c]) {
    assert.equal(text.split(`Invoice No ${number}`).length - 1, 1, `${number} printed once`);
  }

  const savedBook = join(tmp.path, 'out', 'list.xlsx');
  await saveWorkbook(app, savedBook);
  const table = XLSX.utils.sheet_to_json(XLSX.read(readFileSync(savedBook)).Sheets['发票统计'], { header: 1, defval: null });
  assert.deepEqual(table[0].slice(8, 15), ['销售方名称', '销售方纳税人识别号', '购买方名称', '购买方纳税人识别号', '不含税金额', '税额', '文件格式']);
  assert.equal(table[0][18], '序号');
  // In print order, the XML that is not printed after the printed ones.
  const byName = Object.fromEntries(table.slice(1).map((row) => [row[1], row]));
  assert.deepEqual(table.slice(1, 6).map((row) => row[18]), ['1', '2', '3', '4', null]);
  assert.equal(table[5][1], 'a-bundle.zip/xml/D.xml');
  assert.deepEqual(byName['a-bundle.zip/pdf/A.pdf'].slice(8, 15), [SELLER.name, SELLER.taxId, BUYER.name, BUYER.taxId, 4197.17, 251.83, 'PDF/OFD/XML']);
  assert.deepEqual(byName['a-bundle.zip/xml/D.xml'].slice(8, 9).concat(byName['a-bundle.zip/xml/D.xml'].slice(14, 15)), [SELLER.name, 'XML']);
  assert.deepEqual(byName['b-lodging.pdf'].slice(8, 12), ['广德月满庭酒店（个体工商户）', '92341882MAK1CDJB6X', '上海松鼠创科技术有限责任公司', '91310114MAEF222A74']);
  assert.equal((await app.close()).code, 0);
});

test('a damaged ZIP is one row and nothing else is lost', { timeout: 120000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const dir = join(tmp.path, 'in');
  mkdirSync(dir);
  const good = zipOf([['x.pdf', invoicePdf({ qr: sdQr('24112000000000000009', '9.00', '20240909') })]]);
  writeFileSync(join(dir, 'a-damaged.zip'), good.subarray(0, good.length - 30));
  writeFileSync(join(dir, 'b-invoice.pdf'), invoicePdf({ qr: payload({ number: '10000001', amount: '10.00', date: '20240102' }) }));

  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  await app.drop([dir]);
  await waitForRows(app, 2);
  const listed = await rows(app);
  assert.deepEqual(
    listed.map((r) => [...r.cells, r.error]),
    [
      ['a-damaged.zip', '--', '--', '--', '--', '未识别', '预览失败：压缩包已损坏'],
      ['b-invoice.pdf', '普票', '000001', '2024-01-02', '10.00元', '正常', ''],
    ],
  );
  await waitForPreview(app, 1);
  assert.equal((await app.close()).code, 0);
});
