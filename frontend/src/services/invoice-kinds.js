// Pure rules of what kind of paper an entry is: the list's type column, the summary line's
// buckets, the workbook's type name, 价税合计 and the amount the totals count, red-letter
// invoices and their originals. Nothing here touches the state or the document.
import { isNumericInvoiceAmount } from './queue-model.js';

// 01/03/08 classic special invoices, 31 the 数电 special one.
const SPECIAL_TYPES = new Set(['01', '03', '08', '31']);
// Type 20 is shared: an electronic special VAT invoice has a code ending in 13; others (a
// Guangdong 通用机打发票（电子）, code 144002309010) are ordinary invoices.
const SHARED_SPECIAL_TYPE = '20';
const TRAIN_TYPE = '51';
const AIR_TYPE = '61';
// Codes of these types carry the total with tax; classic codes carry the amount without.
const TOTAL_CODE_TYPES = new Set(['31', '32', TRAIN_TYPE, AIR_TYPE]);
// Where an entry's 价税合计 came from, the most exact first.
export const TOTAL_SOURCES = Object.freeze(['二维码', '数据文件', 'OFD内嵌数据', 'PDF文字']);

function text(value) {
  return String(value ?? '').replace(/\s+/g, '');
}

export function isTripSheet(entry) {
  return Boolean(entry && entry.tripSheet && !entry.invoiceNumber);
}

export function isSpecialInvoice(entry) {
  const type = text(entry.invoiceType);
  if (type === SHARED_SPECIAL_TYPE) return /^\d{10}13$/.test(text(entry.invoiceCode));
  return SPECIAL_TYPES.has(type);
}

// 'special', 'normal', 'train', 'air' or 'trip' (a trip sheet alone, counted nowhere).
export function invoiceCategory(entry) {
  if (isTripSheet(entry)) return 'trip';
  const type = text(entry.invoiceType);
  if (type === TRAIN_TYPE) return 'train';
  if (type === AIR_TYPE) return 'air';
  return isSpecialInvoice(entry) ? 'special' : 'normal';
}

const CATEGORY_LABELS = Object.freeze({
  special: '专票',
  normal: '普票',
  train: '火车票',
  air: '机票',
  trip: '行程单',
});

// The list's type column.
export function invoiceTypeLabel(entry) {
  if (isTripSheet(entry)) return CATEGORY_LABELS.trip;
  if (text(entry.invoiceType) === '' && !entry.invoiceKind) return '--';
  return CATEGORY_LABELS[invoiceCategory(entry)];
}

// The workbook's type name where the type code alone does not say it; '' to use the code's.
export function entryKindName(entry) {
  if (isTripSheet(entry)) return '行程单';
  if (entry.invoiceKind) return String(entry.invoiceKind);
  if (text(entry.invoiceType) === SHARED_SPECIAL_TYPE) {
    return isSpecialInvoice(entry) ? '增值税电子专用发票' : '通用机打发票（电子）';
  }
  return '';
}

export function codeCarriesTotal(type) {
  return TOTAL_CODE_TYPES.has(text(type));
}

function sourceRank(source) {
  const rank = TOTAL_SOURCES.indexOf(source);
  return rank < 0 ? TOTAL_SOURCES.length : rank;
}

// The entry's 价税合计 from its files, the most exact source first: {amount, source} or null.
export function totalWithTaxOf(members) {
  let best = null;
  for (const member of members) {
    if (!isNumericInvoiceAmount(member.totalWithTax)) continue;
    const found = { amount: member.totalWithTax, source: String(member.totalSource ?? '') };
    if (!best || sourceRank(found.source) < sourceRank(best.source)) best = found;
  }
  return best;
}

// What the summary sheet and its totals count of an entry: 价税合计 where known, else the
// code's amount marked "不含税" (withTax false); null for what counts nowhere.
export function countedAmount(entry) {
  if (!entry || entry.recognitionStatus !== 'ready' || isTripSheet(entry)) return null;
  if (isNumericInvoiceAmount(entry.totalWithTax)) {
    return { amount: entry.totalWithTax, withTax: true, source: entry.totalSource };
  }
  if (!isNumericInvoiceAmount(entry.invoiceAmount)) return null;
  // A 数电 invoice's or a ticket's code carries the total with tax itself.
  if (codeCarriesTotal(entry.invoiceType)) {
    return { amount: entry.invoiceAmount, withTax: true, source: '二维码' };
  }
  return { amount: entry.invoiceAmount, withTax: false, source: '' };
}

// "价税合计 30.31" under a classic invoice's amount, when its total differs from it.
export function totalLineText(entry) {
  if (!isNumericInvoiceAmount(entry.totalWithTax) || !isNumericInvoiceAmount(entry.invoiceAmount)) {
    return '';
  }
  if (Math.round(entry.totalWithTax * 100) === Math.round(entry.invoiceAmount * 100)) return '';
  return `价税合计 ${entry.totalWithTax.toFixed(2)}`;
}

// A red-letter invoice: a negative amount, a red title, or its data's sign.
export function isRedLetter(entry) {
  if (entry.redLetter === true) return true;
  return isNumericInvoiceAmount(entry.invoiceAmount) && entry.invoiceAmount < 0;
}

function number(entry) {
  return text(entry.invoiceNumber);
}

function fen(entry) {
  const counted = countedAmount(entry);
  return counted ? Math.round(counted.amount * 100) : null;
}

// Red-letter invoices and the originals they reverse, both ways: Map entry → partner. The
// original is the entry the red one names; when it names none, the one entry whose amount is
// its opposite to the fen (of the same seller where both name one).
export function redLetterPairs(entries) {
  const pairs = new Map();
  const reds = entries.filter((entry) => isRedLetter(entry) && entry.recognitionStatus === 'ready');
  const originals = entries.filter(
    (entry) => !isRedLetter(entry) && entry.recognitionStatus === 'ready' && number(entry),
  );
  for (const red of reds) {
    const named = text(red.originalNumber);
    let candidates;
    if (named) {
      candidates = originals.filter((entry) => number(entry) === named);
    } else {
      const want = fen(red);
      const seller = red.seller && red.seller.name;
      candidates = originals.filter(
        (entry) =>
          want !== null &&
          fen(entry) === -want &&
          (!seller || !entry.seller || !entry.seller.name || entry.seller.name === seller),
      );
    }
    const [original] = candidates;
    if (candidates.length !== 1 || pairs.has(original)) continue;
    pairs.set(red, original);
    pairs.set(original, red);
  }
  return pairs;
}
