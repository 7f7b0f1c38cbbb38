import { describe, expect, it } from 'vitest';
import {
  normalizeInvoiceDate,
  parseInvoiceAmount,
  parseInvoiceQr,
} from '../../src/services/recognition.js';

describe('normalizeInvoiceDate', () => {
  it.each([
    ['20240105', '2024-01-05'],
    [' 20240105 ', '2024-01-05'],
    ['20240231', '2024-02-31'],
    ['00001231', '0000-12-31'],
    ['2024-01-05', '2024-01-05'],
    ['2024105', '2024105'],
    ['2024年1月5日', '2024年1月5日'],
    ['２０２４０１０５', '２０２４０１０５'],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeInvoiceDate(input)).toBe(expected);
  });

  it.each([
    ['', '开票日期不能为空'],
    ['   ', '开票日期不能为空'],
    [undefined, '开票日期不能为空'],
    ['20241301', '开票日期不是有效日期'],
    ['20240001', '开票日期不是有效日期'],
    ['20240100', '开票日期不是有效日期'],
    ['20240132', '开票日期不是有效日期'],
  ])('%j fails with %s', (input, message) => {
    expect(() => normalizeInvoiceDate(input)).toThrow(message);
  });
});

describe('parseInvoiceAmount', () => {
  it.each([
    ['1234.50', 1234.5],
    ['-88.00', -88],
    ['1e3', 1000],
    ['+2.5', 2.5],
    ['.5', 0.5],
    ['7.', 7],
    [' 66.37 ', 66.37],
    ['0', 0],
  ])('%j gives %d', (input, expected) => {
    expect(parseInvoiceAmount(input)).toBe(expected);
  });

  it.each(['', '  ', '1,234.50', '¥12', '12元', 'abc', '0x10', 'Infinity', '1e400', 'NaN', '1 2'])(
    '%j fails',
    (input) => {
      expect(() => parseInvoiceAmount(input)).toThrow('发票金额格式不正确');
    },
  );
});

describe('parseInvoiceQr', () => {
  it('reads a classic payload with a trailing comma', () => {
    const text = '01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,';
    expect(parseInvoiceQr(text)).toEqual({
      invoiceType: '10',
      invoiceCode: '061002001211',
      invoiceDate: '2020-12-11',
      invoiceNumber: '90466354',
      invoiceAmount: 66.37,
      invoiceCheckCode: '59832086882493531265',
      qrText: text,
    });
  });

  it('accepts six fields, empty type and code, blanks around fields', () => {
    expect(parseInvoiceQr('01,,,12345678,10,20240105')).toMatchObject({
      invoiceType: '',
      invoiceCode: '',
      invoiceNumber: '12345678',
      invoiceAmount: 10,
      invoiceDate: '2024-01-05',
      invoiceCheckCode: '',
    });
    expect(parseInvoiceQr('01,32, ,24952000000029282138,166.84,20240311, ,6C1E')).toMatchObject({
      invoiceType: '32',
      invoiceCode: '',
      invoiceNumber: '24952000000029282138',
      invoiceCheckCode: '',
    });
  });

  it('ignores fields from position 7 on', () => {
    expect(parseInvoiceQr('01,04,1,2,3,20240105,CHECK,EXTRA,MORE')).toMatchObject({
      invoiceCheckCode: 'CHECK',
    });
  });

  it.each([
    ['01,04,1,2,3', '发票二维码字段数量不足'],
    ['https://example.invalid/verify?hash=1', '发票二维码字段数量不足'],
    ['', '发票二维码字段数量不足'],
    [null, '发票二维码字段数量不足'],
    ['01,04,1,,3,20241301', '开票日期不是有效日期'], // date is checked before the number
    ['01,04,1,,3,', '开票日期不能为空'],
    ['01,04,1,,3,20240105', '发票号码不能为空'],
    ['01,04,1,  ,x,20240105', '发票号码不能为空'], // number before amount
    ['01,04,1,2,,20240105', '发票金额格式不正确'],
    ['01,04,1,2,"1,234.50",20240105', '发票金额格式不正确'],
  ])('%j fails with %s', (text, message) => {
    expect(() => parseInvoiceQr(text)).toThrow(message);
  });
});
