import { describe, expect, it } from 'vitest';
import { formatTagText, previewErrorTemplate, queueRowTemplate } from '../../src/services/queue.js';

const base = {
  name: 'a.pdf',
  previewStatus: 'ready',
  recognitionStatus: 'ready',
  invoiceType: '31',
  invoiceDate: '2024-01-05',
  invoiceNumber: '24952000000029282138',
  invoiceAmount: 1234.5,
  previewError: '',
};

describe('queue row markup', () => {
  it('escapes every inserted text, the tooltip included', () => {
    const html = queueRowTemplate({ ...base, name: `<img src=x onerror="alert('x')">&.pdf` }, new Set());
    const escaped = '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;.pdf';
    expect(html).toContain(
      `<div class="queue-cell name" title="${escaped}"><div class="file-name">${escaped}</div></div>`,
    );
    expect(html).not.toContain('<img');
    const seller = queueRowTemplate({ ...base, seller: { name: '<b>甲</b>', taxId: '' } }, new Set());
    expect(seller).toContain('<span class="seller-line" title="&lt;b&gt;甲&lt;/b&gt;">&lt;b&gt;甲&lt;/b&gt;</span>');
  });

  // Each cell's text, its markup dropped.
  const cellTexts = (html) =>
    html
      .split(/(?=<div class="queue-cell)/)
      .map((cell) => cell.replace(/<svg[\s\S]*<\/svg>/, '').replace(/<[^>]+>/g, ''));

  it('fills the cells in column order', () => {
    expect(cellTexts(queueRowTemplate(base, new Set()))).toEqual(['a.pdf', '专票', '282138', '2024-01-05', '1,234.50元', '正常', '']);
    const empty = { ...base, invoiceType: '', invoiceDate: '', invoiceNumber: '', invoiceAmount: null, recognitionStatus: 'unrecognized' };
    expect(cellTexts(queueRowTemplate(empty, new Set()))).toEqual(['a.pdf', '--', '--', '--', '--', '未识别', '']);
  });

  it('adds the error line only for a failed preview with a message', () => {
    expect(previewErrorTemplate({ previewStatus: 'failed', previewError: 'x<y' })).toBe(
      '<div class="meta-line error-line" title="x&lt;y">预览失败：x&lt;y</div>',
    );
    expect(previewErrorTemplate({ previewStatus: 'failed', previewError: '' })).toBe('');
    expect(previewErrorTemplate({ previewStatus: 'ready', previewError: 'x' })).toBe('');
  });

  it.each([
    [['PDF', 'OFD', 'XML'], 'PDF · OFD · XML'],
    [['OFD'], 'OFD'],
    [['图片'], ''],
    [[], ''],
    [undefined, ''],
  ])('tags the formats %j as %j', (formats, tag) => {
    expect(formatTagText(formats)).toBe(tag);
  });

  it('adds the tag, the no-layout line and the mismatch line below the cells', () => {
    // [entry fields, tag, error line, warning line]
    const cases = [
      [{ formats: ['PDF', 'XML'] }, 'PDF · XML', null, null],
      [{ formats: ['图片'] }, null, null, null],
      [{ formats: ['XML'], previewStatus: 'pageless', pageless: true }, 'XML', '无版式文件，不参与打印', null],
      // An XML that could not be read says why.
      [
        { formats: ['XML'], previewStatus: 'pageless', pageless: true, invoiceNumber: '', recognitionError: 'XML 格式错误: 第 3 行' },
        'XML',
        'XML 格式错误: 第 3 行',
        null,
      ],
      [
        { formats: ['OFD'], previewStatus: 'failed', previewError: '坏', mismatches: ['开票日期', '金额'] },
        'OFD',
        '预览失败：坏',
        '数据与二维码不一致：开票日期、金额',
      ],
    ];
    const textOf = (html, className) => {
      const found = html.match(new RegExp(`<(?:div|span) class="[^"]*\\b${className}\\b[^"]*"[^>]*>([^<]*)<`));
      return found ? found[1] : null;
    };
    for (const [fields, tag, error, warning] of cases) {
      const html = queueRowTemplate({ ...base, ...fields }, new Set());
      expect([textOf(html, 'format-tag'), textOf(html, 'error-line'), textOf(html, 'warn-line')]).toEqual([tag, error, warning]);
    }
  });
});
