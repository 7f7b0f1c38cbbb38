import { describe, expect, it } from 'vitest';
import { previewErrorTemplate, queueRowTemplate } from '../../src/services/queue.js';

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
    expect(html).toContain(
      '<div class="queue-cell name" title="&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;.pdf">&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;.pdf</div>',
    );
    expect(html).not.toContain('<img');
  });

  it('fills the cells in column order', () => {
    const cells = [...queueRowTemplate(base, new Set()).matchAll(/<div class="queue-cell[^"]*"[^>]*>([^<]*)</g)].map((m) => m[1]);
    expect(cells).toEqual(['a.pdf', '专票', '282138', '2024-01-05', '1,234.50元', '正常', '']);
    const empty = { ...base, invoiceType: '', invoiceDate: '', invoiceNumber: '', invoiceAmount: null, recognitionStatus: 'unrecognized' };
    const emptyCells = [...queueRowTemplate(empty, new Set()).matchAll(/<div class="queue-cell[^"]*"[^>]*>([^<]*)</g)].map((m) => m[1]);
    expect(emptyCells).toEqual(['a.pdf', '--', '--', '--', '--', '未识别', '']);
  });

  it('adds the error line only for a failed preview with a message', () => {
    expect(previewErrorTemplate({ previewStatus: 'failed', previewError: 'x<y' })).toBe(
      '<div class="meta-line error-line" title="x&lt;y">预览失败：x&lt;y</div>',
    );
    expect(previewErrorTemplate({ previewStatus: 'failed', previewError: '' })).toBe('');
    expect(previewErrorTemplate({ previewStatus: 'ready', previewError: 'x' })).toBe('');
  });
});
