import { describe, expect, it } from 'vitest';
import { sheetImageUrl, sheetImageWidth } from '../../src/services/sheet-image.js';

describe('sheet image width', () => {
  it.each([
    // zoom, device pixel ratio, width
    [1, 1, 420],
    [0.5, 1, 420],
    [0.5, 2, 840],
    [1.1, 1, 840],
    [2, 1, 840],
    [2.1, 1, 1260],
    [2.5, 1, 1260],
    [1, 1.25, 840],
    [1.6, 1.25, 840],
    [1.2, 2.5, 1260],
    [1.5, 2, 1260],
    [2.5, 2, 2100],
    [1, 0.5, 420],
    [Number.NaN, 1, 420],
    [1, undefined, 420],
    [undefined, Number.NaN, 420],
  ])('zoom %s at ratio %s asks for %s pixels', (zoom, ratio, width) => {
    expect(sheetImageWidth(zoom, ratio)).toBe(width);
  });

  it('stays on one step for every zoom from 0.5 to 1.0, then changes only at whole multiples', () => {
    const widths = [];
    for (let tenth = 5; tenth <= 25; tenth += 1) widths.push(sheetImageWidth(tenth / 10, 1));
    expect([...new Set(widths)]).toEqual([420, 840, 1260]);
    expect(widths.indexOf(840)).toBe(6); // zoom 1.1
    expect(widths.indexOf(1260)).toBe(16); // zoom 2.1
  });
});

describe('sheet image URL', () => {
  it.each([
    ['sheet/k1', 420, 'app://page/index.html', 'app://page/sheet/k1/420'],
    ['sheet/k1', 1260, 'http://127.0.0.1:8080/dist/index.html', 'http://127.0.0.1:8080/dist/sheet/k1/1260'],
    ['sheet/a%20b', 840, 'http://h/', 'http://h/sheet/a%20b/840'],
  ])('%s at %s beside %s is %s', (src, width, base, url) => {
    expect(sheetImageUrl(src, width, base)).toBe(url);
  });
});
