// Pure rules of the invoice list workbook: column heads, type names, rows and the default file name.
import { entryKindName, isRedLetter } from './invoice-kinds.js';
import { formatInvoiceAmount, isNumericInvoiceAmount, sumInvoiceAmounts } from './queue-model.js';

export const EXPORT_SHEET_NAME = '发票统计';

export const WORKBOOK_FAILED_TEXT = '发票统计表生成失败，请重试';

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
]);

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

// Every value but a numeric amount is text, so codes and numbers keep their leading zeros and
// full length. An entry's formats read "PDF/OFD/XML".
// An entry's type as the workbook names it.
export function entryTypeName(entry) {
  return entryKindName(entry) || invoiceTypeName(entry.invoiceType);
}

export function toExportRows(files) {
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
    };
  });
}

// Head row then one array per row, in column order: the shape the sheet writer takes.
export function exportSheetTable(rows) {
  return [EXPORT_COLUMNS.slice(), ...rows.map((row) => EXPORT_COLUMNS.map((head) => row[head]))];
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

export const XLSX_MIME_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
