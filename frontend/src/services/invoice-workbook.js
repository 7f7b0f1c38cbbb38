// Pure rules of the invoice list workbook: column heads, type names, rows, the 汇总 sheet and
// the default file name. The host writes the workbook from the tables made here.
import { entryKindName, isRedLetter } from './invoice-kinds.js';
import { formatInvoiceAmount, isNumericInvoiceAmount, sumInvoiceAmounts } from './queue-model.js';
import { summaryCategory } from './print-settings.js';
import { latestLedgerText } from './ledger-marks.js';

export const EXPORT_SHEET_NAME = '发票统计';

export const EXPORT_COLUMNS = Object.freeze([
  '备注',
  '文件名',
  '发票类型',
  '发票代码',
  '发票号码',
  '金额',
  '开票日期',
  '校验码',
  '销售方名称',
  '销售方纳税人识别号',
  '购买方名称',
  '购买方纳税人识别号',
  '不含税金额',
  '税额',
  '文件格式',
  '价税合计',
  '价税合计来源',
  '行程',
  '序号',
  '历史',
]);

export const SUMMARY_SHEET_NAME = '汇总';
export const SUMMARY_COLUMNS = Object.freeze(['票种', '张数', '金额', '价税合计']);

// How each column's cells are written: amounts as numbers with two decimals, dates as dates.
const COLUMN_KINDS = Object.freeze({
  金额: 'amount',
  不含税金额: 'amount',
  税额: 'amount',
  价税合计: 'amount',
  开票日期: 'date',
});

// Type codes as QR payloads carry them: classic invoices (01 to 14), fully digital ones (31
// special, 32 ordinary) and the toll, railway and air tickets.
const INVOICE_TYPE_NAMES = Object.freeze({
  '01': '增值税专用发票',
  '04': '增值税普通发票',
  '08': '增值税电子专用发票',
  '10': '增值税电子普通发票',
  '11': '增值税普通发票(卷式)',
  '14': '通行费电子普通发票',
  '20': '增值税电子专用发票',
  '31': '数电发票(增值税专用发票)',
  '32': '数电发票(普通发票)',
  '41': '通行费电子普通发票(卷式)',
  '51': '铁路电子客票',
  '61': '航空运输电子客票行程单',
});

export function invoiceTypeName(code) {
  const text = code == null ? '' : String(code);
  if (!text) return '';
  return Object.prototype.hasOwnProperty.call(INVOICE_TYPE_NAMES, text)
    ? INVOICE_TYPE_NAMES[text]
    : text;
}

// The most characters an XLSX cell holds; a longer text would leave no workbook at all.
export const XLSX_CELL_MAX = 32767;

// A cell's text, cut to what a cell holds and then marked "…" (never between the halves of a
// surrogate pair).
function textOf(value) {
  const text = value == null ? '' : String(value);
  if (text.length <= XLSX_CELL_MAX) return text;
  let end = XLSX_CELL_MAX - 1;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return `${text.slice(0, end)}…`;
}

function amountCell(value) {
  return isNumericInvoiceAmount(value) ? value : '';
}

// An entry's type as the workbook names it.
export function entryTypeName(entry) {
  return entryKindName(entry) || invoiceTypeName(entry.invoiceType);
}

// Every value but a numeric amount is text, so codes and numbers keep their leading zeros and
// full length. An entry's formats read "PDF/OFD/XML". `numbers` maps an entry's host file id
// to its number on the sheets; "历史" is the ledger's latest event of it (`marks`: the ledger's
// events by identity).
export function toExportRows(files, numbers = new Map(), marks = {}) {
  return (Array.isArray(files) ? files : []).map((entry) => {
    const item = entry || {};
    const seller = item.seller || {};
    const buyer = item.buyer || {};
    return {
      备注: isRedLetter(item) ? '红字' : '',
      文件名: textOf(item.name),
      发票类型: entryTypeName(item),
      发票代码: textOf(item.invoiceCode),
      发票号码: textOf(item.invoiceNumber),
      金额: amountCell(item.invoiceAmount),
      开票日期: textOf(item.invoiceDate),
      校验码: textOf(item.invoiceCheckCode),
      销售方名称: textOf(seller.name),
      销售方纳税人识别号: textOf(seller.taxId),
      购买方名称: textOf(buyer.name),
      购买方纳税人识别号: textOf(buyer.taxId),
      不含税金额: amountCell(item.amountWithoutTax),
      税额: amountCell(item.taxAmount),
      文件格式: (Array.isArray(item.formats) ? item.formats : []).join('/'),
      价税合计: amountCell(item.totalWithTax),
      价税合计来源: isNumericInvoiceAmount(item.totalWithTax) ? textOf(item.totalSource) : '',
      行程: textOf(item.journey),
      序号: numbers.has(item.hostFileId) ? String(numbers.get(item.hostFileId)) : '',
      历史: latestLedgerText(item, marks),
    };
  });
}

// The entries in print order (`printOrder`: host file ids as the last build laid them out),
// then those not printed, in queue order; and each printed entry's number.
export function inPrintOrder(files, printOrder = []) {
  const list = Array.isArray(files) ? files.filter(Boolean) : [];
  const numbers = new Map();
  (Array.isArray(printOrder) ? printOrder : []).forEach((id, index) => {
    if (!numbers.has(id)) numbers.set(id, index + 1);
  });
  const printed = list
    .filter((entry) => numbers.has(entry.hostFileId))
    .sort((a, b) => numbers.get(a.hostFileId) - numbers.get(b.hostFileId));
  const rest = list.filter((entry) => !numbers.has(entry.hostFileId));
  return { entries: [...printed, ...rest], numbers };
}

function amountOf(value) {
  return isNumericInvoiceAmount(value) ? value : null;
}

// Tax included where the entry knows it, else the code's amount.
function totalWithTax(entry) {
  return amountOf(entry.totalWithTax) ?? amountOf(entry.invoiceAmount);
}

// 汇总: per type (as the summary sheet counts them) the count, 金额 and 价税合计, then all.
export function summaryRows(entries) {
  const groups = new Map();
  const add = (key, entry) => {
    const group = groups.get(key) || { count: 0, amount: 0, total: 0 };
    group.count += 1;
    group.amount += amountOf(entry.invoiceAmount) ?? 0;
    group.total += totalWithTax(entry) ?? 0;
    groups.set(key, group);
  };
  for (const entry of entries) add(summaryCategory(entry), entry);
  const all = { count: 0, amount: 0, total: 0 };
  const rows = [];
  for (const [name, group] of groups) {
    rows.push([name, group.count, Math.round(group.amount * 100) / 100, Math.round(group.total * 100) / 100]);
    all.count += group.count;
    all.amount += group.amount;
    all.total += group.total;
  }
  rows.push(['合计', all.count, Math.round(all.amount * 100) / 100, Math.round(all.total * 100) / 100]);
  return rows;
}

// The workbook as the host writes it: the list (header frozen with a filter, a totals row)
// and 汇总, as JSON-ready tables.
export function workbookTables(files, printOrder = [], marks = {}) {
  const { entries, numbers } = inPrintOrder(files, printOrder);
  const rows = toExportRows(entries, numbers, marks);
  const cell = (value) => (value === '' || value == null ? null : value);
  return {
    sheets: [
      {
        name: EXPORT_SHEET_NAME,
        columns: EXPORT_COLUMNS.map((head) => ({ head, kind: COLUMN_KINDS[head] || 'text' })),
        rows: rows.map((row) => EXPORT_COLUMNS.map((head) => cell(row[head]))),
        filter: true,
        totals: '合计',
      },
      {
        name: SUMMARY_SHEET_NAME,
        columns: SUMMARY_COLUMNS.map((head, index) => ({
          head,
          kind: index === 0 ? 'text' : index === 1 ? 'count' : 'amount',
        })),
        rows: summaryRows(entries),
        filter: false,
        totals: null,
      },
    ],
  };
}

function twoDigits(n) {
  return String(n).padStart(2, '0');
}

// The date is the local calendar date of `now`. A total past the largest number reads 0.00.
export function exportFileName(files, now = new Date()) {
  const total = sumInvoiceAmounts((Array.isArray(files) ? files : []).filter(Boolean));
  const totalText = formatInvoiceAmount(total) || '0.00';
  const year = String(now.getFullYear()).padStart(4, '0');
  return `${year}年${twoDigits(now.getMonth() + 1)}月${twoDigits(now.getDate())}日_总额${totalText}元_发票统计.xlsx`;
}

