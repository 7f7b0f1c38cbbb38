import { describe, expect, it } from 'vitest';
import {
  ledgerEventDetail,
  ledgerEventText,
  ledgerKeys,
  ledgerMark,
  latestLedgerText,
} from '../../src/services/ledger-marks.js';
import { filterEntries, summarizeQueue } from '../../src/services/queue-model.js';

const printed = { kind: 'printed', date: '2026-11-03', user: 'me', colleague: false, printer: 'HP-2F', sheets: 2 };
const reimbursed = { kind: 'reimbursed', date: '2026-11-05', user: 'me', colleague: false, note: '三月差旅' };
const byColleague = { kind: 'printed', date: '2026-11-04', user: 'wangfang', colleague: true };

describe('ledger marks', () => {
  it.each([
    [printed, '已于 2026-11-03 打印', '已于 2026-11-03 打印（打印机 HP-2F，2 张）'],
    [reimbursed, '已于 2026-11-05 报销', '已于 2026-11-05 报销（备注：三月差旅）'],
    [byColleague, '已于 2026-11-04 由 wangfang 打印', '已于 2026-11-04 由 wangfang 打印'],
    [{ kind: 'saved', date: '2026-11-06', fileName: '合并.pdf' }, '已于 2026-11-06 存入PDF', '已于 2026-11-06 存入PDF（合并.pdf）'],
    [{ kind: 'exported', date: '2026-11-07' }, '已于 2026-11-07 导出表格', '已于 2026-11-07 导出表格'],
    [{ kind: 'unreimbursed', date: '2026-11-08' }, '已于 2026-11-08 取消报销', '已于 2026-11-08 取消报销'],
  ])('reads %j', (event, text, detail) => {
    expect(ledgerEventText(event)).toBe(text);
    expect(ledgerEventDetail(event)).toBe(detail);
  });

  it('shows the latest event on the row and every one in the tooltip', () => {
    const marks = { 'digital:1': [reimbursed, byColleague, printed] };
    const entry = { ledgerKey: 'digital:1' };
    expect(ledgerMark(entry, marks)).toEqual({
      text: '已于 2026-11-05 报销',
      title: [
        '已于 2026-11-05 报销（备注：三月差旅）',
        '已于 2026-11-04 由 wangfang 打印',
        '已于 2026-11-03 打印（打印机 HP-2F，2 张）',
      ].join('\n'),
    });
    expect(latestLedgerText(entry, marks)).toBe('已于 2026-11-05 报销');
    for (const unknown of [{ ledgerKey: 'digital:2' }, { ledgerKey: '' }, {}]) {
      expect(ledgerMark(unknown, marks)).toBeNull();
      expect(latestLedgerText(unknown, marks)).toBe('');
    }
  });

  it('filters and counts processed entries apart, without leaving any out', () => {
    const files = [
      { ledgerKey: 'digital:1', recognitionStatus: 'ready', invoiceNumber: '1', invoiceAmount: 1 },
      { ledgerKey: 'digital:2', recognitionStatus: 'ready', invoiceNumber: '2', invoiceAmount: 2 },
      { ledgerKey: 'file:ab', recognitionStatus: 'unrecognized' },
      { ledgerKey: 'digital:1', recognitionStatus: 'ready', invoiceNumber: '1', invoiceAmount: 1 },
    ];
    const marks = { 'digital:1': [printed], 'file:ab': [printed] };
    const shown = filterEntries(files, 'processed', new Set(), marks);
    expect(shown).toEqual([files[0], files[2], files[3]]);
    const summary = summarizeQueue(files, marks);
    expect(summary.processedCount).toBe(3);
    expect(summary.recognizedCount).toBe(3);
    expect(filterEntries(files, 'all', new Set(), marks)).toHaveLength(4);
    expect(ledgerKeys(files)).toEqual(['digital:1', 'digital:2', 'file:ab']);
  });
});
