// Pure rules of the invoice queue: duplicates, types, statuses, amounts, sorting, moves
// and tooltip placement. Nothing here touches the document.
import { groupThousands } from '../utils.js';
import { countedAmount, invoiceCategory, isTripSheet } from './invoice-kinds.js';
import { isProcessedEntry } from './ledger-marks.js';

export { invoiceTypeLabel } from './invoice-kinds.js';
const FILTERS = ['all', 'duplicate', 'unrecognized', 'processed'];

const DRAG_TOOLTIP_WIDTH = 218;
const DRAG_TOOLTIP_HEIGHT = 29;
const TOOLTIP_EDGE = 8;

export function isNumericInvoiceAmount(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// toFixed rounds the exact stored value, halves away from zero. A negative amount that
// rounds to nothing reads "0.00", not "-0.00".
export function formatInvoiceAmount(value) {
  if (!isNumericInvoiceAmount(value)) return '';
  let text = value.toFixed(2);
  if (/^-0\.00$/.test(text)) text = '0.00';
  return groupThousands(text);
}

// An entry's amount in whole fen: the host's count when it sent one, else the amount rounded.
function amountFen(entry) {
  if (Number.isSafeInteger(entry.invoiceAmountFen)) return entry.invoiceAmountFen;
  return isNumericInvoiceAmount(entry.invoiceAmount) ? Math.round(entry.invoiceAmount * 100) : 0;
}

// Summed in whole fen, so a hundred amounts of two decimals add up exactly.
export function sumInvoiceAmounts(entries) {
  let fen = 0;
  for (const entry of entries) fen += amountFen(entry);
  return fen / 100;
}

function trimmedNumber(entry) {
  return String(entry.invoiceNumber ?? '').trim();
}

// Numbers that occur more than once over the whole queue; every copy is a duplicate.
export function findDuplicateNumbers(files) {
  const counts = new Map();
  for (const entry of files) {
    const number = trimmedNumber(entry);
    if (number) counts.set(number, (counts.get(number) || 0) + 1);
  }
  const duplicates = new Set();
  for (const [number, count] of counts) {
    if (count > 1) duplicates.add(number);
  }
  return duplicates;
}

function isDuplicateEntry(entry, duplicates) {
  const number = trimmedNumber(entry);
  return number !== '' && duplicates.has(number);
}

function isSpecialEntry(entry) {
  return invoiceCategory(entry) === 'special';
}

// A trip sheet is no invoice: it is told apart, not unrecognised.
function isUnrecognized(entry) {
  return entry.recognitionStatus === 'unrecognized' && !isTripSheet(entry);
}

export function invoiceNumberTail(number) {
  return String(number ?? '')
    .trim()
    .slice(-6);
}

function isProcessing(entry) {
  return entry.recognitionStatus === 'pending' || entry.previewStatus === 'pending';
}

const STATUS_TEXTS = Object.freeze({
  processing: '处理中',
  trip: '行程单（未找到对应发票）',
  duplicate: '重复',
  unrecognized: '未识别',
  failed: '预览失败',
  ok: '正常',
});

// An entry's status as a key of STATUS_TEXTS; the batch command reports it by this key.
export function queueStatus(entry, duplicates) {
  if (isProcessing(entry)) return 'processing';
  if (isTripSheet(entry)) return 'trip';
  if (isDuplicateEntry(entry, duplicates)) return 'duplicate';
  if (entry.recognitionStatus === 'unrecognized') return 'unrecognized';
  if (entry.previewStatus === 'failed') return 'failed';
  return 'ok';
}

export function queueStatusText(entry, duplicates) {
  return STATUS_TEXTS[queueStatus(entry, duplicates)];
}

// "warn": recognition has finished and a date, a number or an amount is missing.
export function queueRowClass(entry, duplicates) {
  if (isDuplicateEntry(entry, duplicates)) return 'queue-item duplicate';
  const finished = entry.recognitionStatus !== 'pending';
  const incomplete =
    !entry.invoiceDate || !trimmedNumber(entry) || !isNumericInvoiceAmount(entry.invoiceAmount);
  if (finished && incomplete && !isTripSheet(entry)) return 'queue-item warn';
  return 'queue-item';
}

export function filterIndex(filter) {
  return Math.max(0, FILTERS.indexOf(filter));
}

// `marks`: the ledger's events by identity (entries the ledger knows are "processed").
export function filterEntries(files, filter, duplicates, marks = {}) {
  if (filter === 'processed') return files.filter((entry) => isProcessedEntry(entry, marks));
  if (filter === 'duplicate') return files.filter((entry) => isDuplicateEntry(entry, duplicates));
  if (filter === 'unrecognized') return files.filter(isUnrecognized);
  return files.slice();
}

// 价税合计 where an entry knows it, else its amount, summed in whole fen.
export function sumCountedAmounts(entries) {
  let fen = 0;
  for (const entry of entries) {
    const counted = countedAmount(entry);
    if (counted) fen += Math.round(counted.amount * 100);
  }
  return fen / 100;
}

// Counts and totals by bucket (普票, 专票, 火车票, 机票); red-letter invoices count with their
// sign, trip sheets count nowhere. Amounts are the code's; the totals with tax beside them.
// `marks`: the ledger's events by identity (entries the ledger knows are "processed").
export function summarizeQueue(files, marks = {}) {
  const duplicates = findDuplicateNumbers(files);
  const recognized = files.filter(
    (entry) => entry.recognitionStatus === 'ready' && !isTripSheet(entry),
  );
  const bucket = (category) => recognized.filter((entry) => invoiceCategory(entry) === category);
  const special = recognized.filter(isSpecialEntry);
  const normal = bucket('normal');
  const train = bucket('train');
  const air = bucket('air');
  return {
    recognizedCount: recognized.length,
    recognizedAmount: sumInvoiceAmounts(recognized),
    recognizedTotalWithTax: sumCountedAmounts(recognized),
    normalCount: normal.length,
    normalAmount: sumInvoiceAmounts(normal),
    specialCount: special.length,
    specialAmount: sumInvoiceAmounts(special),
    trainCount: train.length,
    trainAmount: sumInvoiceAmounts(train),
    airCount: air.length,
    airAmount: sumInvoiceAmounts(air),
    duplicateCount: files.filter((entry) => isDuplicateEntry(entry, duplicates)).length,
    unrecognizedCount: files.filter(isUnrecognized).length,
    processedCount: files.filter((entry) => isProcessedEntry(entry, marks)).length,
  };
}

// The summary line's groups shown only at times: tickets once there are any, the total with
// tax when it differs from the amounts (classic invoices count without tax).
export function summaryExtras(summary) {
  return {
    train: summary.trainCount > 0,
    air: summary.airCount > 0,
    totalWithTax: summary.recognizedTotalWithTax !== summary.recognizedAmount,
  };
}

export function uploadLine(state) {
  if (state.isUploading) {
    return {
      text: `正在处理 ${state.uploadDone}/${state.uploadTotal} 个文件...`,
      busy: true,
      empty: false,
    };
  }
  if (state.isPrinting && state.printTotal > 0) {
    return { text: `正在打印 ${state.printDone}/${state.printTotal}`, busy: true, empty: false };
  }
  if (state.files.length === 0) {
    return { text: '或点击选择本地文件（支持多选）', busy: false, empty: true };
  }
  // Files, as the progress counted them: an invoice of three formats is three files.
  const count = state.files.reduce(
    (sum, entry) => sum + (entry && Array.isArray(entry.members) ? entry.members.length : 1),
    0,
  );
  return { text: `已上传${count}/${count}个文件`, busy: false, empty: false };
}

export function toolbarState(state) {
  const busy = state.isDownloading || state.isPrinting || state.isExporting;
  const noSheets = state.previewPages.length === 0;
  const noFiles = state.files.length === 0;
  return {
    downloadDisabled: noSheets || state.isUploading || busy,
    printDisabled: noSheets || state.isUploading || busy,
    exportDisabled: noFiles || state.isUploading || busy,
    sortDisabled: noFiles,
    downloadLabel: state.isDownloading ? '生成中...' : '下载PDF',
    printLabel: state.isPrinting ? '打印中...' : '一键打印',
    exportLabel: state.isExporting ? '导出中...' : '导出表格',
  };
}

// --- sorting ---------------------------------------------------------------------------

const collator = new Intl.Collator('zh-CN');

function amountKey(entry) {
  return isNumericInvoiceAmount(entry.invoiceAmount) ? entry.invoiceAmount : 0;
}

// By type: the buckets in the summary line's order, so each type label's rows stand together.
const TYPE_ORDER = Object.freeze(['normal', 'special', 'train', 'air']);

function typeRank(entry) {
  const rank = TYPE_ORDER.indexOf(invoiceCategory(entry));
  return rank < 0 ? TYPE_ORDER.length : rank;
}

function keyComparators(duplicates) {
  const duplicateFlag = (a, b) =>
    Number(isDuplicateEntry(a, duplicates)) - Number(isDuplicateEntry(b, duplicates));
  const typeFlag = (a, b) => typeRank(a) - typeRank(b);
  const date = (a, b) => collator.compare(String(a.invoiceDate ?? ''), String(b.invoiceDate ?? ''));
  const tail = (a, b) =>
    collator.compare(invoiceNumberTail(a.invoiceNumber), invoiceNumberTail(b.invoiceNumber));
  const amount = (a, b) => {
    const x = amountKey(a);
    const y = amountKey(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  return { duplicateFlag, typeFlag, date, tail, amount };
}

function isUnrecognizedForSorting(entry) {
  return !entry.invoiceDate && !trimmedNumber(entry);
}

// Returns a new list. "keep": unrecognised entries stay at their indexes and the sorted
// rest fills the remaining indexes in sorted order.
export function sortInvoiceFiles(files, sortField, placement) {
  const duplicates = findDuplicateNumbers(files);
  const keys = keyComparators(duplicates);
  const chain =
    sortField === 'type-date'
      ? [keys.duplicateFlag, keys.typeFlag, keys.date, keys.tail, keys.amount]
      : [keys.duplicateFlag, keys.date, keys.typeFlag, keys.tail, keys.amount];
  const unrecognized = files.filter(isUnrecognizedForSorting);
  const rest = files.filter((entry) => !isUnrecognizedForSorting(entry));
  // Array.prototype.sort is stable; the index tiebreak keeps that explicit.
  const sorted = rest
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => {
      for (const compare of chain) {
        const result = compare(a.entry, b.entry);
        if (result !== 0) return result;
      }
      return a.index - b.index;
    })
    .map((item) => item.entry);

  if (placement === 'top') return unrecognized.concat(sorted);
  if (placement === 'keep') {
    let next = 0;
    return files.map((entry) => (isUnrecognizedForSorting(entry) ? entry : sorted[next++]));
  }
  return sorted.concat(unrecognized);
}

// Returns the new list, or null when either index lies outside the list.
export function moveFile(files, from, to) {
  if (!Number.isInteger(from) || !Number.isInteger(to)) return null;
  if (from < 0 || from >= files.length || to < 0 || to >= files.length) return null;
  const next = files.slice();
  const [entry] = next.splice(from, 1);
  next.splice(to, 0, entry);
  return next;
}

// Tooltip centre (left) and top for a row rectangle; the tooltip sits above the row when
// there is room, else below it, else as low as the window allows.
export function placeTooltip(rowRect, tooltipWidth, tooltipHeight, viewportWidth, viewportHeight) {
  const tw = tooltipWidth || DRAG_TOOLTIP_WIDTH;
  const th = tooltipHeight || DRAG_TOOLTIP_HEIGHT;
  let left = rowRect.left + rowRect.width / 2;
  left = Math.max(left, tw / 2 + TOOLTIP_EDGE);
  left = Math.min(left, viewportWidth - tw / 2 - TOOLTIP_EDGE);
  const bottom = rowRect.top + rowRect.height;
  let top;
  if (rowRect.top - th >= 0) top = rowRect.top - th;
  else if (viewportHeight - bottom - th >= 0) top = bottom;
  else top = Math.max(0, Math.min(bottom, viewportHeight - th));
  return { left, top };
}

// The rows of a long list that are drawn: those in view, with `margin` more on either side, for
// rows of about `rowHeight` pixels. { first, last } is a half-open range of row indexes.
export function rowWindow(count, scrollTop, viewHeight, rowHeight, margin) {
  const height = rowHeight > 0 ? rowHeight : 1;
  const top = Math.floor(Math.max(0, scrollTop) / height);
  const first = Math.max(0, Math.min(count, top) - margin);
  const last = Math.min(count, top + Math.ceil(Math.max(0, viewHeight) / height) + margin);
  return { first, last: Math.max(first, last) };
}
