import { describe, expect, test } from 'vitest';
import {
  errorText,
  escapeHtml,
  groupThousands,
  roundToTenth,
} from '../../src/utils.js';

describe('errorText', () => {
  test.each([
    [new Error('读取文件信息失败: no such file'), '读取文件信息失败: no such file'],
    ['plain host text', 'plain host text'],
    [{ message: '对象消息' }, '对象消息'],
    [42, '42'],
    [null, ''],
    [undefined, ''],
  ])('%o gives %o', (value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});

describe('escapeHtml', () => {
  test.each([
    ['<b>"a" & \'b\'</b>', '&lt;b&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/b&gt;'],
    ['&lt;', '&amp;lt;'], // ampersand first: an entity in the input is shown literally
    ['发票.pdf', '发票.pdf'],
    [123, '123'],
    [null, ''],
    [undefined, ''],
  ])('%o gives %o', (value, expected) => {
    expect(escapeHtml(value)).toBe(expected);
  });
});

describe('groupThousands', () => {
  test.each([
    ['1234567.89', '1,234,567.89'],
    ['1234567.891', '1,234,567.891'],
    ['123', '123'],
    ['1000', '1,000'],
    ['100000', '100,000'],
    ['0.00', '0.00'],
    ['-1234.50', '-1,234.50'],
    ['-123.00', '-123.00'],
    ['12.34567', '12.34567'], // nothing is grouped after the point
    ['1234.5678.9', '1,234.5678.9'], // only the part before the first point
    ['', ''],
    [1234, '1,234'],
  ])('%o gives %o', (value, expected) => {
    expect(groupThousands(value)).toBe(expected);
  });
});

describe('roundToTenth', () => {
  test.each([
    [0.7 + 0.1, 0.8],
    [1 - 0.1 - 0.1 - 0.1, 0.7],
    [2.4 + 0.1, 2.5],
    [0.25, 0.3], // halves go up
    [-0.25, -0.2], // halves go up, towards +∞
    [1.04999, 1],
    [1, 1],
  ])('%d gives %d', (value, expected) => {
    expect(roundToTenth(value)).toBe(expected);
  });

  test('zoom steps from 1 land exactly on tenths', () => {
    let zoom = 1;
    const seen = [];
    for (let i = 0; i < 15; i += 1) {
      zoom = Math.min(2.5, roundToTenth(zoom + 0.1));
      seen.push(zoom);
    }
    expect(seen.map((z) => String(z))).toEqual(
      '1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8 1.9 2 2.1 2.2 2.3 2.4 2.5'.split(' '),
    );
  });
});
