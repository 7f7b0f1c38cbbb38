import { describe, expect, it } from 'vitest';
import { countedAmount, isRedLetter, redLetterPairs, totalLineText, totalWithTaxOf } from '../../src/services/invoice-kinds.js';
import { tripSheetPairs } from '../../src/services/trip-sheets.js';

const invoice = (number, fields = {}) => ({
  recognitionStatus: 'ready',
  invoiceType: '10',
  invoiceNumber: number,
  invoiceAmount: 100,
  ...fields,
});
const sheet = (platform, total) => ({
  recognitionStatus: 'unrecognized',
  invoiceNumber: '',
  invoiceAmount: null,
  tripSheet: { platform, total },
});

describe('trip sheets beside their invoices', () => {
  // [what, entries, pairs as [sheet index, invoice index]]
  it.each([
    ['one invoice of the platform and total', [sheet('滴滴', 30.31), invoice('1', { platform: '滴滴', invoiceAmount: 30.31 })], [[0, 1]]],
    [
      'a classic invoice matched by its total with tax',
      [invoice('1', { platform: '滴滴', invoiceAmount: 29.43, totalWithTax: 30.31 }), sheet('滴滴', 30.31)],
      [[1, 0]],
    ],
    [
      'a classic invoice whose amount without tax is the sheet’s total: not it',
      [
        sheet('滴滴', 30.31),
        invoice('1', { platform: '滴滴', invoiceAmount: 30.31, totalWithTax: 31.22 }),
        invoice('2', { platform: '滴滴', invoiceAmount: 29.43, totalWithTax: 30.31 }),
      ],
      [[0, 2]],
    ],
    ['off by one fen', [sheet('滴滴', 30.31), invoice('1', { platform: '滴滴', invoiceAmount: 30.3 })], []],
    ['another platform', [sheet('高德', 30.31), invoice('1', { platform: '滴滴', invoiceAmount: 30.31 })], []],
    ['an invoice of no platform', [sheet('滴滴', 30.31), invoice('1', { invoiceAmount: 30.31 })], []],
    ['a sheet naming no platform, beside an invoice of none', [sheet('', 30.31), invoice('1', { platform: '', invoiceAmount: 30.31 })], []],
    [
      'several candidates: none chosen',
      [sheet('滴滴', 30.31), invoice('1', { platform: '滴滴', invoiceAmount: 30.31 }), invoice('2', { platform: '滴滴', invoiceAmount: 30.31 })],
      [],
    ],
    [
      'two sheets claiming one invoice: neither',
      [sheet('滴滴', 30.31), sheet('滴滴', 30.31), invoice('1', { platform: '滴滴', invoiceAmount: 30.31 })],
      [],
    ],
    [
      'an invoice that already has its sheet',
      [sheet('滴滴', 30.31), invoice('1', { platform: '滴滴', invoiceAmount: 30.31, pairedTripSheet: true })],
      [],
    ],
  ])('%s', (_what, entries, expected) => {
    const pairs = tripSheetPairs(entries).map(({ sheet: s, invoice: i }) => [entries.indexOf(s), entries.indexOf(i)]);
    expect(pairs).toEqual(expected);
  });
});

describe('red-letter invoices', () => {
  it.each([
    ['a negative amount', invoice('1', { invoiceAmount: -100 }), true],
    ['a red title or the data file’s sign', invoice('1', { redLetter: true }), true],
    ['an ordinary invoice with a discount line: only the total decides', invoice('1', { invoiceAmount: 90, amountWithoutTax: 90 }), false],
    ['zero', invoice('1', { invoiceAmount: 0 }), false],
  ])('%s', (_what, entry, red) => {
    expect(isRedLetter(entry)).toBe(red);
  });

  it('pairs a red invoice with the original it names, or the one of the opposite amount', () => {
    const original = invoice('26047027', { invoiceAmount: 283.02, totalWithTax: 300, seller: { name: '某酒店' } });
    const named = invoice('26047099', { invoiceAmount: -283.02, totalWithTax: -300, originalNumber: '26047027' });
    const other = invoice('11111111', { invoiceAmount: 50 });
    const unnamed = invoice('22222222', { invoiceAmount: -50, redLetter: true });
    const pairs = redLetterPairs([original, named, other, unnamed]);
    expect(pairs.get(named)).toBe(original);
    expect(pairs.get(original)).toBe(named);
    expect(pairs.get(unnamed)).toBe(other);
    expect(pairs.get(other)).toBe(unnamed);
    // Two originals of the amount and no number named: none chosen.
    const twins = [invoice('3', { invoiceAmount: 50 }), invoice('4', { invoiceAmount: 50 }), invoice('5', { invoiceAmount: -50 })];
    expect(redLetterPairs(twins).size).toBe(0);
    // Another seller's invoice of the amount is no original.
    const sellers = [invoice('6', { invoiceAmount: 50, seller: { name: '甲' } }), invoice('7', { invoiceAmount: -50, seller: { name: '乙' } })];
    expect(redLetterPairs(sellers).size).toBe(0);
    // Two red invoices naming one original: the first is its pair, the second stays alone, and
    // every pair names each other.
    const reversed = invoice('33333333', { invoiceAmount: 100 });
    const reds = [1, 2].map((n) => invoice(`3333334${n}`, { invoiceAmount: -50, originalNumber: '33333333' }));
    const partial = redLetterPairs([reversed, ...reds]);
    expect([partial.get(reversed), partial.get(reds[0]), partial.has(reds[1])]).toEqual([reds[0], reversed, false]);
    // The pair nets to zero in what the totals count.
    expect(countedAmount(original).amount + countedAmount(named).amount).toBe(0);
  });
});

describe('价税合计', () => {
  it('takes the most exact source and counts the amount without tax only where none is known', () => {
    const members = [
      { totalWithTax: 30.3, totalSource: 'PDF文字' },
      { totalWithTax: 30.31, totalSource: '数据文件' },
      { totalWithTax: null, totalSource: '' },
    ];
    expect(totalWithTaxOf(members)).toEqual({ amount: 30.31, source: '数据文件' });
    expect(totalWithTaxOf([{ totalWithTax: null }])).toBe(null);
    expect(countedAmount(invoice('1', { invoiceAmount: 29.43, totalWithTax: 30.31, totalSource: '数据文件' }))).toEqual({
      amount: 30.31,
      withTax: true,
      source: '数据文件',
    });
    expect(countedAmount(invoice('1', { invoiceAmount: 29.43 }))).toEqual({ amount: 29.43, withTax: false, source: '' });
    // A code that carries the total is with tax whether or not the reading said so.
    expect(countedAmount(invoice('1', { invoiceType: '51', invoiceAmount: 113 }))).toEqual({ amount: 113, withTax: true, source: '二维码' });
    expect(countedAmount(sheet('滴滴', 30.31))).toBe(null);
    expect(totalLineText(invoice('1', { invoiceAmount: 29.43, totalWithTax: 30.31 }))).toBe('价税合计 30.31');
    expect(totalLineText(invoice('1', { invoiceAmount: 30.31, totalWithTax: 30.31 }))).toBe('');
  });
});
