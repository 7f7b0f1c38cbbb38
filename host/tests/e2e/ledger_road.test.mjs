// The ledger in the real program: invoices that were printed and saved are known again after a
// restart when the same invoices come back under other names (as the tax platform names every
// download anew): every row says so, "已处理" counts them, the history window finds them, and
// two marked as reimbursed show it in the workbook's "历史" column.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, requireFrontend, tempDir } from './harness.mjs';
import { invoicePdf, payload } from './fixtures.mjs';
import { saveMergedPdf, waitForBatch, waitForPreview, writtenFile } from './page.mjs';

const XLSX = requireFrontend('xlsx');

function today() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

const INVOICES = {
  classic: invoicePdf({ qr: payload({ type: '10', code: '044031900111', number: '70000001', amount: '120.00', date: '20261101' }) }),
  digital: invoicePdf({ qr: '01,32,,26442000000011112222,88.50,20261102,,ABCD,' }),
  // No code at all: known by its bytes.
  blank: invoicePdf({ text: 'a receipt without a code' }),
};

function writeDownloads(dir, stamp) {
  mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(INVOICES)) {
    writeFileSync(join(dir, `dzfp_${name}_某某公司_${stamp}.pdf`), bytes);
  }
}

const MARKS = `Array.from(document.querySelectorAll('#queue .queue-item'), (row) => {
  const line = row.querySelector('.ledger-line');
  return [row.querySelector('.file-name').textContent.trim(), line ? line.textContent.trim() : '', line ? line.title : ''];
})`;
const COUNTS = `[document.getElementById('processed-count').textContent, document.getElementById('processed-summary-count').textContent]`;

test('printed and saved invoices are known again, renamed, after a restart', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const configHome = join(tmp.path, 'config');
  const printed = join(tmp.path, 'printed.pdf');
  const day = today();

  // November: downloaded, printed and saved as one PDF.
  const first = await launchApp({ args: ['--print-pdf', printed], configHome });
  t.after(() => first.kill());
  writeDownloads(join(tmp.path, 'nov'), '20261103101010');
  await first.drop([join(tmp.path, 'nov')]);
  await waitForBatch(first, 3);
  await waitForPreview(first, 2);
  assert.deepEqual(await first.evaluate(COUNTS), ['0', '0'], 'a drop alone writes nothing');
  await first.click('#print-button');
  assert.equal((await first.waitEvent('printed', { timeout: 60000 })).ok, true);
  await first.waitFor(`${MARKS}.every(([, line]) => line === '已于 ${day} 打印')`, { what: 'the printed marks' });
  mkdirSync(join(tmp.path, 'out'));
  await saveMergedPdf(first, join(tmp.path, 'out', '十一月.pdf'));
  await first.waitFor(`${MARKS}.every(([, line]) => line === '已于 ${day} 存入PDF')`, { what: 'the saved marks' });
  const [, , title] = (await first.evaluate(MARKS))[0];
  assert.equal(title, `已于 ${day} 存入PDF（十一月.pdf）\n已于 ${day} 打印（打印机 printed.pdf，2 张）`);
  assert.equal((await first.close()).code, 0);

  const ledgerFile = join(configHome, 'tovrel_auth', 'ledger.sqlite');
  assert.equal(statSync(ledgerFile).mode & 0o777, 0o600);

  // December: the same invoices downloaded again under new names.
  const second = await launchApp({ configHome });
  t.after(() => second.kill());
  writeDownloads(join(tmp.path, 'dec'), '20261201090909');
  await second.drop([join(tmp.path, 'dec')]);
  await waitForBatch(second, 3);
  await second.waitFor(`${MARKS}.every(([, line]) => line === '已于 ${day} 存入PDF')`, { what: 'the renamed invoices marked' });
  assert.deepEqual(await second.evaluate(COUNTS), ['3', '3']);
  await second.click('.invoice-tab:nth-child(4)');
  assert.equal(await second.evaluate(`document.querySelectorAll('#queue .queue-item').length`), 3);
  await second.click('.invoice-tab:nth-child(1)');

  // The history window finds them, by number and by amount.
  await second.click('#history-button');
  const HISTORY = `Array.from(document.querySelectorAll('#history-list .history-row'), (row) => Array.from(row.querySelectorAll('td'), (c) => c.textContent.trim()).slice(1))`;
  await second.waitFor(`${HISTORY}.length === 3`, { what: 'the history list' });
  assert.match(await second.evaluate(`document.getElementById('history-info').textContent`), /历史记录共 3 张发票 · 数据库：.*ledger\.sqlite/);
  await second.evaluate(`document.getElementById('history-number').value = '1111'`);
  await second.click('#history-search-btn');
  await second.waitFor(`${HISTORY}.length === 1`, { what: 'the search by number' });
  assert.deepEqual((await second.evaluate(HISTORY))[0].slice(0, 4), ['26442000000011112222', '2026-11-02', '88.50元', '--']);
  await second.evaluate(`document.getElementById('history-number').value = ''; document.getElementById('history-min-amount').value = '100'`);
  await second.click('#history-search-btn');
  await second.waitFor(`${HISTORY}.length === 1 && ${HISTORY}[0][0] === '70000001'`, { what: 'the search by amount' });

  // Two marked as reimbursed, with a note.
  await second.evaluate(`document.getElementById('history-min-amount').value = ''`);
  await second.click('#history-search-btn');
  await second.waitFor(`${HISTORY}.length === 3`, { what: 'the whole list again' });
  const numbers = (await second.evaluate(HISTORY)).map((row) => row[0]);
  const picks = ['70000001', '26442000000011112222'].map((n) => numbers.indexOf(n));
  for (const index of picks) await second.click(`#history-list .history-row:nth-child(${index + 1}) .history-pick`);
  await second.evaluate(`document.getElementById('history-note').value = '十二月差旅'`);
  await second.click('#history-mark-btn');
  await second.waitFor(`${HISTORY}.filter((row) => row[5].startsWith('已于 ${day} 报销')).length === 2`, { what: 'the marked rows' });

  // The found list as a workbook, written by the host: amounts as numbers, every event.
  const found = join(tmp.path, 'out', 'history.xlsx');
  await second.answerDialog([found]);
  await second.click('#history-export-btn');
  await writtenFile(found);
  const foundBook = XLSX.read(readFileSync(found));
  assert.deepEqual(foundBook.SheetNames, ['历史记录']);
  const foundRows = XLSX.utils.sheet_to_json(foundBook.Sheets['历史记录'], { header: 1, defval: null });
  assert.deepEqual(foundRows[0], ['发票类型', '发票代码', '发票号码', '开票日期', '金额', '销售方名称', '购买方名称', '文件名', '历史']);
  const classic = foundRows.find((row) => row[2] === '70000001');
  // The date a date: Excel's day number.
  const dayNumber = (Date.parse('2026-11-01T00:00:00Z') - Date.UTC(1899, 11, 30)) / 86400000;
  assert.deepEqual(classic.slice(0, 5), ['增值税电子普通发票', '044031900111', '70000001', dayNumber, 120]);
  assert.match(classic[8], new RegExp(`^已于 ${day} 报销（备注：十二月差旅）\n`));
  assert.equal(foundRows.length, 4);
  await second.click('#history-close-btn');
  await second.waitFor(`${MARKS}.filter(([, line]) => line === '已于 ${day} 报销').length === 2`, { what: 'the rows marked reimbursed' });

  // The workbook's "历史" column says so.
  const book = join(tmp.path, 'out', 'list.xlsx');
  await second.answerDialog([book]);
  await second.key('e', { ctrl: true });
  await writtenFile(book);
  const table = XLSX.utils.sheet_to_json(XLSX.read(readFileSync(book)).Sheets['发票统计'], { header: 1, defval: '' });
  const history = table[0].indexOf('历史');
  assert.ok(history > 0, JSON.stringify(table[0]));
  // The last row is the totals'.
  assert.equal(table[table.length - 1][0], '合计');
  const byNumber = Object.fromEntries(table.slice(1, -1).map((row) => [row[4] || 'blank', row[history]]));
  assert.deepEqual(byNumber, {
    '70000001': `已于 ${day} 报销`,
    '26442000000011112222': `已于 ${day} 报销`,
    blank: `已于 ${day} 存入PDF`,
  });
  // The export is an event of its own now.
  await second.waitFor(`${MARKS}.every(([, line]) => line === '已于 ${day} 导出表格')`, { what: 'the exported marks' });
  assert.deepEqual((await second.notices()).filter((n) => n.cls.includes('is-error')), []);
  assert.equal((await second.close()).code, 0);
});
