import { describe, expect, it } from 'vitest';
import {
  exportFileName,
  invoiceTypeName,
  toExportRows,
  workbookTables,
} from '../../src/services/invoice-workbook.js';
import { pdfFileName } from '../../src/services/export.js';
import { invoiceTypeLabel } from '../../src/services/queue-model.js';

describe('invoice list workbook rules', () => {
  it('names each type code in the workbook and labels it 专票 or 普票 in the queue', () => {
    // [code, workbook name, queue label]
    const cases = [
      ['01', '增值税专用发票', '专票'],
      ['03', '03', '专票'],
      ['04', '增值税普通发票', '普票'],
      ['08', '增值税电子专用发票', '专票'],
      ['10', '增值税电子普通发票', '普票'],
      ['11', '增值税普通发票(卷式)', '普票'],
      ['14', '通行费电子普通发票', '普票'],
      ['20', '增值税电子专用发票', '普票'],
      [' 20 ', ' 20 ', '普票'],
      ['31', '数电发票(增值税专用发票)', '专票'],
      ['32', '数电发票(普通发票)', '普票'],
      ['41', '通行费电子普通发票(卷式)', '普票'],
      ['51', '铁路电子客票', '火车票'],
      ['61', '航空运输电子客票行程单', '机票'],
      ['99', '99', '普票'],
      ['', '', '--'],
      [null, '', '--'],
      [undefined, '', '--'],
      ['toString', 'toString', '普票'],
      ['constructor', 'constructor', '普票'],
    ];
    for (const [code, name, label] of cases) {
      expect(invoiceTypeName(code), String(code)).toBe(name);
      expect(invoiceTypeLabel({ invoiceType: code }), String(code)).toBe(label);
    }
  });

  it('builds one row per entry in order, texts kept whole, numeric amounts only', () => {
    const files = [
      {
        name: 'a.pdf',
        invoiceType: '10',
        invoiceCode: '011002300111',
        invoiceNumber: '24112000000012345678',
        invoiceAmount: -12.5,
        invoiceDate: '2024-05-01',
        invoiceCheckCode: '01234567890123456789',
        seller: { name: '某某科技有限公司', taxId: '91110000MA00000000' },
        buyer: { name: '', taxId: '91440300MA5XXXXXX1' },
        amountWithoutTax: -11.06,
        taxAmount: -1.44,
        formats: ['PDF', 'OFD', 'XML'],
      },
      {
        name: 'unrecognised.png',
        formats: ['图片'],
        invoiceType: '',
        invoiceCode: '',
        invoiceNumber: '',
        invoiceAmount: null,
        invoiceDate: '',
        invoiceCheckCode: '',
      },
      { name: 'odd.pdf', invoiceAmount: Number.NaN, invoiceType: '09' },
      { name: 'text-amount.pdf', invoiceAmount: '12.00', amountWithoutTax: '10.62', taxAmount: Number.NaN },
      {
        name: 'rail.pdf',
        invoiceType: '51',
        invoiceAmount: 113,
        totalWithTax: 113,
        totalSource: '二维码',
        journey: '北京南 → 上海虹桥 G1 2024-05-03',
      },
      { name: 'gd.pdf', invoiceType: '20', invoiceCode: '144002309010', invoiceAmount: 88, totalWithTax: 88.88, totalSource: 'PDF文字' },
      { name: 'toll.pdf', invoiceType: '', invoiceKind: '通行费发票', invoiceAmount: 35 },
      { name: 'trip.pdf', invoiceType: '', invoiceNumber: '', tripSheet: { platform: '滴滴', total: 30.31 } },
    ];
    const { sheets } = workbookTables(files);
    const [list] = sheets;
    expect(list.name).toBe('发票统计');
    expect(list.filter).toBe(true);
    expect(list.totals).toBe('合计');
    expect(list.columns.map((column) => column.head)).toEqual([
      ...['备注', '文件名', '发票类型', '发票代码', '发票号码', '金额', '开票日期', '校验码'],
      ...['销售方名称', '销售方纳税人识别号', '购买方名称', '购买方纳税人识别号', '不含税金额', '税额', '文件格式'],
      ...['价税合计', '价税合计来源', '行程', '序号', '历史'],
    ]);
    // Amounts are written as numbers with two decimals, dates as dates.
    expect(Object.fromEntries(list.columns.filter((c) => c.kind !== 'text').map((c) => [c.head, c.kind]))).toEqual({
      金额: 'amount',
      开票日期: 'date',
      不含税金额: 'amount',
      税额: 'amount',
      价税合计: 'amount',
    });
    const _ = null;
    expect(list.rows).toEqual([
      [
        ...['红字', 'a.pdf', '增值税电子普通发票', '011002300111', '24112000000012345678', -12.5, '2024-05-01', '01234567890123456789'],
        ...['某某科技有限公司', '91110000MA00000000', _, '91440300MA5XXXXXX1', -11.06, -1.44, 'PDF/OFD/XML'],
        ...[_, _, _, _, _],
      ],
      [_, 'unrecognised.png', _, _, _, _, _, _, _, _, _, _, _, _, '图片', _, _, _, _, _],
      [_, 'odd.pdf', '09', _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _],
      [_, 'text-amount.pdf', _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _],
      [
        ...[_, 'rail.pdf', '铁路电子客票', _, _, 113, _, _, _, _, _, _, _, _, _],
        ...[113, '二维码', '北京南 → 上海虹桥 G1 2024-05-03', _, _],
      ],
      [_, 'gd.pdf', '通用机打发票（电子）', '144002309010', _, 88, _, _, _, _, _, _, _, _, _, 88.88, 'PDF文字', _, _, _],
      [_, 'toll.pdf', '通行费发票', _, _, 35, _, _, _, _, _, _, _, _, _, _, _, _, _, _],
      [_, 'trip.pdf', '行程单', _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _],
    ]);
  });

  it('lists the printed entries in print order with their numbers, the others after them', () => {
    const files = [
      { hostFileId: 'a', name: 'a.pdf', invoiceType: '32', invoiceAmount: 100 },
      { hostFileId: 'b', name: 'b.pdf', invoiceType: '51', invoiceAmount: 20.5 },
      { hostFileId: 'c', name: 'c.png' },
      { hostFileId: 'd', name: 'd.pdf', invoiceType: '04', invoiceAmount: 8.85, totalWithTax: 10 },
    ];
    const [list, summary] = workbookTables(files, ['d', 'a', 'b']).sheets;
    expect(list.rows.map((row) => [row[1], row[18]])).toEqual([
      ['d.pdf', '1'],
      ['a.pdf', '2'],
      ['b.pdf', '3'],
      ['c.png', null],
    ]);
    // 汇总: count, 金额 and 价税合计 per type in the order first printed, then all.
    expect(summary.name).toBe('汇总');
    expect(summary.columns.map((column) => [column.head, column.kind])).toEqual([
      ['票种', 'text'],
      ['张数', 'count'],
      ['金额', 'amount'],
      ['价税合计', 'amount'],
    ]);
    expect(summary.rows).toEqual([
      ['普票', 2, 108.85, 110],
      ['火车票', 1, 20.5, 20.5],
      ['未识别', 1, 0, 0],
      ['合计', 4, 129.35, 130.5],
    ]);
    // Without a build yet: the queue's order, no numbers.
    expect(workbookTables(files).sheets[0].rows.map((row) => [row[1], row[18]])).toEqual([
      ['a.pdf', null],
      ['b.pdf', null],
      ['c.png', null],
      ['d.pdf', null],
    ]);
  });

  it('cuts a text past what a cell holds and marks it', () => {
    const long = '名'.repeat(40000);
    // One character before the pairs puts a high surrogate where the cut falls.
    const pair = `a${'😀'.repeat(20000)}`;
    const [row] = toExportRows([{ name: 'a.xml', seller: { name: long }, buyer: { name: pair } }]);
    expect(row.销售方名称).toHaveLength(32767);
    expect(row.销售方名称.endsWith('名…')).toBe(true);
    // Never half a character: the cut falls before a surrogate pair, not inside it.
    expect(row.购买方名称.length).toBeLessThanOrEqual(32767);
    expect(row.购买方名称.endsWith('😀…')).toBe(true);
    expect(toExportRows([{ name: 'b.xml', seller: { name: '名'.repeat(32767) } }])[0].销售方名称).toHaveLength(32767);
  });

  it('names the workbook after the local date and the grouped total', () => {
    const may1 = new Date(2024, 4, 1, 0, 5);
    const cases = [
      [[{ invoiceAmount: 1000 }, { invoiceAmount: 234.5 }, { invoiceAmount: null }], '2024年05月01日_总额1,234.50元_发票统计.xlsx'],
      [[{ invoiceAmount: null }, { invoiceAmount: 'x' }], '2024年05月01日_总额0.00元_发票统计.xlsx'],
      [[{ invoiceAmount: 100 }, { invoiceAmount: -30.25 }], '2024年05月01日_总额69.75元_发票统计.xlsx'],
      [[{ invoiceAmount: 0.1 }, { invoiceAmount: 0.2 }], '2024年05月01日_总额0.30元_发票统计.xlsx'],
      [[], '2024年05月01日_总额0.00元_发票统计.xlsx'],
    ];
    for (const [files, name] of cases) expect(exportFileName(files, may1)).toBe(name);
    expect(exportFileName([{ invoiceAmount: 1234567.891 }], new Date(2025, 11, 31, 23, 59))).toBe(
      '2025年12月31日_总额1,234,567.89元_发票统计.xlsx',
    );
    // A total past the largest number is no amount: it reads 0.00.
    expect(exportFileName([{ invoiceAmount: 1e308 }, { invoiceAmount: 1e308 }], may1)).toBe(
      '2024年05月01日_总额0.00元_发票统计.xlsx',
    );
  });
});

describe('merged PDF', () => {
  it('dates the file name in UTC', () => {
    const cases = [
      ['2024-05-02T00:30:00+08:00', 'Merivon-2024-05-01.pdf'],
      ['2024-05-01T23:30:00-05:00', 'Merivon-2024-05-02.pdf'],
      ['2024-12-31T12:00:00Z', 'Merivon-2024-12-31.pdf'],
    ];
    for (const [when, name] of cases) expect(pdfFileName(new Date(when))).toBe(name);
  });
});
