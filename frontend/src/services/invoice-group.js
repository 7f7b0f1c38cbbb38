// Pure rules of one invoice held as several files. The platform issues an invoice as a PDF, an
// OFD and an XML of the same number; each file ("member") is read on its own and they make one
// queue entry: its fields, its pages and the file the host lays out are chosen from its members
// here. Nothing here touches the state or the document.
import { codeCarriesTotal, totalWithTaxOf } from './invoice-kinds.js';
import { isNumericInvoiceAmount } from './queue-model.js';

// Formats that may join into one entry; a picture (a photo, a screenshot) stays on its own.
const JOINABLE_FORMATS = Object.freeze(['PDF', 'OFD', 'XML']);
// The order formats are shown in, and the order members are preferred in for the entry's name.
const FORMAT_ORDER = Object.freeze(['PDF', 'OFD', 'XML', '图片']);
// The fields the host compares between what a file states and its code, in the order shown.
const MISMATCH_FIELDS = Object.freeze(['发票号码', '开票日期', '金额']);

// What a member holds of its code: empty until it is read and recognised.
const UNREAD_FIELDS = Object.freeze({
  invoiceType: '',
  invoiceCode: '',
  invoiceDate: '',
  invoiceNumber: '',
  invoiceAmount: null,
  invoiceAmountFen: null,
  invoiceCheckCode: '',
  invoiceKind: '',
  qrRawText: '',
});
const FIELD_NAMES = Object.keys(UNREAD_FIELDS);

// What a member's reading tells beyond its code, empty until read.
const UNREAD_DETAILS = Object.freeze({
  stated: [],
  totalWithTax: null,
  totalSource: '',
  taxRate: null,
  redLetter: false,
  originalNumber: '',
  journey: '',
  platform: '',
  tripSheet: null,
});

export function trimmedNumber(record) {
  return String(record.invoiceNumber ?? '').trim();
}

function isRecognized(member) {
  return member.recognitionStatus === 'ready';
}

function isPageless(member) {
  return member.previewStatus === 'pageless';
}

function isJoinable(member) {
  return JOINABLE_FORMATS.includes(member.format);
}

function formatRank(member) {
  const rank = FORMAT_ORDER.indexOf(member.format);
  return rank < 0 ? FORMAT_ORDER.length : rank;
}

// Members by format (PDF, OFD, XML, picture); members of one format keep their order.
function ordered(members) {
  return members
    .map((member, index) => ({ member, index }))
    .sort((a, b) => formatRank(a.member) - formatRank(b.member) || a.index - b.index)
    .map((item) => item.member);
}

// A file freshly listed: nothing known of it but its host id and name.
export function createMember(hostFileId, name) {
  return {
    hostFileId,
    name,
    format: '',
    previewStatus: 'pending',
    pages: [],
    previewError: '',
    ...UNREAD_FIELDS,
    recognitionStatus: 'pending',
    recognitionError: '',
    seller: null,
    buyer: null,
    amountWithoutTax: null,
    taxAmount: null,
    ...UNREAD_DETAILS,
    ledgerKey: '',
  };
}


// A party known by its name, its tax id or both; null when neither is given.
function party(value) {
  if (!value || typeof value !== 'object') return null;
  const known = { name: String(value.name ?? '').trim(), taxId: String(value.taxId ?? '').trim() };
  return known.name || known.taxId ? known : null;
}

function yuan(value) {
  return isNumericInvoiceAmount(value) ? value : null;
}

// The statements a file makes of its invoice ({field, source, value}); the host states each
// one plainly and the page checks them (statedDisagreements).
function statementsOf(value) {
  return (Array.isArray(value) ? value : [])
    .filter((item) => item && typeof item === 'object')
    .map((item) => ({
      field: String(item.field ?? ''),
      source: String(item.source ?? ''),
      value: String(item.value ?? '').trim(),
    }))
    .filter((item) => item.field && item.value);
}

// What a reading tells of a file beyond its pages and its code: its format, the parties and
// amounts the file states, 价税合计 and where it came from, the red-letter sign, a ticket's
// journey, a trip sheet's platform and total.
export function readingDetails(reading) {
  const record = reading && typeof reading === 'object' ? reading : {};
  const tripTotal = yuan(record.tripSheetTotal);
  const platform = String(record.platform ?? '');
  return {
    format: String(record.format ?? ''),
    seller: party(record.seller),
    buyer: party(record.buyer),
    amountWithoutTax: yuan(record.amountWithoutTax),
    taxAmount: yuan(record.taxAmount),
    stated: statementsOf(record.stated),
    totalWithTax: yuan(record.totalWithTax),
    totalSource: yuan(record.totalWithTax) === null ? '' : String(record.totalSource ?? ''),
    taxRate: yuan(record.taxRate),
    redLetter: record.redLetter === true,
    originalNumber: String(record.originalNumber ?? '').trim(),
    journey: String(record.journey ?? ''),
    platform,
    tripSheet: tripTotal === null ? null : { platform, total: tripTotal },
  };
}

// The member laid out on the sheets: the first of PDF, OFD (then a picture) with readable pages,
// else the first of them, whose failure the row shows; none for an XML alone.
function printMember(members) {
  const laid = members.filter((member) => !isPageless(member));
  return laid.find((member) => member.previewStatus === 'ready') ?? laid[0] ?? null;
}

// The code's fields: from a PDF's or OFD's code, the XML's data only when neither was read
// (members come in format order).
function fieldSource(members) {
  return members.find(isRecognized) ?? null;
}

// Parties and net amounts, which no code carries: the XML's first, then the other files'.
function statedDetails(members) {
  const xmlFirst = members
    .filter(isPageless)
    .concat(members.filter((member) => !isPageless(member)));
  const first = (pick) => xmlFirst.map(pick).find((value) => value != null) ?? null;
  return {
    seller: first((member) => member.seller),
    buyer: first((member) => member.buyer),
    amountWithoutTax: first((member) => member.amountWithoutTax),
    taxAmount: first((member) => member.taxAmount),
  };
}

function amountFen(member) {
  if (Number.isSafeInteger(member.invoiceAmountFen)) return member.invoiceAmountFen;
  return yuan(member.invoiceAmount) === null ? null : Math.round(member.invoiceAmount * 100);
}

// The amount a file states that its invoice's code carries: the total with tax for 数电
// invoices and tickets, the amount without for classic ones; in whole fen, null if unstated.
function statedCodeFen(statements, type) {
  const amount = (field) => {
    const found = statements.find((item) => item.field === field);
    const value = found ? Number(found.value) : NaN;
    return Number.isFinite(value) ? { fen: Math.round(value * 100), source: found.source } : null;
  };
  if (!codeCarriesTotal(type)) return amount('合计金额');
  const total = amount('价税合计');
  if (total) return total;
  const [net, tax] = [amount('合计金额'), amount('合计税额')];
  return net && tax ? { fen: net.fen + tax.fen, source: '金额' } : null;
}

// The one check of what files state against the invoice's code, whichever file carried the
// code: an OFD's embedded data, a PDF's embedded data file, an XML or XBRL data file beside
// it. [{name, format, field, source, stated, coded, marked}]: a number, date or amount that
// differs marks the row (field "发票号码", "开票日期", "金额"); a code that differs is only told.
export function statedDisagreements(members) {
  const sorted = ordered(members);
  const source = fieldSource(sorted);
  if (!source) return [];
  const coded = {
    发票号码: String(source.invoiceNumber ?? '').trim(),
    发票代码: String(source.invoiceCode ?? '').trim(),
    开票日期: String(source.invoiceDate ?? '').trim(),
  };
  const found = [];
  for (const member of sorted) {
    // A data file that gave the entry its fields is not checked against itself.
    if (member === source && isPageless(member)) continue;
    const statements = Array.isArray(member.stated) ? member.stated : [];
    const add = (field, item, stated, code) =>
      found.push({
        name: member.name,
        format: member.format,
        field,
        source: item.source,
        stated,
        coded: code,
        marked: field !== '发票代码',
      });
    for (const item of statements) {
      const code = coded[item.field];
      if (code && item.value !== code) add(item.field, item, item.value, code);
    }
    const stated = statedCodeFen(statements, source.invoiceType);
    const codeFen = amountFen(source);
    if (stated && codeFen !== null && stated.fen !== codeFen) {
      add('金额', { source: '金额' }, (stated.fen / 100).toFixed(2), (codeFen / 100).toFixed(2));
    }
  }
  return found;
}

// The console's words for one disagreement.
export function disagreementNote({ format, source, stated, coded }) {
  return `${format}文件所载${source} ${stated} 与二维码 ${coded} 不一致，以二维码为准`;
}

// The entry's own fields from its members: name, host id, pages and statuses, the code's
// fields, the stated details, its formats and where its files disagree with its code.
export function entryFields(members) {
  const all = ordered(members);
  // A trip sheet paired with its invoice is printed after it; the invoice's files decide the
  // rest. A trip sheet alone is its own entry.
  const trips = all.filter((member) => member.tripSheet);
  const invoiceFiles = all.filter((member) => !member.tripSheet);
  const sorted = invoiceFiles.length > 0 ? invoiceFiles : all;
  const printer = printMember(sorted);
  const source = fieldSource(sorted);
  const lead = printer ?? sorted[0];
  const disagreeing = new Set(
    statedDisagreements(sorted)
      .filter((item) => item.marked)
      .map((item) => item.field),
  );
  const code = source ?? UNREAD_FIELDS;
  const paired = invoiceFiles.length > 0 && trips.length > 0;
  const printIds = printer && printer.previewStatus === 'ready' ? [printer.hostFileId] : [];
  if (paired) {
    for (const trip of trips) if (trip.previewStatus === 'ready') printIds.push(trip.hostFileId);
  }
  const total = totalWithTaxOf(sorted);
  const first = (pick) => sorted.map(pick).find((value) => value) ?? '';
  return {
    name: sorted[0].name,
    hostFileId: lead.hostFileId,
    printIds,
    pageless: printer === null,
    previewStatus: printer ? printer.previewStatus : 'pageless',
    previewError: printer ? printer.previewError : '',
    pages: printer ? printer.pages : [],
    ...Object.fromEntries(FIELD_NAMES.map((name) => [name, code[name]])),
    recognitionStatus: source ? 'ready' : lead.recognitionStatus,
    recognitionError: source ? '' : lead.recognitionError,
    ...statedDetails(sorted),
    totalWithTax: total ? total.amount : null,
    totalSource: total ? total.source : '',
    taxRate: sorted.map((member) => member.taxRate).find((value) => value != null) ?? null,
    redLetter: sorted.some((member) => member.redLetter === true),
    originalNumber: first((member) => member.originalNumber),
    journey: first((member) => member.journey),
    platform: first((member) => member.platform),
    tripSheet: trips.length > 0 ? trips[0].tripSheet : null,
    pairedTripSheet: paired,
    formats: FORMAT_ORDER.filter((format) => sorted.some((member) => member.format === format)),
    mismatches: MISMATCH_FIELDS.filter((field) => disagreeing.has(field)),
    // The ledger's identity: the one of the file whose code gives the fields.
    ledgerKey: (source ?? lead).ledgerKey || sorted.map((m) => m.ledgerKey).find(Boolean) || '',
  };
}

// Codes name classic invoices together with their numbers: two files with different codes are
// two invoices. A fully digital invoice (and any XML) has none.
function codesAgree(entry, member) {
  const [a, b] = [entry.invoiceCode, member.invoiceCode].map((code) => String(code ?? '').trim());
  return !a || !b || a === b;
}

// The entry a freshly read one-file entry joins, or null: the first other entry of the same
// number (and code, where both have one) whose files are all of joinable formats and none of
// the arriving file's format.
export function joinTarget(entries, arriving) {
  if (arriving.members.length !== 1) return null;
  const [member] = arriving.members;
  const number = trimmedNumber(member);
  if (!isJoinable(member) || !isRecognized(member) || !number) return null;
  return (
    entries.find(
      (entry) =>
        entry !== arriving &&
        Array.isArray(entry.members) &&
        trimmedNumber(entry) === number &&
        codesAgree(entry, member) &&
        entry.members.every(isJoinable) &&
        !entry.members.some((other) => other.format === member.format),
    ) ?? null
  );
}

// Host ids of every file an entry holds.
export function memberIds(entry) {
  return Array.isArray(entry.members)
    ? entry.members.map((member) => member.hostFileId)
    : [entry.hostFileId];
}
