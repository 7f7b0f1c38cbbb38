// What goes to the printer, as the user set it: the layout (a preset, or the custom value),
// the switches beside it, the layout of each kind, and the summary sheet's header. Kept in the
// host's preferences file under one key; what the host is asked to build is made here.
import { countedAmount, entryKindName, invoiceTypeLabel, isTripSheet } from './invoice-kinds.js';

// The layout select's presets, in order. The host knows each by its id.
export const LAYOUT_PRESETS = Object.freeze([
  { id: 'dual', label: 'A4纸２张发票' },
  { id: 'single', label: 'A4纸１张发票' },
  { id: 'quad', label: 'A4纸４张发票' },
  { id: 'six', label: 'A4纸６张发票' },
  { id: 'eight', label: 'A4纸８张发票' },
  { id: 'a5-single', label: 'A5纸１张发票' },
]);
export const CUSTOM_LAYOUT = 'custom';

export const PAPERS = Object.freeze(['A4', 'A5', 'B5', 'A3', 'Letter', 'Legal']);

// The kinds "按票种排版" lays out apart, with the layouts they start with.
export const SHEET_KINDS = Object.freeze([
  { id: 'invoice', label: '增值税及数电发票', preset: 'dual' },
  { id: 'ticket', label: '行程票据（火车、飞机、出租车、通行费）', preset: 'ticket' },
  { id: 'page', label: 'A4 单页（表单、清单、行程单）', preset: 'single' },
]);
// The tickets' own choice: four to a sheet, each at its own size where it fits.
export const TICKET_PRESET = { id: 'ticket', label: 'A4纸４张发票（实际大小）' };

// The custom layout starts as the two-per-sheet preset: paper, grid, millimetres, lines.
export function defaultCustomLayout() {
  return {
    paper: 'A4',
    landscape: false,
    rows: 2,
    columns: 1,
    margin: 4.06,
    gap: 11.13,
    turn: false,
    fit: 'fill',
    line: 'divider',
    numbering: false,
  };
}

export function defaultPrintSettings() {
  return {
    layout: 'dual',
    custom: defaultCustomLayout(),
    cutLines: false,
    numbering: false,
    byKind: false,
    withSummary: false,
    kindLayouts: Object.fromEntries(SHEET_KINDS.map((kind) => [kind.id, kind.preset])),
    summaryHeader: { title: '发票汇总表', person: '', department: '', purpose: '' },
  };
}

const PRESET_IDS = new Set([...LAYOUT_PRESETS.map((preset) => preset.id), CUSTOM_LAYOUT]);
const KIND_PRESET_IDS = new Set([...PRESET_IDS, TICKET_PRESET.id]);

function clampNumber(value, min, max, fallback) {
  const number = Number(value);
  if (!Number.isFinite(number)) return fallback;
  return Math.min(max, Math.max(min, number));
}

// A custom layout from anything: every field in its bounds, anything missing as the default.
export function normalizeCustomLayout(value) {
  const base = defaultCustomLayout();
  const v = value && typeof value === 'object' ? value : {};
  return {
    paper: PAPERS.includes(v.paper) ? v.paper : base.paper,
    landscape: typeof v.landscape === 'boolean' ? v.landscape : base.landscape,
    rows: Math.round(clampNumber(v.rows, 1, 6, base.rows)),
    columns: Math.round(clampNumber(v.columns, 1, 6, base.columns)),
    margin: clampNumber(v.margin, 0, 50, base.margin),
    gap: clampNumber(v.gap, 0, 50, base.gap),
    turn: typeof v.turn === 'boolean' ? v.turn : base.turn,
    fit: v.fit === 'actual' ? 'actual' : 'fill',
    line: ['none', 'divider', 'cut'].includes(v.line) ? v.line : base.line,
    numbering: typeof v.numbering === 'boolean' ? v.numbering : base.numbering,
  };
}

function text(value, fallback = '') {
  return typeof value === 'string' ? value : fallback;
}

// Settings as kept, brought into shape: an unknown or broken value falls back to its default,
// so a hand-edited file never breaks the page.
export function normalizePrintSettings(value) {
  const base = defaultPrintSettings();
  const v = value && typeof value === 'object' ? value : {};
  const flag = (key) => (typeof v[key] === 'boolean' ? v[key] : base[key]);
  const kinds = v.kindLayouts && typeof v.kindLayouts === 'object' ? v.kindLayouts : {};
  const header = v.summaryHeader && typeof v.summaryHeader === 'object' ? v.summaryHeader : {};
  return {
    layout: PRESET_IDS.has(v.layout) ? v.layout : base.layout,
    custom: normalizeCustomLayout(v.custom),
    cutLines: flag('cutLines'),
    numbering: flag('numbering'),
    byKind: flag('byKind'),
    withSummary: flag('withSummary'),
    kindLayouts: Object.fromEntries(
      SHEET_KINDS.map((kind) => [
        kind.id,
        KIND_PRESET_IDS.has(kinds[kind.id]) ? kinds[kind.id] : base.kindLayouts[kind.id],
      ]),
    ),
    summaryHeader: {
      title: text(header.title, base.summaryHeader.title),
      person: text(header.person),
      department: text(header.department),
      purpose: text(header.purpose),
    },
  };
}

// A layout as the host takes it: a preset's id, or the custom value.
function layoutFor(id, settings) {
  if (id === CUSTOM_LAYOUT) return settings.custom;
  if (id === TICKET_PRESET.id) {
    return { paper: 'A4', landscape: true, rows: 2, columns: 2, margin: 4.06, gap: 4.06, turn: true, fit: 'actual', line: 'divider' };
  }
  return id;
}

// What an entry's totals count under on the summary sheet and in the workbook's 汇总: the
// queue's buckets (专票, 普票, 火车票, 机票, 行程单), "未识别" without a code.
export function summaryCategory(entry) {
  if (!isTripSheet(entry) && !String(entry.invoiceType ?? '').trim() && !entry.invoiceKind) return '未识别';
  return invoiceTypeLabel(entry);
}

// The invoice as the summary sheet lists it: the amount its totals count (价税合计 where
// known, else the amount without tax, marked), none when it counts nowhere.
function invoiceInfo(entry, typeName) {
  const counted = countedAmount(entry);
  const amount = counted && Number.isFinite(counted.amount) ? counted.amount : null;
  return {
    type: entry.invoiceType || '',
    typeName: entryKindName(entry) || typeName(entry.invoiceType),
    category: summaryCategory(entry),
    number: entry.invoiceNumber || '',
    date: entry.invoiceDate || '',
    seller: (entry.seller && entry.seller.name) || '',
    amount,
    withoutTax: amount !== null && !counted.withTax,
  };
}

// The second argument of BuildSheets for these settings and entries: JSON text.
export function buildOptions(settings, entries, typeName) {
  const invoices = {};
  for (const entry of entries) {
    invoices[entry.hostFileId] = invoiceInfo(entry, typeName);
    // A trip sheet printed with its invoice is part of it: its pages, its number.
    for (const id of Array.isArray(entry.printIds) ? entry.printIds : []) {
      if (id !== entry.hostFileId) invoices[id] = { partOf: entry.hostFileId };
    }
  }
  return JSON.stringify({
    layout: layoutFor(settings.layout, settings),
    cutLines: settings.cutLines,
    numbering: settings.numbering,
    byKind: settings.byKind,
    kindLayouts: Object.fromEntries(
      SHEET_KINDS.map((kind) => [kind.id, layoutFor(settings.kindLayouts[kind.id], settings)]),
    ),
    summary: settings.withSummary ? settings.summaryHeader : null,
    invoices,
  });
}
