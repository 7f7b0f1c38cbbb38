// OFD invoices in the real program: dropped beside a PDF they are listed, recognised from their
// codes, laid out and saved in the merged PDF with their text searchable; a damaged OFD is a
// row of its own and touches nothing else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempDir } from './harness.mjs';
import { OFD_SAMPLES_DIR, invoicePdf, payload, samplesMissing } from './fixtures.mjs';
import { pdfPages, pdfText, rows, saveMergedPdf, waitForBatch, waitForPreview, SUMMARY } from './page.mjs';

const OFD_DIR = OFD_SAMPLES_DIR;

test('OFD invoices go through the queue to the merged PDF like PDF invoices', { timeout: 300000 }, async (t) => {
  if (samplesMissing(t, [join(OFD_DIR, 'converter-1.ofd')])) return;
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const dir = join(tmp.path, 'ofd');
  mkdirSync(dir);
  copyFileSync(join(OFD_DIR, 'converter-1.ofd'), join(dir, 'a-classic.ofd'));
  copyFileSync(join(OFD_DIR, 'converter-20240531141733.ofd'), join(dir, 'b-sd-special.OFD'));
  writeFileSync(join(dir, 'c-damaged.ofd'), Buffer.concat([Buffer.from('PK\x03\x04'), Buffer.alloc(64, 7)]));
  writeFileSync(join(dir, 'd-invoice.pdf'), invoicePdf({ qr: payload({ number: '10000001', amount: '10.00', date: '20240102' }) }));

  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  await app.drop([dir]);
  await waitForBatch(app, 4);
  const listed = await rows(app);
  assert.deepEqual(listed.map((r) => r.cells), [
    // A classic invoice's code carries the amount without tax; its embedded data the total.
    ['a-classic.ofd', '普票', '089647', '2020-07-23', '510.68元价税合计 526.00', '正常'],
    ['b-sd-special.OFD', '专票', '542163', '2024-05-28', '4,449.00元', '正常'],
    ['c-damaged.ofd', '--', '--', '--', '--', '未识别'],
    ['d-invoice.pdf', '普票', '000001', '2024-01-02', '10.00元', '正常'],
  ]);
  assert.equal(listed[2].error, '预览失败：OFD文件已损坏或格式不受支持');
  const summary = await app.evaluate(SUMMARY);
  assert.deepEqual([summary.recognized, summary.special, summary.unrecognized], [['3', '4,969.68元'], ['1', '4,449.00元'], '1']);
  await waitForPreview(app, 2);

  const savedPdf = join(tmp.path, 'out', 'merged.pdf');
  mkdirSync(join(tmp.path, 'out'));
  await saveMergedPdf(app, savedPdf);
  assert.equal(pdfPages(savedPdf).length, 2);
  const text = pdfText(savedPdf);
  for (const want of ['83089647', '2020年07月23日', '24112000000048542163', 'Invoice No 10000001']) {
    assert.ok(text.includes(want), `${want} in the merged PDF`);
  }
  assert.equal((await app.close()).code, 0);
});
