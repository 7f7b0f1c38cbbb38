import { describe, expect, it } from 'vitest';
import {
  filterEntries,
  findDuplicateNumbers,
  formatInvoiceAmount,
  invoiceNumberTail,
  invoiceTypeLabel,
  isNumericInvoiceAmount,
  sumInvoiceAmounts,
  moveFile,
  placeTooltip,
  queueRowClass,
  queueStatusText,
  sortInvoiceFiles,
  summarizeQueue,
  toolbarState,
  uploadLine,
} from '../../src/services/queue-model.js';

function entry(fields = {}) {
  return {
    localFileId: fields.name || 'id',
    name: 'x.pdf',
    previewStatus: 'ready',
    recognitionStatus: 'ready',
    invoiceType: '04',
    invoiceCode: '',
    invoiceDate: '2024-01-01',
    invoiceNumber: '',
    invoiceAmount: 1,
    pages: [],
    ...fields,
  };
}

const names = (list) => list.map((e) => e.name);

describe('amounts', () => {
  it.each([
    [1234.5, '1,234.50'],
    [-0.5, '-0.50'],
    [0, '0.00'],
    [-0, '0.00'],
    [-0.001, '0.00'],
    [1234567.891, '1,234,567.89'],
    [-1234.5, '-1,234.50'],
    [100, '100.00'],
    [999999.995, '999,999.99'], // stored value lies just below the half
    [0.125, '0.13'], // exact half rounds away from zero
    [-0.125, '-0.13'],
    [1.005, '1.00'], // stored as 1.00499…
    [null, ''],
    [undefined, ''],
    ['12.5', ''],
    [Number.NaN, ''],
    [Infinity, ''],
  ])('formatInvoiceAmount(%s) is %j', (value, text) => {
    expect(formatInvoiceAmount(value)).toBe(text);
  });

  it.each([
    [0, true],
    [-3.2, true],
    [null, false],
    ['1', false],
    [Number.NaN, false],
    [-Infinity, false],
  ])('isNumericInvoiceAmount(%s) is %s', (value, expected) => {
    expect(isNumericInvoiceAmount(value)).toBe(expected);
  });
});

describe('cells and statuses', () => {
  it('shows the last six characters of the trimmed number', () => {
    expect(invoiceNumberTail('24952000000029282138')).toBe('282138');
    expect(invoiceNumberTail(' 1234 ')).toBe('1234');
    expect(invoiceNumberTail('')).toBe('');
  });

  it.each([
    [{ invoiceType: '01' }, '专票'],
    [{ invoiceType: ' 31 ' }, '专票'],
    [{ invoiceType: '0 8' }, '专票'],
    [{ invoiceType: '04' }, '普票'],
    [{ invoiceType: '10' }, '普票'],
    [{ invoiceType: '20', invoiceCode: '044002100113' }, '专票'],
    [{ invoiceType: '20', invoiceCode: '144002309010' }, '普票'],
    [{ invoiceType: '20', invoiceCode: '' }, '普票'],
    [{ invoiceType: '51' }, '火车票'],
    [{ invoiceType: '61' }, '机票'],
    [{ invoiceType: '', invoiceKind: '通行费发票' }, '普票'],
    [{ invoiceType: '', invoiceKind: '财政电子票据' }, '普票'],
    [{ invoiceType: '', tripSheet: { platform: '滴滴', total: 1 } }, '行程单'],
    [{ invoiceType: '' }, '--'],
  ])('entry %j reads %s', (entry, label) => {
    expect(invoiceTypeLabel(entry)).toBe(label);
  });

  it('gives the status by the first matching rule', () => {
    const dups = new Set(['X']);
    const cases = [
      [{ recognitionStatus: 'pending', previewStatus: 'pending' }, '处理中'],
      [{ previewStatus: 'pending', invoiceNumber: 'X' }, '处理中'],
      [{ invoiceNumber: ' X ' }, '重复'],
      [{ recognitionStatus: 'unrecognized', previewStatus: 'failed' }, '未识别'],
      [{ previewStatus: 'failed' }, '预览失败'],
      [{ invoiceNumber: 'Y' }, '正常'],
    ];
    for (const [fields, text] of cases) {
      expect(queueStatusText(entry(fields), dups)).toBe(text);
    }
  });

  it('classes duplicate, incomplete and plain rows', () => {
    const dups = new Set(['X']);
    const cases = [
      [{ invoiceNumber: 'X', recognitionStatus: 'pending' }, 'queue-item duplicate'],
      [{ invoiceNumber: 'Y', invoiceAmount: null }, 'queue-item warn'],
      [{ invoiceNumber: '', recognitionStatus: 'unrecognized' }, 'queue-item warn'],
      [{ invoiceNumber: 'Y' }, 'queue-item'],
    ];
    for (const [fields, className] of cases) {
      expect(queueRowClass(entry(fields), dups)).toBe(className);
    }
  });
});

describe('duplicates, filter and summary', () => {
  it('marks every copy of a repeated number and forgets it after a removal', () => {
    const files = [
      entry({ name: 'a', invoiceNumber: 'X' }),
      entry({ name: 'b', invoiceNumber: ' X' }),
      entry({ name: 'c', invoiceNumber: 'Y' }),
      entry({ name: 'd', invoiceNumber: '' }),
      entry({ name: 'e', invoiceNumber: '' }),
    ];
    const dups = findDuplicateNumbers(files);
    expect([...dups]).toEqual(['X']);
    expect(summarizeQueue(files).duplicateCount).toBe(2);
    expect(names(filterEntries(files, 'duplicate', dups))).toEqual(['a', 'b']);
    expect(queueStatusText(files[2], dups)).toBe('正常');

    const afterRemoval = files.filter((e) => e.name !== 'a');
    const dupsAfter = findDuplicateNumbers(afterRemoval);
    expect(summarizeQueue(afterRemoval).duplicateCount).toBe(0);
    expect(queueStatusText(afterRemoval[0], dupsAfter)).toBe('正常');
  });

  it('filters unrecognised entries and shows all for any other value', () => {
    const files = [entry({ name: 'a' }), entry({ name: 'b', recognitionStatus: 'unrecognized' })];
    const dups = findDuplicateNumbers(files);
    expect(names(filterEntries(files, 'unrecognized', dups))).toEqual(['b']);
    expect(names(filterEntries(files, 'bogus', dups))).toEqual(['a', 'b']);
    expect(filterEntries(files, 'duplicate', dups)).toEqual([]);
  });

  it('adds up recognised, ordinary and special invoices', () => {
    const files = [
      entry({ invoiceType: '01', invoiceAmount: 100, invoiceNumber: '1' }),
      entry({ invoiceType: '04', invoiceAmount: 50.5, invoiceNumber: '2' }),
      entry({ recognitionStatus: 'unrecognized', invoiceAmount: null, invoiceDate: '' }),
      entry({ recognitionStatus: 'pending', invoiceAmount: 7 }),
    ];
    const s = summarizeQueue(files);
    expect(s).toMatchObject({
      recognizedCount: 2,
      normalCount: 1,
      specialCount: 1,
      unrecognizedCount: 1,
      duplicateCount: 0,
    });
    expect(formatInvoiceAmount(s.recognizedAmount)).toBe('150.50');
    expect(formatInvoiceAmount(s.normalAmount)).toBe('50.50');
    expect(formatInvoiceAmount(s.specialAmount)).toBe('100.00');
  });

  it('counts type 20 as special only when its code ends in 13', () => {
    const s = summarizeQueue([
      entry({ invoiceType: '20', invoiceCode: '044002100113', invoiceAmount: 9709, invoiceNumber: '1' }),
      entry({ invoiceType: '20', invoiceCode: '144002309010', invoiceAmount: 88, invoiceNumber: '3' }),
      entry({ invoiceType: '10', invoiceAmount: 510.68, invoiceNumber: '2' }),
    ]);
    expect([s.normalCount, s.specialCount]).toEqual([2, 1]);
    expect(formatInvoiceAmount(s.specialAmount)).toBe('9,709.00');
    expect(formatInvoiceAmount(s.normalAmount)).toBe('598.68');
  });

  it('counts tickets in their own buckets, red-letter invoices with their sign, trip sheets nowhere', () => {
    const s = summarizeQueue([
      entry({ invoiceType: '51', invoiceAmount: 113, invoiceNumber: 'T1', totalWithTax: 113 }),
      entry({ invoiceType: '51', invoiceAmount: 98.5, invoiceNumber: 'T2', totalWithTax: 98.5 }),
      entry({ invoiceType: '61', invoiceAmount: 1130, invoiceNumber: 'A1', totalWithTax: 1130 }),
      entry({ invoiceType: '04', invoiceAmount: 283.02, invoiceNumber: 'H1', totalWithTax: 300 }),
      entry({ invoiceType: '04', invoiceAmount: -283.02, invoiceNumber: 'H2', totalWithTax: -300, redLetter: true }),
      entry({ invoiceType: '', invoiceNumber: '', recognitionStatus: 'unrecognized', tripSheet: { platform: '滴滴', total: 30.31 } }),
    ]);
    expect([s.trainCount, formatInvoiceAmount(s.trainAmount)]).toEqual([2, '211.50']);
    expect([s.airCount, formatInvoiceAmount(s.airAmount)]).toEqual([1, '1,130.00']);
    expect([s.normalCount, formatInvoiceAmount(s.normalAmount)]).toEqual([2, '0.00']);
    expect([s.recognizedCount, s.unrecognizedCount]).toEqual([5, 0]);
    expect(formatInvoiceAmount(s.recognizedTotalWithTax)).toBe('1,341.50');
  });

  it('counts a recognised entry with an empty type as ordinary', () => {
    const s = summarizeQueue([entry({ invoiceType: '', invoiceAmount: 3 })]);
    expect([s.normalCount, s.specialCount]).toEqual([1, 0]);
  });
});

describe('entries with some fields missing', () => {
  // A blockchain invoice: number and amount, neither date nor type.
  const chain = entry({ name: 'chain', invoiceType: '', invoiceDate: '', invoiceNumber: '24400000000123', invoiceAmount: 88 });
  const noDate = entry({ name: 'noDate', invoiceType: '01', invoiceDate: '', invoiceNumber: '5550001', invoiceAmount: 12 });
  const textAmount = entry({ name: 'textAmount', invoiceNumber: '6660001', invoiceDate: '2024-03-01', invoiceAmount: '15.00' });
  const dated = entry({ name: 'dated', invoiceNumber: '7770001', invoiceDate: '2024-02-01', invoiceAmount: 5 });
  const unknown = entry({ name: 'unknown', invoiceType: '', invoiceDate: '', invoiceNumber: '', invoiceAmount: null, recognitionStatus: 'unrecognized' });
  const all = [unknown, dated, textAmount, noDate, chain];

  it('shows a recognised status on an incomplete row, and a type only when there is one', () => {
    const dups = findDuplicateNumbers(all);
    // [entry, status, row class, type label]
    const cases = [
      [chain, '正常', 'queue-item warn', '--'],
      [noDate, '正常', 'queue-item warn', '专票'],
      [textAmount, '正常', 'queue-item warn', '普票'],
      [dated, '正常', 'queue-item', '普票'],
      [unknown, '未识别', 'queue-item warn', '--'],
    ];
    for (const [e, status, className, label] of cases) {
      expect([queueStatusText(e, dups), queueRowClass(e, dups), invoiceTypeLabel(e)], e.name).toEqual([
        status,
        className,
        label,
      ]);
    }
  });

  it.each([
    ['date-only', 'bottom', ['chain', 'noDate', 'dated', 'textAmount', 'unknown']],
    ['date-only', 'top', ['unknown', 'chain', 'noDate', 'dated', 'textAmount']],
    ['type-date', 'bottom', ['chain', 'dated', 'textAmount', 'noDate', 'unknown']],
  ])('sorts a numbered entry without a date among the recognised: %s, %s', (field, placement, expected) => {
    expect(names(sortInvoiceFiles(all, field, placement))).toEqual(expected);
  });

  it('counts every recognised entry and adds up only numeric amounts', () => {
    const s = summarizeQueue(all);
    expect(s).toMatchObject({ recognizedCount: 4, normalCount: 3, specialCount: 1, unrecognizedCount: 1 });
    expect(formatInvoiceAmount(s.recognizedAmount)).toBe('105.00');
    expect(formatInvoiceAmount(s.normalAmount)).toBe('93.00');
    expect(formatInvoiceAmount(s.specialAmount)).toBe('12.00');
    expect(formatInvoiceAmount(textAmount.invoiceAmount)).toBe('');
  });
});

describe('sortInvoiceFiles', () => {
  const P = entry({ name: 'P', invoiceDate: '2024-02-01', invoiceType: '04', invoiceNumber: '1' });
  const Q = entry({ name: 'Q', invoiceDate: '2024-01-15', invoiceType: '01', invoiceNumber: '2' });
  const R = entry({ name: 'R', invoiceDate: '', invoiceNumber: '', recognitionStatus: 'unrecognized' });
  const S = entry({ name: 'S', invoiceDate: '2024-01-15', invoiceType: '04', invoiceNumber: '3' });

  it.each([
    ['date-only', 'bottom', ['S', 'Q', 'P', 'R']],
    ['type-date', 'bottom', ['S', 'P', 'Q', 'R']],
    ['date-only', 'top', ['R', 'S', 'Q', 'P']],
    ['type-date', 'top', ['R', 'S', 'P', 'Q']],
    ['date-only', 'keep', ['S', 'Q', 'R', 'P']],
    ['type-date', 'keep', ['S', 'P', 'R', 'Q']],
    ['anything', 'anything', ['S', 'Q', 'P', 'R']],
  ])('%s with %s', (field, placement, expected) => {
    expect(names(sortInvoiceFiles([P, Q, R, S], field, placement))).toEqual(expected);
  });

  it('sorts by type in the summary line’s buckets: 普票, 专票, 火车票, 机票', () => {
    const train = entry({ name: 'train', invoiceDate: '2024-01-01', invoiceType: '51', invoiceNumber: '4' });
    const air = entry({ name: 'air', invoiceDate: '2023-12-01', invoiceType: '61', invoiceNumber: '5' });
    const toll = entry({ name: 'toll', invoiceDate: '2024-03-01', invoiceType: '', invoiceKind: '通行费发票', invoiceNumber: '6' });
    expect(names(sortInvoiceFiles([air, P, train, Q, toll, S], 'type-date', 'bottom'))).toEqual(['S', 'P', 'toll', 'Q', 'train', 'air']);
    expect(names(sortInvoiceFiles([air, P, train, Q, toll, S], 'date-only', 'bottom'))).toEqual(['air', 'train', 'S', 'Q', 'P', 'toll']);
  });

  it('is stable and idempotent for entries equal on every key', () => {
    const list = ['a', 'b', 'c', 'd'].map((name) => entry({ name, invoiceNumber: `N${name}` }));
    list.forEach((e) => {
      e.invoiceNumber = '';
      e.invoiceDate = '2024-01-01';
    });
    const once = sortInvoiceFiles(list, 'date-only', 'bottom');
    expect(names(once)).toEqual(['a', 'b', 'c', 'd']);
    expect(names(sortInvoiceFiles(once, 'date-only', 'bottom'))).toEqual(names(once));
  });

  it('puts duplicates after every non-duplicate, then number tail and amount decide', () => {
    const list = [
      entry({ name: 'dupEarly1', invoiceDate: '2020-01-01', invoiceNumber: 'X' }),
      entry({ name: 'late', invoiceDate: '2025-01-01', invoiceNumber: '900000' }),
      entry({ name: 'dupEarly2', invoiceDate: '2020-01-02', invoiceNumber: 'X' }),
      entry({ name: 'tailB', invoiceDate: '2024-01-01', invoiceNumber: '11000002', invoiceAmount: 5 }),
      entry({ name: 'tailA2', invoiceDate: '2024-01-01', invoiceNumber: '22000001', invoiceAmount: 9 }),
      entry({ name: 'tailA1', invoiceDate: '2024-01-01', invoiceNumber: '33000001', invoiceAmount: null }),
    ];
    expect(names(sortInvoiceFiles(list, 'date-only', 'bottom'))).toEqual([
      'tailA1',
      'tailA2',
      'tailB',
      'late',
      'dupEarly1',
      'dupEarly2',
    ]);
  });

  it('treats entries still being processed as unrecognised', () => {
    const pending = entry({ name: 'pending', invoiceDate: '', recognitionStatus: 'pending' });
    expect(names(sortInvoiceFiles([pending, P], 'date-only', 'bottom'))).toEqual(['P', 'pending']);
  });
});

describe('moveFile', () => {
  const list = ['A', 'B', 'C', 'D'];
  it.each([
    [0, 2, ['B', 'C', 'A', 'D']],
    [3, 1, ['A', 'D', 'B', 'C']],
    [1, 1, ['A', 'B', 'C', 'D']],
  ])('moves %d to %d', (from, to, expected) => {
    expect(moveFile(list, from, to)).toEqual(expected);
    expect(list).toEqual(['A', 'B', 'C', 'D']);
  });

  it.each([
    [-1, 0],
    [0, 4],
    [4, 0],
    [0.5, 1],
  ])('ignores %s → %s', (from, to) => {
    expect(moveFile(list, from, to)).toBeNull();
  });
});

describe('placeTooltip', () => {
  it('puts the tooltip above a row that leaves room', () => {
    expect(placeTooltip({ left: 100, top: 300, width: 800, height: 70 }, 218, 29, 1440, 900)).toEqual({
      left: 500,
      top: 271,
    });
  });

  it('puts the tooltip below a row at the very top of the window', () => {
    expect(placeTooltip({ left: 0, top: 10, width: 800, height: 70 }, 218, 29, 1440, 900).top).toBe(80);
  });

  it('keeps the tooltip inside a 200 px window', () => {
    expect(placeTooltip({ left: 0, top: 100, width: 800, height: 70 }, 218, 29, 200, 900).left).toBe(83);
    expect(placeTooltip({ left: -500, top: 100, width: 40, height: 70 }, 0, 0, 200, 900).left).toBe(83);
  });

  it('clamps into the window when neither above nor below fits', () => {
    expect(placeTooltip({ left: 0, top: 10, width: 100, height: 40 }, 218, 29, 1000, 60)).toEqual({
      left: 117,
      top: 31,
    });
    expect(placeTooltip({ left: 0, top: 5, width: 100, height: 40 }, 218, 29, 1000, 20).top).toBe(0);
  });

  it('falls back to 218 × 29 when the tooltip has no rendered size', () => {
    expect(placeTooltip({ left: 0, top: 100, width: 10, height: 10 }, 0, 0, 1000, 900)).toEqual({
      left: 117,
      top: 71,
    });
  });
});

describe('upload line and toolbar', () => {
  const base = () => ({
    files: [],
    previewPages: [],
    isUploading: false,
    uploadDone: 0,
    uploadTotal: 0,
    isDownloading: false,
    isPrinting: false,
    isExporting: false,
  });

  it('reads progress, emptiness and the count', () => {
    expect(uploadLine({ ...base(), isUploading: true, uploadDone: 1, uploadTotal: 3 })).toEqual({
      text: '正在处理 1/3 个文件...',
      busy: true,
      empty: false,
    });
    expect(uploadLine(base())).toEqual({ text: '或点击选择本地文件（支持多选）', busy: false, empty: true });
    expect(uploadLine({ ...base(), files: [1, 2, 3, 4, 5] })).toEqual({
      text: '已上传5/5个文件',
      busy: false,
      empty: false,
    });
  });

  it.each([
    ['a print being painted', { isPrinting: true, printDone: 1, printTotal: 3 }, ['正在打印 1/3', true]],
    ['a print still in its dialog', { isPrinting: true, printDone: 0, printTotal: 0 }, ['已上传3/3个文件', false]],
    ['reading files while printing', { isPrinting: true, printDone: 1, printTotal: 3, isUploading: true, uploadDone: 2, uploadTotal: 5 }, ['正在处理 2/5 个文件...', true]],
  ])('shows %s', (_name, fields, [text, busy]) => {
    expect(uploadLine({ ...base(), files: [1, 2, 3], ...fields })).toEqual({ text, busy, empty: false });
  });

  it.each([
    ['empty queue', {}, [true, true, true, true]],
    ['one entry, no sheets', { files: [1] }, [true, true, false, false]],
    ['sheets', { files: [1], previewPages: [1] }, [false, false, false, false]],
    ['uploading', { files: [1], previewPages: [1], isUploading: true }, [true, true, true, false]],
    ['exporting', { files: [1], previewPages: [1], isExporting: true }, [true, true, true, false]],
    ['printing', { files: [1], previewPages: [1], isPrinting: true }, [true, true, true, false]],
    ['downloading', { files: [1], previewPages: [1], isDownloading: true }, [true, true, true, false]],
  ])('%s', (_, fields, [download, print, exportData, sort]) => {
    const t = toolbarState({ ...base(), ...fields });
    expect([t.downloadDisabled, t.printDisabled, t.exportDisabled, t.sortDisabled]).toEqual([
      download,
      print,
      exportData,
      sort,
    ]);
  });

  it('labels the busy buttons', () => {
    const idle = toolbarState(base());
    expect([idle.downloadLabel, idle.printLabel, idle.exportLabel]).toEqual(['下载PDF', '一键打印', '导出表格']);
    const busy = toolbarState({ ...base(), isDownloading: true, isPrinting: true, isExporting: true });
    expect([busy.downloadLabel, busy.printLabel, busy.exportLabel]).toEqual(['生成中...', '打印中...', '导出中...']);
  });
});

describe('sumInvoiceAmounts', () => {
  it.each([
    // The host's whole fen decide; without them the amount is rounded to fen first.
    [[{ invoiceAmountFen: 10, invoiceAmount: 0.1 }, { invoiceAmountFen: 20, invoiceAmount: 0.2 }], 0.3],
    [[{ invoiceAmount: 0.1 }, { invoiceAmount: 0.2 }], 0.3],
    [Array.from({ length: 100 }, () => ({ invoiceAmountFen: 1 })), 1],
    [[{ invoiceAmountFen: -26800 }, { invoiceAmountFen: 26800 }], 0],
    [[{ invoiceAmount: '12.50' }, { invoiceAmount: null }, {}], 0],
  ])('%j sums to %d', (entries, total) => {
    expect(sumInvoiceAmounts(entries)).toBe(total);
  });
});
