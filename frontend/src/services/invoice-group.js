// Pure rules of one invoice held as several files. The platform issues an invoice as a PDF, an
// OFD and an XML of the same number; each file ("member") is read on its own and they make one
// queue entry: its fields, its pages and the file the host lays out are chosen from its members
// here. Nothing here touches the state or the document.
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
  qrRawText: '',
});
const FIELD_NAMES = Object.keys(UNREAD_FIELDS);

function trimmedNumber(record) {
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
    mismatches: [],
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

// What a reading tells of a file beyond its pages and its code: its format, the parties and
// amounts the file states, and the fields where those differ from its code.
export function readingDetails(reading) {
  const record = reading && typeof reading === 'object' ? reading : {};
  const mismatches = Array.isArray(record.mismatches) ? record.mismatches.map(String) : [];
  return {
    format: String(record.format ?? ''),
    seller: party(record.seller),
    buyer: party(record.buyer),
    amountWithoutTax: yuan(record.amountWithoutTax),
    taxAmount: yuan(record.taxAmount),
    mismatches: MISMATCH_FIELDS.filter((field) => mismatches.includes(field)),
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

// Where the XML's date or amount differs from the code's: [{name, field, stated, coded}], name
// being the XML's. Amounts compare in whole fen.
export function xmlDisagreements(members) {
  const sorted = ordered(members);
  const source = fieldSource(sorted);
  const xml = sorted.find((member) => member.format === 'XML' && isRecognized(member));
  if (!source || !xml || source === xml) return [];
  const found = [];
  if (xml.invoiceDate && source.invoiceDate && xml.invoiceDate !== source.invoiceDate) {
    found.push({
      name: xml.name,
      field: '开票日期',
      stated: xml.invoiceDate,
      coded: source.invoiceDate,
    });
  }
  const [stated, coded] = [amountFen(xml), amountFen(source)];
  if (stated !== null && coded !== null && stated !== coded) {
    found.push({
      name: xml.name,
      field: '金额',
      stated: (stated / 100).toFixed(2),
      coded: (coded / 100).toFixed(2),
    });
  }
  return found;
}

// The console's words for one disagreement, as the host words its own.
export function disagreementNote({ field, stated, coded }) {
  return `XML文件所载${field} ${stated} 与二维码 ${coded} 不一致，以二维码为准`;
}

// The entry's own fields from its members: name, host id, pages and statuses, the code's
// fields, the stated details, its formats and where its files disagree with its code.
export function entryFields(members) {
  const sorted = ordered(members);
  const printer = printMember(sorted);
  const source = fieldSource(sorted);
  const lead = printer ?? sorted[0];
  const disagreeing = new Set(xmlDisagreements(sorted).map((item) => item.field));
  for (const member of sorted) for (const field of member.mismatches) disagreeing.add(field);
  const code = source ?? UNREAD_FIELDS;
  return {
    name: sorted[0].name,
    hostFileId: lead.hostFileId,
    pageless: printer === null,
    previewStatus: printer ? printer.previewStatus : 'pageless',
    previewError: printer ? printer.previewError : '',
    pages: printer ? printer.pages : [],
    ...Object.fromEntries(FIELD_NAMES.map((name) => [name, code[name]])),
    recognitionStatus: source ? 'ready' : lead.recognitionStatus,
    recognitionError: source ? '' : lead.recognitionError,
    ...statedDetails(sorted),
    formats: FORMAT_ORDER.filter((format) => members.some((member) => member.format === format)),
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
