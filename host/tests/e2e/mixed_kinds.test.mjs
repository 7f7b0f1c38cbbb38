// A mixed drop laid out by kind in the real program: 数电 invoices two to a sheet, railway
// tickets four to a sheet with dashed cut lines, an A4 form alone, a summary sheet first; the
// preview, the printout and the merged PDF are the same pages, the numbers on the sheets the
// rows of the summary sheet and of the workbook.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, requireFrontend, tempDir } from './harness.mjs';
import { invoicePdf, payload } from './fixtures.mjs';
import { PREVIEW, pdfPages, pdfStreams, pdfText, rows, saveMergedPdf, saveWorkbook, waitForBatch, waitForPreview } from './page.mjs';

const XLSX = requireFrontend('xlsx');
const MM = 72 / 25.4;
const A4 = [595.28, 841.89];

function near([w, h], [ew, eh]) {
  return Math.abs(w - ew) < 1 && Math.abs(h - eh) < 1;
}

function sdQr(number, amount, date) {
  return `01,32,,${number},${amount},${date},,ABCD`;
}

test('a mixed drop by kind: summary, invoices two, tickets four with cut lines, the form alone', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const dir = join(tmp.path, 'in');
  mkdirSync(dir);
  const files = {
    'a-sd.pdf': invoicePdf({ qr: sdQr('24112000000000000001', '100.00', '20240301') }),
    // A railway e-ticket: no code the program reads, 210 × 99 mm, so a ticket by its size.
    'b-ticket.pdf': invoicePdf({ text: 'Railway e-ticket G1234', width: 210 * MM, height: 99 * MM }),
    'c-form.pdf': invoicePdf({ text: 'Expense form', width: A4[0], height: A4[1] }),
    'd-sd.pdf': invoicePdf({ qr: sdQr('24112000000000000002', '23.45', '20240302') }),
    'e-ticket.pdf': invoicePdf({ text: 'Railway e-ticket D5678', width: 210 * MM, height: 99 * MM }),
  };
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
  const printed = join(tmp.path, 'printed.pdf');
  const app = await launchApp({ args: ['--print-pdf', printed], configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());

  await app.drop([dir]);
  await waitForBatch(app, 5);
  await waitForPreview(app, 3);
  const queue = (await rows(app)).map((r) => r.cells[0]);
  for (const id of ['#switch-by-kind', '#switch-cut-lines', '#switch-numbering', '#switch-summary']) await app.click(id);
  // Summary, the two invoices, the two tickets on one landscape sheet, the form.
  const preview = await waitForPreview(app, 4);

  // The kinds in the order of their first entry in the queue.
  const kindOf = (name) => (name.includes('sd') ? 'invoice' : name.includes('ticket') ? 'ticket' : 'page');
  const kinds = [...new Set(queue.map(kindOf))];
  const order = kinds.flatMap((kind) => queue.filter((name) => kindOf(name) === kind));
  const sheetOf = { invoice: ['portrait', A4], ticket: ['landscape', [A4[1], A4[0]]], page: ['portrait', A4] };
  assert.deepEqual(preview.sheets, ['portrait', ...kinds.map((kind) => sheetOf[kind][0])]);

  const savedPdf = join(tmp.path, 'merged.pdf');
  await saveMergedPdf(app, savedPdf);
  const pages = pdfPages(savedPdf);
  assert.equal(pages.length, 4);
  assert.ok(near(pages[0].size, A4));
  kinds.forEach((kind, i) => assert.ok(near(pages[i + 1].size, sheetOf[kind][1]), `${kind}: ${pages[i + 1].size}`));
  // Cut lines: dashed paths, on the invoices' sheet one across, on the tickets' sheet a cross.
  const dashed = pdfStreams(savedPdf).filter((text) => /\[3 2\] 0 d/.test(text));
  assert.equal(dashed.length, 2, 'two sheets with cut lines');
  assert.deepEqual(dashed.map((text) => (text.split('[] 0 d')[0].match(/ l S/g) || []).length).sort(), [1, 2]);

  // The summary sheet as text: every invoice in print order with its number, the total.
  const text = pdfText(savedPdf);
  const summary = text.split('\f')[0];
  assert.ok(summary.includes('发票汇总表'));
  assert.ok(summary.includes('24112000000000000001') && summary.includes('24112000000000000002'));
  assert.ok(summary.includes('123.45'), summary);
  assert.ok(summary.includes('人民币壹佰贰拾叁元肆角伍分'), summary);
  assert.ok(summary.includes('附单据 5 张'));
  assert.ok(summary.includes('（其中 3 张无金额，未计入）'), summary);

  // The printout is the same pages.
  await app.click('#print-button');
  assert.equal((await app.waitEvent('printed', { timeout: 120000 })).ok, true);
  const printout = pdfPages(printed);
  assert.equal(printout.length, pages.length);
  printout.forEach((page, i) => assert.ok(near(page.size, pages[i].size), `printed ${i}: ${page.size}`));
  assert.equal(await app.evaluate(`document.getElementById('page-count').textContent`), '共 4 页');

  // The workbook in print order, each row numbered as on the sheets and the summary sheet.
  const savedBook = join(tmp.path, 'list.xlsx');
  await saveWorkbook(app, savedBook);
  const table = XLSX.utils.sheet_to_json(XLSX.read(readFileSync(savedBook)).Sheets['发票统计'], { header: 1, defval: null });
  assert.deepEqual(
    table.slice(1, 6).map((row) => [row[1], row[18]]),
    order.map((name, i) => [name, String(i + 1)]),
  );
  assert.equal((await app.close()).code, 0);
});
