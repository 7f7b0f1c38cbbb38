import { describe, expect, it } from 'vitest';
import { queueReport } from '../../src/services/batch.js';

function entry(fields = {}) {
  return {
    name: 'x.pdf',
    members: [{ name: fields.name || 'x.pdf' }],
    formats: ['PDF'],
    previewStatus: 'ready',
    previewError: '',
    recognitionStatus: 'ready',
    recognitionError: '',
    invoiceType: '10',
    invoiceCode: '044031900111',
    invoiceDate: '2024-01-01',
    invoiceNumber: '',
    invoiceAmount: 1,
    ...fields,
  };
}

// The batch command's account is the window's queue in its own words: one row's texts per
// entry, the tabs' counts and the summary line's totals.
describe('the batch report', () => {
  const files = [
    entry({ name: 'a.pdf', invoiceNumber: ' 00000001 ', invoiceAmount: 1234.5 }),
    entry({ name: 'a2.pdf', invoiceNumber: '00000001', invoiceAmount: 1234.5 }),
    entry({ name: 'b.pdf', invoiceType: '31', invoiceCode: '', invoiceNumber: '24000000000000000002', invoiceAmount: 0.1 }),
    entry({ name: 'c.pdf', invoiceType: '', invoiceDate: '', invoiceAmount: null, recognitionStatus: 'unrecognized', recognitionError: '未识别到发票二维码' }),
    entry({ name: 'd.pdf', invoiceNumber: '00000004', previewStatus: 'failed', previewError: 'PDF已加密' }),
    entry({ name: 'e.xml', formats: ['XML'], invoiceNumber: '00000005', previewStatus: 'pageless' }),
  ];
  const report = queueReport(files);

  it('gives each entry its row texts, the full number and its status', () => {
    expect(report.entries.map((e) => [e.name, e.type, e.number, e.amountText, e.status, e.statusText, e.error])).toEqual([
      ['a.pdf', '普票', '00000001', '1,234.50元', 'duplicate', '重复', ''],
      ['a2.pdf', '普票', '00000001', '1,234.50元', 'duplicate', '重复', ''],
      ['b.pdf', '专票', '24000000000000000002', '0.10元', 'ok', '正常', ''],
      ['c.pdf', '', '', '', 'unrecognized', '未识别', '未识别到发票二维码'],
      ['d.pdf', '普票', '00000004', '1.00元', 'failed', '预览失败', 'PDF已加密'],
      ['e.xml', '普票', '00000005', '1.00元', 'ok', '正常', ''],
    ]);
    expect(report.entries[2]).toMatchObject({ typeCode: '31', typeName: '数电发票(增值税专用发票)', code: '', amount: 0.1 });
    expect(report.entries[3].amount).toBeNull();
  });

  it('counts and totals as the window shows them', () => {
    expect(report.counts).toEqual({ all: 6, duplicate: 2, unrecognized: 1, recognized: 5, normal: 4, special: 1, train: 0, air: 0 });
    expect(report.totals).toEqual({
      recognized: '2,471.10元',
      normal: '2,471.00元',
      special: '0.10元',
      train: '0.00元',
      air: '0.00元',
      totalWithTax: '2,471.10元',
    });
    expect(report.amounts).toMatchObject({ recognized: 2471.1, normal: 2471, special: 0.1 });
    // No tickets, and no classic invoice whose total with tax differs: the window shows neither.
    expect(report.shown).toEqual({ train: false, air: false, totalWithTax: false });
  });
});
