import { describe, expect, it } from 'vitest';
import {
  EXPORT_COLUMNS,
  exportFileName,
  exportSheetTable,
  invoiceTypeName,
  toExportRows,
} from '../../src/services/invoice-sheet.js';
import {
  a4PageSize,
  pdfFileName,
  placeSheetImage,
  pngSizeFromDataUrl,
} from '../../src/services/pdf-layout.js';
import {
  printPageRule,
  printPageSize,
  printSheetStyles,
  zoomPercent,
} from '../../src/services/print-layout.js';
import {
  formatInvoiceAmount,
  invoiceTypeLabel,
  isNumericInvoiceAmount,
} from '../../src/services/queue-model.js';

const amounts = { formatInvoiceAmount, isNumericInvoiceAmount };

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
      ['31', '数电发票(增值税专用发票)', '专票'],
      ['32', '数电发票(普通发票)', '普票'],
      ['41', '通行费电子普通发票(卷式)', '普票'],
      ['51', '铁路电子客票', '普票'],
      ['61', '航空运输电子客票行程单', '普票'],
      ['99', '99', '普票'],
      ['', '', '--'],
      [null, '', '--'],
      [undefined, '', '--'],
      ['toString', 'toString', '普票'],
      ['constructor', 'constructor', '普票'],
    ];
    for (const [code, name, label] of cases) {
      expect(invoiceTypeName(code), String(code)).toBe(name);
      expect(invoiceTypeLabel(code), String(code)).toBe(label);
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
      },
      {
        name: 'unrecognised.png',
        invoiceType: '',
        invoiceCode: '',
        invoiceNumber: '',
        invoiceAmount: null,
        invoiceDate: '',
        invoiceCheckCode: '',
      },
      { name: 'odd.pdf', invoiceAmount: Number.NaN, invoiceType: '09' },
      { name: 'text-amount.pdf', invoiceAmount: '12.00' },
    ];
    const table = exportSheetTable(toExportRows(files, amounts));
    expect(table).toEqual([
      ['备注', '文件名', '发票类型', '发票代码', '发票号码', '金额', '开票日期', '校验码'],
      ['', 'a.pdf', '增值税电子普通发票', '011002300111', '24112000000012345678', -12.5, '2024-05-01', '01234567890123456789'],
      ['', 'unrecognised.png', '', '', '', '', '', ''],
      ['', 'odd.pdf', '09', '', '', '', '', ''],
      ['', 'text-amount.pdf', '', '', '', '', '', ''],
    ]);
    expect(EXPORT_COLUMNS).toEqual(table[0]);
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
    for (const [files, name] of cases) expect(exportFileName(files, amounts, may1)).toBe(name);
    expect(exportFileName([{ invoiceAmount: 1234567.891 }], amounts, new Date(2025, 11, 31, 23, 59))).toBe(
      '2025年12月31日_总额1,234,567.89元_发票统计.xlsx',
    );
    // A formatter that gives nothing falls back to 0.00.
    expect(exportFileName([], { ...amounts, formatInvoiceAmount: () => '' }, may1)).toBe(
      '2024年05月01日_总额0.00元_发票统计.xlsx',
    );
  });
});

describe('merged PDF geometry', () => {
  it('dates the file name in UTC', () => {
    const cases = [
      ['2024-05-02T00:30:00+08:00', 'Merivon-2024-05-01.pdf'],
      ['2024-05-01T23:30:00-05:00', 'Merivon-2024-05-02.pdf'],
      ['2024-12-31T12:00:00Z', 'Merivon-2024-12-31.pdf'],
    ];
    for (const [when, name] of cases) expect(pdfFileName(new Date(when))).toBe(name);
  });

  it('gives A4 in millimetres per orientation', () => {
    expect(a4PageSize('portrait')).toEqual({ width: 210, height: 297 });
    expect(a4PageSize('landscape')).toEqual({ width: 297, height: 210 });
    expect(a4PageSize('Landscape')).toEqual({ width: 210, height: 297 });
  });

  it('fills the page with A4-shaped images and fits any other without distortion', () => {
    const cases = [
      // composed sheets and exact A4 fill the page
      [[3508, 4961, 210, 297], { x: 0, y: 0, width: 210, height: 297 }],
      [[4961, 3508, 297, 210], { x: 0, y: 0, width: 297, height: 210 }],
      [[2480, 3508, 210, 297], { x: 0, y: 0, width: 210, height: 297 }],
      // a wide invoice page: full width, from the top
      [[2400, 1400, 210, 297], { x: 0, y: 0, width: 210, height: 122.5 }],
      // a tall narrow receipt: full height, centred across
      [[1000, 3000, 210, 297], { x: 55.5, y: 0, width: 99, height: 297 }],
      // a square image
      [[500, 500, 210, 297], { x: 0, y: 0, width: 210, height: 210 }],
      // unknown size: the page
      [[0, 0, 210, 297], { x: 0, y: 0, width: 210, height: 297 }],
      [[Number.NaN, 10, 210, 297], { x: 0, y: 0, width: 210, height: 297 }],
    ];
    for (const [args, expected] of cases) {
      const place = placeSheetImage(...args);
      for (const key of Object.keys(expected)) {
        expect(place[key], `${args} ${key}`).toBeCloseTo(expected[key], 9);
      }
      // never distorted, never off the page
      if (args[0] > 0 && args[1] > 0 && place.width !== args[2]) {
        expect(place.width / place.height).toBeCloseTo(args[0] / args[1], 9);
      }
      expect(place.x + place.width).toBeLessThanOrEqual(args[2] + 1e-9);
      expect(place.y + place.height).toBeLessThanOrEqual(args[3] + 1e-9);
    }
  });

  it('reads the pixel size from a PNG data URL header', () => {
    const header = Buffer.alloc(33);
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(header, 0);
    header.writeUInt32BE(13, 8);
    header.write('IHDR', 12, 'latin1');
    header.writeUInt32BE(4961, 16);
    header.writeUInt32BE(3508, 20);
    const png = `data:image/png;base64,${header.toString('base64')}`;
    expect(pngSizeFromDataUrl(png)).toEqual({ width: 4961, height: 3508 });
    header.writeUInt32BE(0x80000001, 16);
    expect(pngSizeFromDataUrl(`data:image/png;base64,${header.toString('base64')}`).width).toBe(0x80000001);

    const notPng = Buffer.from(header);
    notPng[1] = 0x51;
    const cases = [
      `data:image/png;base64,${notPng.toString('base64')}`,
      'data:image/png;base64,iVBORw0K',
      'data:image/png,plain',
      'data:image/png;base64,@@@@',
      'blob:http://x/1',
      '',
      null,
    ];
    for (const value of cases) expect(pngSizeFromDataUrl(value), String(value)).toBeNull();
  });
});

describe('print markup styles', () => {
  it('picks the page rule from the first sheet', () => {
    expect(printPageSize('landscape')).toBe('A4 landscape');
    expect(printPageSize('portrait')).toBe('A4 portrait');
    expect(printPageRule('A4 landscape')).toBe(
      '@page{size:A4 landscape;margin:0;} body{margin:0;background:#fff;} #print-root{padding:0;background:#fff;}',
    );
  });

  it('breaks after every sheet but the last and keeps each page box inside its paper', () => {
    const portrait = printSheetStyles('portrait', false, 1);
    expect(portrait.outer).toBe('page-break-after:always;padding:0;display:flex;justify-content:center;');
    expect(portrait.box).toMatch(/^width:210mm;height:296mm;overflow:hidden;/);
    expect(portrait.image).toBe('width:100%;max-width:none;display:block;');

    const last = printSheetStyles('landscape', true, 1.5);
    expect(last.outer).toBe('padding:0;display:flex;justify-content:center;');
    expect(last.box).toMatch(/^width:297mm;height:209mm;overflow:hidden;/);
    expect(last.image).toBe('width:150%;max-width:none;display:block;');
  });

  it('writes the zoom as a whole percentage', () => {
    const cases = [[1, 100], [0.5, 50], [2.5, 250], [0.7 + 0.1, 80], [1.15, 115], [Number.NaN, 100], [undefined, 100]];
    for (const [zoom, percent] of cases) expect(zoomPercent(zoom), String(zoom)).toBe(percent);
  });
});
