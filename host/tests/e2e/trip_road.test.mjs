// A traveller's drop in the real program: railway e-tickets with their data files (one inside
// the PDF, one beside it), a ride-hailing invoice with its trip sheet, a hotel invoice and the
// red-letter invoice that reverses it, a parking invoice whose page states no total with tax,
// and a trip sheet whose invoice was not brought. The
// tickets have their own bucket, the trip sheet is one entry with its invoice and is printed in
// the next cell, the red pair name each other and net to zero, every entry counts with its
// total with tax where known (the parking invoice at its amount, marked 不含税 on the summary
// sheet), and the lone trip sheet is listed as such and counted nowhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, requireFrontend, tempDir } from './harness.mjs';
import { payload, railwayXbrl, textPdf } from './fixtures.mjs';
import { pdfInfo, rows, saveMergedPdf, saveWorkbook, waitForPreview, SUMMARY } from './page.mjs';

const XLSX = requireFrontend('xlsx');
const A4 = { width: 595.28, height: 841.89 };

const line = (text, x, y, size = 10) => ({ text, x, y, size });
const title = (text, y) => line(text, 150, y, 18);

// A railway e-ticket: the platform's code (type 51, no invoice code, the ticket number, the fare
// with tax) and a text layer of its own.
function railwayTicket({ number, fare, date, from, to, train, attachments = [] }) {
  return textPdf({
    qr: `01,51,,${number},${fare},${date},,3ab4f0e1c2`,
    runs: [
      title('电子发票（铁路电子客票）', 30),
      line(`发票号码：${number}`, 360, 70),
      line(`${from}站 ${train} ${to}站`, 120, 130, 14),
      line(`票价：¥${fare}`, 120, 170),
    ],
    attachments,
  });
}

// Its data file, named as the issuer names the one it embeds.
function railwayData({ number, fare, date, from, to, train, travel, net, tax }) {
  return railwayXbrl({
    ElectronicInvoiceRailwayETicketNumber: number,
    DateOfIssue: `${date.slice(0, 4)}-${date.slice(4, 6)}-${date.slice(6)}`,
    Fare: fare,
    AmountExcludingTax: net,
    TaxAmount: tax,
    TaxRate: '9%',
    NameOfPurchaser: '上海某某贸易有限公司',
    UnifiedSocialCreditCodeOfPurchaser: '91310000MA1FL0XX3Q',
    DepartureStation: from,
    ArrivalStation: to,
    TrainNumber: train,
    DateOfTravel: travel,
  });
}

// A classic e-invoice: its code carries the amount without tax; the page prints 价税合计.
// Without `total` the page states none.
function classicInvoice({ code, number, amount, date, heading, seller, item, total = '', totalWords = '', remark = '' }) {
  return textPdf({
    qr: payload({ type: '10', code, number, amount, date }),
    runs: [
      title(heading, 30),
      line(`发票号码：${number}`, 400, 70),
      line(`销售方 名称：${seller}`, 40, 250),
      line(item, 40, 200),
      ...(total ? [line(`价税合计（大写）${totalWords}`, 40, 300), line(`（小写）¥${total}`, 400, 300)] : []),
      ...(remark ? [line(remark, 40, 340)] : []),
    ],
  });
}

// An A4 list of trips: the platform in its title with 行程单, the trips and their total.
function tripSheet(heading, trips, total) {
  return textPdf({
    ...A4,
    runs: [
      title(heading, 40),
      line('申请日期：2024-05-07 行程人手机号：138****0000', 40, 110),
      line('序号 车型 上车时间 城市 起点 终点 金额', 40, 160),
      ...trips.map((trip, index) => line(trip, 40, 190 + 30 * index)),
      line(total, 40, 270),
    ],
  });
}

const RAIL_1 = { number: '24329000000012345678', fare: '113.00', date: '20240501', from: '北京南', to: '上海虹桥', train: 'G1', travel: '2024-05-01', net: '103.67', tax: '9.33' };
const RAIL_2 = { number: '24329000000012345699', fare: '553.00', date: '20240503', from: '上海虹桥', to: '北京南', train: 'G2', travel: '2024-05-06', net: '507.34', tax: '45.66' };
const railName = ({ date, number }) => `rai_issuer_${date}_${number}.xml`;

function makeTripFolder(root) {
  const dir = join(root, '出差 2024-05');
  mkdirSync(dir, { recursive: true });
  const files = {
    'a-rail-1.pdf': railwayTicket({ ...RAIL_1, attachments: [[railName(RAIL_1), railwayData(RAIL_1)]] }),
    'b-rail-2.pdf': railwayTicket(RAIL_2),
    [railName(RAIL_2)]: railwayData(RAIL_2),
    'c-ride.pdf': classicInvoice({
      code: '011002300111', number: '61234567', amount: '29.43', date: '20240502',
      heading: '北京增值税电子普通发票', seller: '北京某某出行科技有限公司',
      item: '*运输服务*客运服务费 滴滴出行', total: '30.31', totalWords: '叁拾元叁角壹分',
    }),
    'e-hotel.pdf': classicInvoice({
      code: '031002300111', number: '26047027', amount: '283.02', date: '20240504',
      heading: '上海增值税电子普通发票', seller: '上海某某酒店有限公司',
      item: '*住宿服务*住宿费', total: '300.00', totalWords: '叁佰元整',
    }),
    'f-hotel-red.pdf': classicInvoice({
      code: '031002300111', number: '26047099', amount: '-283.02', date: '20240506',
      heading: '上海增值税电子普通发票（红字）', seller: '上海某某酒店有限公司',
      item: '*住宿服务*住宿费', total: '-300.00', totalWords: '（负数）叁佰元整',
      remark: '对应正数发票代码:031002300111号码:26047027',
    }),
    'g-other-trips.pdf': tripSheet('高德地图打车-行程单', ['1 特惠快车 2024-05-05 上海 某某路 上海虹桥站 41.00元'], '合计金额：¥41.00'),
    // Listed last, laid out right after its invoice once paired.
    'h-ride-trips.pdf': tripSheet('滴滴出行-行程单', [
      '1 快车 2024-05-02 08:10 北京 某某路 北京南站 18.20元',
      '2 快车 2024-05-02 19:40 北京 北京南站 某某路 12.11元',
    ], '共2笔行程，合计30.31元'),
    'i-parking.pdf': classicInvoice({
      code: '044031900111', number: '70000001', amount: '20.00', date: '20240507',
      heading: '深圳增值税电子普通发票', seller: '深圳某某停车场管理有限公司', item: '*经营租赁*停车费',
    }),
  };
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(dir, name), bytes);
  return dir;
}

// The queue's rows once every file is read and the trip sheet has joined its invoice.
async function waitForEntries(app, count, files) {
  await app.waitFor(
    `document.getElementById('upload-sub').textContent.trim() === '已上传${files}/${files}个文件' && ` +
      `!document.getElementById('upload-sub').classList.contains('busy') && ` +
      `document.querySelectorAll('#queue .queue-item').length === ${count} && ` +
      `Array.from(document.querySelectorAll('#queue .queue-cell.status')).every((c) => c.textContent.trim() !== '处理中')`,
    { timeout: 120000, what: `${count} entries of ${files} files` },
  );
}

const RED_LINES = `Array.from(document.querySelectorAll('#queue .queue-item'), (row) =>
  (row.querySelector('.red-line') || { textContent: '' }).textContent.trim())`;
const TICKET_SUMMARY = `(() => {
  const t = (id) => document.getElementById(id).textContent.trim();
  const shown = (id) => !document.getElementById(id).classList.contains('hidden');
  return {
    train: [shown('train-group'), t('train-count'), t('train-amount')],
    air: [shown('air-group'), t('air-count')],
    withTax: [shown('total-with-tax-group'), t('total-with-tax')],
  };
})()`;

// The text of one page of a PDF, as laid out.
function pageText(path, page) {
  return execFileSync('pdftotext', ['-layout', '-f', String(page), '-l', String(page), path, '-'], { encoding: 'utf8' });
}

test('a traveller’s drop: tickets, a trip sheet beside its invoice, a red-letter pair, totals with tax', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const folder = makeTripFolder(tmp.path);
  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());

  await app.drop([folder]);
  // Nine files: the second ticket's data file joins its PDF, the first trip sheet its invoice.
  await waitForEntries(app, 7, 9);
  const shown = await rows(app);
  assert.deepEqual(
    shown.map((r) => [r.kind, ...r.cells, r.formats, r.error, r.mismatch]),
    [
      ['plain', 'a-rail-1.pdf', '火车票', '345678', '2024-05-01', '113.00元', '正常', 'PDF', '', ''],
      ['plain', 'b-rail-2.pdf', '火车票', '345699', '2024-05-03', '553.00元', '正常', 'PDF · XML', '', ''],
      ['plain', 'c-ride.pdf', '普票', '234567', '2024-05-02', '29.43元价税合计 30.31', '正常', '发票 · 行程单', '', ''],
      ['plain', 'e-hotel.pdf', '普票', '047027', '2024-05-04', '283.02元价税合计 300.00', '正常', 'PDF', '', ''],
      ['plain', 'f-hotel-red.pdf', '普票红字', '047099', '2024-05-06', '-283.02元价税合计 -300.00', '正常', 'PDF', '', ''],
      ['plain', 'g-other-trips.pdf', '行程单', '--', '--', '--', '行程单（未找到对应发票）', 'PDF', '', ''],
      ['plain', 'i-parking.pdf', '普票', '000001', '2024-05-07', '20.00元', '正常', 'PDF', '', ''],
    ],
  );
  // The red invoice and its original name each other.
  assert.deepEqual(await app.evaluate(RED_LINES), ['', '', '', '已被红字发票 No.26047099 冲销', '冲销原发票 No.26047027', '', '']);
  // Counts and totals: the tickets in a bucket of their own, the red pair netting to zero, the
  // trip sheets nowhere (the lone one is no unrecognised file either); the total with tax adds
  // each classic invoice's tax.
  const summary = await app.evaluate(SUMMARY);
  assert.deepEqual([summary.all, summary.unrecognized, summary.recognized, summary.normal, summary.special], [
    '7', '0', ['6', '715.43元'], ['4', '49.43元'], ['0', '0.00元'],
  ]);
  assert.deepEqual(await app.evaluate(TICKET_SUMMARY), {
    train: [true, '2', '666.00元'],
    air: [false, '0'],
    withTax: [true, '716.31元'],
  });

  // Eight pages two to a sheet: the trip sheet in the cell right after its invoice, the lone
  // one beside the parking invoice; a summary sheet first.
  await waitForPreview(app, 4);
  await app.click('#switch-summary');
  await waitForPreview(app, 5);
  const savedPdf = join(tmp.path, 'trip.pdf');
  await saveMergedPdf(app, savedPdf);
  assert.equal(pdfInfo(savedPdf).pages, 5);
  const sheets = [2, 3, 4, 5].map((page) => pageText(savedPdf, page).replace(/\s+/g, ''));
  const where = (text) => sheets.map((sheet, index) => [index + 1, sheet.indexOf(text)]).find(([, at]) => at >= 0) ?? [0, -1];
  assert.deepEqual(where(RAIL_1.number)[0], 1);
  assert.deepEqual(where(RAIL_2.number)[0], 1);
  const [invoiceSheet, invoiceAt] = where('发票号码：61234567');
  const [tripSheet, tripAt] = where('滴滴出行-行程单');
  assert.deepEqual([invoiceSheet, tripSheet], [2, 2]);
  assert.ok(invoiceAt < tripAt, 'the invoice above its trip sheet');
  assert.deepEqual([where('发票号码：26047027')[0], where('发票号码：26047099')[0]], [3, 3]);
  assert.deepEqual([where('高德地图打车-行程单')[0], where('发票号码：70000001')[0]], [4, 4]);
  // The summary sheet counts each invoice at its total with tax, the red pair netting to zero,
  // the parking invoice at its amount without tax, said on its row.
  const summarySheet = pageText(savedPdf, 1);
  const lineOf = (number) => summarySheet.split('\n').find((text) => text.includes(number))?.trim().split(/\s+/).pop();
  assert.deepEqual(
    [RAIL_1.number, RAIL_2.number, '61234567', '26047027', '26047099', '70000001'].map(lineOf),
    ['113.00', '553.00', '30.31', '300.00', '-300.00', '20.00'],
  );
  assert.deepEqual(summarySheet.split('\n').filter((text) => text.includes('不含税')).map((text) => text.includes('70000001')), [true]);
  assert.ok(summarySheet.includes('¥716.31'), summarySheet);
  assert.ok(summarySheet.includes('人民币柒佰壹拾陆元叁角壹分'), summarySheet);

  // The workbook: one row per entry, 价税合计 with its source, the tickets' journeys, 红字.
  const savedBook = join(tmp.path, 'trip.xlsx');
  await saveWorkbook(app, savedBook);
  const book = XLSX.read(readFileSync(savedBook));
  const [head, ...table] = XLSX.utils.sheet_to_json(book.Sheets['发票统计'], { header: 1, defval: '' });
  const totals = table.pop();
  const columns = ['文件名', '备注', '发票类型', '金额', '价税合计', '价税合计来源', '行程', '文件格式', '不含税金额', '税额', '购买方名称'];
  assert.deepEqual(
    table.map((row) => columns.map((column) => row[head.indexOf(column)])),
    [
      ['a-rail-1.pdf', '', '铁路电子客票', 113, 113, '二维码', '北京南 → 上海虹桥 G1 2024-05-01', 'PDF', 103.67, 9.33, '上海某某贸易有限公司'],
      ['b-rail-2.pdf', '', '铁路电子客票', 553, 553, '二维码', '上海虹桥 → 北京南 G2 2024-05-06', 'PDF/XML', 507.34, 45.66, '上海某某贸易有限公司'],
      ['c-ride.pdf', '', '增值税电子普通发票', 29.43, 30.31, 'PDF文字', '', 'PDF', '', '', ''],
      ['e-hotel.pdf', '', '增值税电子普通发票', 283.02, 300, 'PDF文字', '', 'PDF', '', '', ''],
      ['f-hotel-red.pdf', '红字', '增值税电子普通发票', -283.02, -300, 'PDF文字', '', 'PDF', '', '', ''],
      ['g-other-trips.pdf', '', '行程单', '', '', '', '', 'PDF', '', '', ''],
      ['i-parking.pdf', '', '增值税电子普通发票', 20, '', '', '', 'PDF', '', '', ''],
    ],
  );
  // The totals row adds up each column as it stands (the parking invoice has no 价税合计).
  assert.deepEqual(
    ['备注', '金额', '价税合计', '不含税金额', '税额'].map((column) => totals[head.indexOf(column)]),
    ['合计', 715.43, 696.31, 611.01, 54.99],
  );
  // By type: the tickets apart, each classic invoice at its total with tax.
  assert.deepEqual(XLSX.utils.sheet_to_json(book.Sheets['汇总'], { header: 1, defval: '' }).filter((row) => row[0] !== '行程单'), [
    ['票种', '张数', '金额', '价税合计'],
    ['火车票', 2, 666, 666],
    ['普票', 4, 49.43, 50.31],
    ['合计', 7, 715.43, 716.31],
  ]);
  assert.deepEqual((await app.notices()).filter((n) => n.cls.includes('is-error')), []);
  const { code } = await app.close();
  assert.equal(code, 0);
});
