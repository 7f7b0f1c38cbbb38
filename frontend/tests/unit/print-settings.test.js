import { describe, expect, it } from 'vitest';
import {
  buildOptions,
  defaultPrintSettings,
  invoiceCategory,
  normalizeCustomLayout,
  normalizePrintSettings,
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

  it('count invoices under the totals of their type', () => {
    const cases = [
      ['01', '专票'], ['31', '专票'], ['04', '普票'], ['10', '普票'], ['32', '普票'],
      ['14', '通行费'], ['51', '火车票'], ['61', '机票'], ['07', '其他'], ['', '未识别'], [null, '未识别'],
    ];
    for (const [type, name] of cases) expect(invoiceCategory(type), String(type)).toBe(name);
  });

  it('tell the host the layout, the switches, the kinds and each invoice', () => {
    const settings = { ...defaultPrintSettings(), layout: 'custom', withSummary: true, byKind: true };
    const entries = [
      { hostFileId: 'a', invoiceType: '32', invoiceNumber: '1', invoiceDate: '2024-05-01', invoiceAmount: 10, seller: { name: '甲' } },
      { hostFileId: 'b', invoiceType: '', invoiceAmount: null },
    ];
    const options = JSON.parse(buildOptions(settings, entries, (type) => (type ? `T${type}` : '')));
    expect(options.layout).toEqual(settings.custom);
    expect(options.byKind).toBe(true);
    expect(options.summary).toEqual(settings.summaryHeader);
    expect(options.kindLayouts.invoice).toBe('dual');
    expect(options.kindLayouts.ticket).toMatchObject({ rows: 2, columns: 2, fit: 'actual', landscape: true });
    expect(options.invoices).toEqual({
      a: { type: '32', typeName: 'T32', category: '普票', number: '1', date: '2024-05-01', seller: '甲', amount: 10 },
      b: { type: '', typeName: '', category: '未识别', number: '', date: '', seller: '', amount: null },
    });
    expect(JSON.parse(buildOptions({ ...settings, withSummary: false }, [], String)).summary).toBeNull();
  });
});
