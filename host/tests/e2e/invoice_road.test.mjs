// The invoice road in the real program: a folder of invoices dropped on the window is listed,
// checked, sorted, reordered, trimmed, laid out, saved as one PDF, printed and exported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, requireFrontend, tempDir } from './harness.mjs';
import { SAMPLES_DIR, invoiceJpeg, invoicePdf, invoicePng, payload, samplesMissing } from './fixtures.mjs';
import { choose, pdfInfo, pdfPages, pdfText, rows, saveMergedPdf, saveWorkbook, waitForBatch, waitForPreview, writtenFile, SUMMARY } from './page.mjs';

const XLSX = requireFrontend('xlsx');
const A4 = [595.28, 841.89];

function near([w, h], [ew, eh]) {
  return Math.abs(w - ew) < 1 && Math.abs(h - eh) < 1;
}

function localDay() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function localDateName() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}年${two(d.getMonth() + 1)}月${two(d.getDate())}日`;
}

// The folder the user drops: listed one level deep, in byte order of the names.
function makeInvoiceFolder(root) {
  const dir = join(root, '发票 2024');
  mkdirSync(join(dir, 'old'), { recursive: true });
  const files = {
    'a-special.pdf': invoicePdf({ qr: payload({ type: '01', number: '12345678', amount: '100.00', date: '20240105' }) }),
    'b-ordinary.pdf': invoicePdf({ qr: payload({ type: '10', number: '87654321', amount: '1234.50', date: '20231201' }) }),
    'c-scan.png': invoicePng({ qr: '01,04,044031900113,11112222,50.5,20240301' }),
    'd-copy.pdf': invoicePdf({ qr: payload({ type: '01', number: '12345678', amount: '100.00', date: '20240105' }) }),
    'e-photo.jpg': invoiceJpeg({ qr: '01,32, ,24952000000029282138,166.84,20240311, ,6C1E' }),
    'f-blank.pdf': invoicePdf({ text: 'no code here' }),
    'notes.txt': Buffer.from('not an invoice'),
    'old/g.pdf': invoicePdf({ qr: payload({ number: '55555555', amount: '9.00', date: '20240101' }) }),
  };
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
  return dir;
}

const rowOf = (id) => `#queue .queue-item[data-file-id="${id}"]`;
const NAMES_SHOWN = `Array.from(document.querySelectorAll('#queue .queue-cell.name .file-name'), (c) => c.textContent).join()`;

test('a dropped folder goes through the queue to the saved PDF, the printout and the workbook', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const folder = makeInvoiceFolder(tmp.path);
  const printed = join(tmp.path, 'printed.pdf');
  const app = await launchApp({ args: ['--print-pdf', printed], configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());

  await app.drop([folder]);
  await waitForBatch(app, 6);
  assert.deepEqual(
    (await rows(app)).map((r) => [r.kind, ...r.cells, r.error]),
    [
      ['duplicate', 'a-special.pdf', '专票', '345678', '2024-01-05', '100.00元', '重复', ''],
      ['plain', 'b-ordinary.pdf', '普票', '654321', '2023-12-01', '1,234.50元', '正常', ''],
      ['plain', 'c-scan.png', '普票', '112222', '2024-03-01', '50.50元', '正常', ''],
      ['duplicate', 'd-copy.pdf', '专票', '345678', '2024-01-05', '100.00元', '重复', ''],
      ['plain', 'e-photo.jpg', '普票', '282138', '2024-03-11', '166.84元', '正常', ''],
      ['warn', 'f-blank.pdf', '--', '--', '--', '--', '未识别', ''],
    ],
  );
  assert.deepEqual(await app.evaluate(SUMMARY), {
    all: '6',
    duplicate: '2',
    unrecognized: '1',
    recognized: ['5', '1,651.84元'],
    normal: ['3', '1,451.84元'],
    special: ['2', '200.00元'],
    upload: '已上传6/6个文件',
  });
  await waitForPreview(app, 3);
  assert.ok(app.consoleLines().some((l) => l.includes('[二维码识别失败] f-blank.pdf')));
  const ids = Object.fromEntries((await rows(app)).map((r) => [r.cells[0], r.id]));
  const names = async () => (await rows(app)).map((r) => r.cells[0]);

  // Filter tabs show their share of the list.
  await app.click('.invoice-tab:nth-child(2)');
  assert.deepEqual(await names(), ['a-special.pdf', 'd-copy.pdf']);
  await app.click('.invoice-tab:nth-child(1)');

  // Sorting by type then date: non-duplicates first, ordinary before special, by date; the
  // unrecognised entry last.
  await choose(app, '.custom-select-trigger--sort', 'type-date');
  await app.waitFor(`${NAMES_SHOWN} === 'b-ordinary.pdf,c-scan.png,e-photo.jpg,a-special.pdf,d-copy.pdf,f-blank.pdf'`, { what: 'the sorted list' });

  // Dragging the first row onto the third puts it after that row. The rebuild it starts redraws
  // the rows when it ends: a click must not land in the middle of that, so it is waited for
  // (the first sheet then shows other pages).
  await waitForPreview(app, 3);
  const FIRST_SHEET = `(document.querySelector('#page-list .page-item img') || {}).src`;
  const sheetBefore = await app.evaluate(FIRST_SHEET);
  await app.drag(rowOf(ids['b-ordinary.pdf']), rowOf(ids['e-photo.jpg']));
  await app.waitFor(`${NAMES_SHOWN} === 'c-scan.png,e-photo.jpg,b-ordinary.pdf,a-special.pdf,d-copy.pdf,f-blank.pdf'`, { what: 'the dragged order' });
  await app.waitFor(`${FIRST_SHEET} !== ${JSON.stringify(sheetBefore)}`, { what: 'the rebuild after the drag' });

  // Removing one copy of the duplicate: the other is an ordinary entry again after the rebuild.
  await app.click(`${rowOf(ids['d-copy.pdf'])} .delete-btn`);
  await app.waitFor(`document.getElementById('duplicate-count').textContent === '0'`);
  await waitForPreview(app, 3);
  await app.waitFor(`Array.from(document.querySelectorAll('#queue .queue-cell.status'), (c) => c.textContent).join() === '正常,正常,正常,正常,未识别'`, { what: 'the statuses after the rebuild' });
  assert.deepEqual(await names(), ['c-scan.png', 'e-photo.jpg', 'b-ordinary.pdf', 'a-special.pdf', 'f-blank.pdf']);
  const summary = await app.evaluate(SUMMARY);
  assert.deepEqual([summary.all, summary.recognized, summary.normal, summary.special], [
    '5', ['4', '1,551.84元'], ['3', '1,451.84元'], ['1', '100.00元'],
  ]);

  // Four to a landscape sheet, and back to two to a portrait one.
  await choose(app, '.custom-select-trigger--layout', 'quad');
  assert.deepEqual((await waitForPreview(app, 2)).sheets, ['landscape', 'landscape']);
  await choose(app, '.custom-select-trigger--layout', 'dual');
  assert.deepEqual((await waitForPreview(app, 3)).sheets, ['portrait', 'portrait', 'portrait']);

  // The merged PDF through the save dialog: one A4 page per sheet.
  const savedPdf = join(tmp.path, 'out', '合并.pdf');
  mkdirSync(join(tmp.path, 'out'));
  const since = app.events.length;
  await app.answerDialog([savedPdf]);
  await app.click('#download-button');
  const dialog = await app.waitEvent((e) => e.event === 'dialog', { since });
  assert.equal(dialog.kind, 'save');
  assert.equal(dialog.title, '保存文件');
  assert.match(dialog.defaultName, /^Merivon-\d{4}-\d\d-\d\d\.pdf$/);
  assert.deepEqual(dialog.filter, { displayName: 'PDF 文件', pattern: '*.pdf' });
  await writtenFile(savedPdf);
  await app.waitFor(`document.querySelector('#download-button .btn-label').textContent === '下载PDF'`);
  const saved = pdfPages(savedPdf);
  assert.equal(saved.length, 3);
  for (const page of saved) {
    assert.ok(near(page.size, A4), `saved page size ${page.size}`);
    assert.equal(page.blank, false);
  }
  // The invoices stay vector: their printed numbers are text in the merged PDF, and the file is
  // about as large as what went in.
  const savedText = pdfText(savedPdf);
  for (const number of ['87654321', '12345678']) assert.ok(savedText.includes(`Invoice No ${number}`), number);
  assert.equal(savedText.split('Invoice No 12345678').length, 2, 'the removed copy is gone');
  const inputBytes = ['c-scan.png', 'e-photo.jpg', 'b-ordinary.pdf', 'a-special.pdf', 'f-blank.pdf']
    .reduce((sum, name) => sum + statSync(join(folder, name)).size, 0);
  assert.ok(statSync(savedPdf).size <= 1.2 * inputBytes + 50 * 1024, `${statSync(savedPdf).size} bytes for ${inputBytes}`);

  // Printing: the printout has exactly one A4 page per sheet, none blank.
  await app.click('#print-button');
  const done = await app.waitEvent('printed', { timeout: 60000 });
  assert.equal(done.ok, true);
  const printout = pdfPages(printed);
  assert.equal(printout.length, 3, `printed pages: ${JSON.stringify(printout)}`);
  for (const page of printout) {
    assert.ok(near(page.size, A4), `printed page size ${page.size}`);
    assert.equal(page.blank, false);
  }

  // The workbook through Ctrl+E: the queue's order and fields, the total in its name.
  const savedBook = join(tmp.path, 'out', 'list.xlsx');
  const sinceBook = app.events.length;
  await app.answerDialog([savedBook]);
  await app.click('.invoice-tab:nth-child(3)'); // the export ignores the filter tab
  // The name takes the local date when the dialog is asked for: the day before the key or the
  // day after the dialog, should midnight pass between them.
  const dayBefore = localDateName();
  await app.key('e', { ctrl: true });
  const bookDialog = await app.waitEvent((e) => e.event === 'dialog', { since: sinceBook });
  const dayAfter = localDateName();
  assert.ok(
    [dayBefore, dayAfter].some((day) => bookDialog.defaultName === `${day}_总额1,551.84元_发票统计.xlsx`),
    bookDialog.defaultName,
  );
  assert.deepEqual(bookDialog.filter, { displayName: 'Excel 文件', pattern: '*.xlsx' });
  await writtenFile(savedBook);
  const book = XLSX.read(readFileSync(savedBook), { cellNF: true, cellStyles: true });
  assert.deepEqual(book.SheetNames, ['发票统计', '汇总']);
  const sheet = book.Sheets['发票统计'];
  const table = XLSX.utils.sheet_to_json(sheet, { header: 1, defval: null });
  // Dates are dates (Excel's day numbers shown yyyy-mm-dd), amounts numbers shown with two
  // decimals; the rows in print order, numbered as on the sheets, then the totals.
  const day = (text) => (Date.parse(`${text}T00:00:00Z`) - Date.UTC(1899, 11, 30)) / 86400000;
  const _ = null;
  // "历史": each was saved in the merged PDF, then printed (the ledger's latest event).
  const printedOn = `已于 ${localDay()} 打印`;
  assert.deepEqual(table, [
    ['备注', '文件名', '发票类型', '发票代码', '发票号码', '金额', '开票日期', '校验码',
      '销售方名称', '销售方纳税人识别号', '购买方名称', '购买方纳税人识别号', '不含税金额', '税额', '文件格式',
      '价税合计', '价税合计来源', '行程', '序号', '历史'],
    [_, 'c-scan.png', '增值税普通发票', '044031900113', '11112222', 50.5, day('2024-03-01'), _, _, _, _, _, _, _, '图片', _, _, _, '1', printedOn],
    // A 数电 code carries the total with tax.
    [_, 'e-photo.jpg', '数电发票(普通发票)', _, '24952000000029282138', 166.84, day('2024-03-11'), _, _, _, _, _, _, _, '图片', 166.84, '二维码', _, '2', printedOn],
    [_, 'b-ordinary.pdf', '增值税电子普通发票', '044031900111', '87654321', 1234.5, day('2023-12-01'), '12345678901234567890', _, _, _, _, _, _, 'PDF', _, _, _, '3', printedOn],
    [_, 'a-special.pdf', '增值税专用发票', '044031900111', '12345678', 100, day('2024-01-05'), '12345678901234567890', _, _, _, _, _, _, 'PDF', _, _, _, '4', printedOn],
    [_, 'f-blank.pdf', _, _, _, _, _, _, _, _, _, _, _, _, 'PDF', _, _, _, '5', printedOn],
    ['合计', '共 5 张', _, _, _, 1551.84, _, _, _, _, _, _, 0, 0, _, 166.84, _, _, _, _],
  ]);
  assert.equal(sheet.F2.z, '#,##0.00');
  assert.equal(sheet.G2.z, 'yyyy-mm-dd');
  assert.equal(sheet['!autofilter'].ref, 'A1:T6');
  assert.ok(sheet['!cols'][8].width > sheet['!cols'][0].width, 'widths follow the content');
  assert.deepEqual(XLSX.utils.sheet_to_json(book.Sheets['汇总'], { header: 1, defval: null }), [
    ['票种', '张数', '金额', '价税合计'],
    ['普票', 3, 1451.84, 1451.84],
    ['专票', 1, 100, 100],
    ['未识别', 1, 0, 0],
    ['合计', 5, 1551.84, 1551.84],
  ]);
  assert.deepEqual((await app.notices()).filter((n) => n.cls.includes('is-error')), []);

  // Clearing empties the queue and the preview.
  await app.click('#clear-button');
  await app.waitFor(`document.getElementById('file-count').textContent === '0' && document.getElementById('page-count').textContent === '共 0 页'`);
  assert.equal(await app.evaluate(`document.getElementById('upload-sub').textContent`), '或点击选择本地文件（支持多选）');
  const { code } = await app.close();
  assert.equal(code, 0);
});

function readManifest() {
  const [head, ...lines] = readFileSync(join(SAMPLES_DIR, 'MANIFEST.tsv'), 'utf8').trimEnd().split('\n');
  const columns = head.split('\t');
  return lines.map((line) => Object.fromEntries(columns.map((c, i) => [c, line.split('\t')[i] ?? ''])));
}

test('the real sample invoices, dropped as their folder, are listed, saved and printed', { timeout: 420000 }, async (t) => {
  if (samplesMissing(t, [join(SAMPLES_DIR, 'MANIFEST.tsv')])) return;
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const printed = join(tmp.path, 'printed.pdf');
  const app = await launchApp({ args: ['--print-pdf', printed], configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  const manifest = readManifest().sort((a, b) => (Buffer.from(a.file) < Buffer.from(b.file) ? -1 : 1));

  // Read from where they lie: the folder itself is dropped (its MANIFEST and README are skipped).
  await app.drop([SAMPLES_DIR]);
  await waitForBatch(app, manifest.length, { timeout: 360000 });
  const shown = await rows(app);
  assert.deepEqual(shown.map((r) => r.cells[0]), manifest.map((m) => m.file));
  for (const [index, row] of manifest.entries()) {
    const [, type, tail, date, amount, status] = shown[index].cells;
    const fields = row.qr_payload_page1.split(',').map((f) => f.trim());
    // Codes beyond the top-left corner are found too; every sample payload is a plausible one.
    const invoicePayload = fields.length >= 6 && fields[3] !== '';
    if (row.file === 'corrupt_garbage.pdf') {
      assert.equal(status, '未识别', row.file);
      assert.match(shown[index].error, /^预览失败：.+/, row.file);
    } else if (invoicePayload) {
      assert.equal(tail, fields[3].slice(-6), row.file);
      assert.equal(date, `${fields[5].slice(0, 4)}-${fields[5].slice(4, 6)}-${fields[5].slice(6, 8)}`, row.file);
      // A classic invoice's 价税合计 from its text may follow the code's amount.
      const [coded, withTax] = amount.split('价税合计');
      assert.equal(coded, `${Number(fields[4]).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}元`, row.file);
      if (withTax !== undefined) assert.ok(Number(withTax) > Number(fields[4]), row.file);
      const tickets = { 51: '火车票', 61: '机票' };
      assert.equal(type, tickets[fields[1]] ?? (['01', '03', '08', '31'].includes(fields[1]) ? '专票' : '普票'), row.file);
      assert.equal(status, '正常', row.file);
    } else if (row.qr_payload_page1.startsWith('https://bcfp.shenzhen.chinatax.gov.cn/verify/scan')) {
      // Blockchain invoices: number and amount (in fen) from the verify URL's query; no type.
      const query = new URL(row.qr_payload_page1).searchParams;
      if (query.has('bill_num') && /^\d+$/.test(query.get('total_amount') ?? '')) {
        const amountText = (Number(query.get('total_amount')) / 100).toLocaleString('en-US', { minimumFractionDigits: 2 });
        assert.deepEqual([type, tail, date, amount, status], ['--', query.get('bill_num').slice(-6), '--', `${amountText}元`, '正常'], row.file);
      } else {
        assert.equal(status, '未识别', row.file);
      }
    } else if (row.qr_payload_page1.startsWith('http')) {
      assert.equal(status, '未识别', row.file);
    }
  }
  assert.ok(app.consoleLines().some((l) => l.includes('[预览生成失败] corrupt_garbage.pdf')));
  // The preview fills in as the files are read: the merged PDF waits for the settled document,
  // which the preview then shows, sheet for sheet.
  await app.waitFor(`document.getElementById('page-count').textContent !== '共 0 页'`, { timeout: 240000 });
  const savedPdf = join(tmp.path, 'samples.pdf');
  await saveMergedPdf(app, savedPdf, { timeout: 180000 });
  const sheets = pdfInfo(savedPdf).pages;
  await waitForPreview(app, sheets);
  // Every number printed as text on a PDF invoice can be found in the merged PDF.
  const mergedText = pdfText(savedPdf).replace(/\s+/g, '');
  for (const row of manifest) {
    if (!row.file.endsWith('.pdf') || row.file === 'corrupt_garbage.pdf') continue;
    const number = row.qr_payload_page1.split(',')[3]?.trim();
    const own = pdfText(join(SAMPLES_DIR, row.file)).replace(/\s+/g, '');
    if (number && own.includes(number)) assert.ok(mergedText.includes(number), `${row.file}: ${number}`);
  }

  await app.click('#print-button');
  assert.equal((await app.waitEvent('printed', { timeout: 180000 })).ok, true);
  const printout = pdfPages(printed);
  assert.equal(printout.length, sheets);
  assert.deepEqual(printout.filter((p) => p.blank), []);

  // The workbook names each type by its code: 数电 ordinary invoices (32) are no toll invoices.
  const savedBook = join(tmp.path, 'samples.xlsx');
  await saveWorkbook(app, savedBook);
  const book = XLSX.read(readFileSync(savedBook));
  const typeOf = Object.fromEntries(
    XLSX.utils.sheet_to_json(book.Sheets['发票统计'], { header: 1, defval: '' }).slice(1).map((r) => [r[1], r[2]]),
  );
  assert.equal(typeOf['sd_normal_tiny_qr_image.pdf'], '数电发票(普通发票)');
  assert.equal(typeOf['sd_special_lodging_2026.pdf'], '数电发票(增值税专用发票)');
  assert.equal(typeOf['vat_e_2018_didi.pdf'], '增值税电子普通发票');
  // Seller and buyer where the text layer gives them without doubt, else nothing.
  const partiesOf = Object.fromEntries(
    XLSX.utils.sheet_to_json(book.Sheets['发票统计'], { header: 1, defval: '' }).slice(1).map((r) => [r[1], r.slice(8, 12)]),
  );
  assert.deepEqual(partiesOf['vat_e_2018_didi.pdf'], ['滴滴出行科技有限公司', '911201163409833307', '聚光科技（杭州）股份有限公司', '91330000734500338C']);
  assert.deepEqual(partiesOf['rotated_air_eticket_sample.pdf'], ['', '', '', '']);
  assert.deepEqual((await app.notices()).filter((n) => n.cls.includes('is-error')), []);
});
