import { describe, expect, it } from 'vitest';
import { normalizePreviewPage } from '../../src/services/preview-compose.js';

describe('normalizePreviewPage', () => {
  it.each([
    [{ src: 'blob:x', orientation: 'landscape', ownsSrc: true }, { src: 'blob:x', orientation: 'landscape' }],
    [{ src: 'blob:x', orientation: 'Landscape' }, { src: 'blob:x', orientation: 'portrait' }],
    [{ src: 'blob:x' }, { src: 'blob:x', orientation: 'portrait' }],
    [{ src: 42, orientation: 'portrait' }, { src: '42', orientation: 'portrait' }],
    [{ src: undefined }, { src: 'undefined', orientation: 'portrait' }],
  ])('%j gives %j', (page, expected) => {
    expect(normalizePreviewPage(page)).toEqual(expected);
  });

  it.each([null, undefined, 'blob:x', 7, {}, { orientation: 'landscape' }])('%j is invalid', (page) => {
    expect(() => normalizePreviewPage(page)).toThrow('预览页面数据无效');
  });
});
