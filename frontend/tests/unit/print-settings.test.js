import { describe, expect, it } from 'vitest';
import {
  buildOptions,
  defaultPrintSettings,
  normalizeCustomLayout,
  normalizePrintSettings,
  summaryCategory,
} from '../../src/services/print-settings.js';

describe('print settings', () => {
  it('bring kept values into shape, field by field', () => {
    const base = defaultPrintSettings();
    const cases = [
      [null, base],
      ['x', base],
      [{ layout: 'nine', cutLines: 'yes' }, base],
      [{ layout: 'six', byKind: true }, { ...base, layout: 'six', byKind: true }],
      [
        { kindLayouts: { invoice: 'quad', ticket: 'bogus', later: 'dual' } },
        { ...base, kindLayouts: { ...base.kindLayouts, invoice: 'quad' } },
      ],
      [
        { summaryHeader: { person: '张三', title: 7 } },
        { ...base, summaryHeader: { ...base.summaryHeader, person: '张三' } },
      ],
    ];
    for (const [kept, want] of cases) expect(normalizePrintSettings(kept), JSON.stringify(kept)).toEqual(want);
  });

  it('keep a custom layout within its bounds', () => {
    const cases = [
      [{ rows: 0, columns: 9 }, { rows: 1, columns: 6 }],
      [{ rows: 2.6, columns: '3' }, { rows: 3, columns: 3 }],
      [{ margin: -1, gap: 80 }, { margin: 0, gap: 50 }],
      [{ margin: 'x', gap: Number.NaN }, { margin: 4.06, gap: 11.13 }],
      [{ paper: 'a4', fit: 'shrink', line: 'dotted' }, { paper: 'A4', fit: 'fill', line: 'divider' }],
      [{ paper: 'Legal', landscape: true, fit: 'actual', line: 'cut' }, { paper: 'Legal', landscape: true, fit: 'actual', line: 'cut' }],
    ];
    for (const [value, want] of cases) expect(normalizeCustomLayout(value)).toMatchObject(want);
  });

  it('count invoices under the queue\'s buckets, without a code apart', () => {
    const cases = [
      [{ invoiceType: '01' }, '专票'],
      [{ invoiceType: '31' }, '专票'],
      [{ invoiceType: '32' }, '普票'],
      [{ invoiceType: '07' }, '普票'],
      [{ invoiceType: '51' }, '火车票'],
      [{ invoiceType: '61' }, '机票'],
      [{ invoiceType: '', invoiceKind: '通行费发票' }, '普票'],
      [{ invoiceType: '', tripSheet: { platform: '滴滴' } }, '行程单'],
      [{ invoiceType: '' }, '未识别'],
      [{}, '未识别'],
    ];
    for (const [entry, name] of cases) expect(summaryCategory(entry), JSON.stringify(entry)).toBe(name);
  });

  it('tell the host the layout, the switches, the kinds and each invoice', () => {
    const settings = { ...defaultPrintSettings(), layout: 'custom', withSummary: true, byKind: true };
    const entries = [
      {
        hostFileId: 'a',
        printIds: ['a', 'trip'],
        recognitionStatus: 'ready',
        invoiceType: '32',
        invoiceNumber: '1',
        invoiceDate: '2024-05-01',
        invoiceAmount: 10,
        totalWithTax: 11.3,
        seller: { name: '甲' },
      },
      { hostFileId: 'b', recognitionStatus: 'failed', invoiceType: '', invoiceAmount: null },
      // A classic invoice whose 价税合计 is not known: its amount without tax, marked.
      { hostFileId: 'c', recognitionStatus: 'ready', invoiceType: '10', invoiceNumber: '3', invoiceAmount: 29.43 },
    ];
    const options = JSON.parse(buildOptions(settings, entries, (type) => (type ? `T${type}` : '')));
    expect(options.layout).toEqual(settings.custom);
    expect(options.byKind).toBe(true);
    expect(options.summary).toEqual(settings.summaryHeader);
    expect(options.kindLayouts.invoice).toBe('dual');
    expect(options.kindLayouts.ticket).toMatchObject({ rows: 2, columns: 2, fit: 'actual', landscape: true });
    // The amount the totals count (价税合计 where known, else marked as without tax); a trip
    // sheet printed with its invoice is part of it.
    expect(options.invoices).toEqual({
      a: { type: '32', typeName: 'T32', category: '普票', number: '1', date: '2024-05-01', seller: '甲', amount: 11.3, withoutTax: false },
      trip: { partOf: 'a' },
      b: { type: '', typeName: '', category: '未识别', number: '', date: '', seller: '', amount: null, withoutTax: false },
      c: { type: '10', typeName: 'T10', category: '普票', number: '3', date: '', seller: '', amount: 29.43, withoutTax: true },
    });
    expect(JSON.parse(buildOptions({ ...settings, withSummary: false }, [], String)).summary).toBeNull();
  });
});
