import { describe, expect, it } from 'vitest';
import { createConstants } from '../../src/constants.js';
import {
  dualLayout,
  fitRect,
  fitTurnRect,
  imageTargetSize,
  quadLayout,
  scanRegionRect,
} from '../../src/services/page-geometry.js';

const constants = createConstants();

describe('imageTargetSize', () => {
  it.each([
    [14000, 7000, 1, 7000, 3500],
    [14000, 7000, 2, 14000, 7000],
    [1000, 800, 1.5, 1500, 1200],
    [1000, 800, 3, 2000, 1600],
    [1000, 800, 0.5, 1000, 800],
    [1000, 800, 0, 1000, 800],
    [1000, 800, undefined, 1000, 800],
    [7000, 100, 1, 7000, 100],
    [21000, 1, 1, 7000, 1],
  ])('%d × %d at ratio %s gives %d × %d', (w, h, ratio, tw, th) => {
    expect(imageTargetSize(w, h, ratio, constants.IMAGE_MAX_EDGE)).toEqual({
      width: tw,
      height: th,
    });
  });
});

describe('scanRegionRect', () => {
  const crops = (w, h) =>
    constants.QR_SCAN_REGIONS.map((region) => {
      const r = scanRegionRect(w, h, region);
      return [r.x, r.y, r.width, r.height];
    });

  it('gives the three crops of an A4 page image and of its landscape twin', () => {
    expect(crops(1785, 2525)).toEqual([
      [0, 0, 749, 1060],
      [0, 0, 892, 1262],
      [0, 0, 1035, 1161],
    ]);
    expect(crops(2525, 1785)).toEqual([
      [0, 0, 1060, 749],
      [0, 0, 1262, 892],
      [0, 0, 1464, 821],
    ]);
  });

  it('never gives an empty crop', () => {
    expect(crops(1, 1)).toEqual([
      [0, 0, 1, 1],
      [0, 0, 1, 1],
      [0, 0, 1, 1],
    ]);
  });

  it('keeps an offset region inside the image', () => {
    expect(scanRegionRect(100, 100, { left: 0.9, top: 0.95, width: 0.5, height: 0.5 })).toEqual({
      x: 90,
      y: 95,
      width: 10,
      height: 5,
    });
  });
});

describe('sheet layouts', () => {
  it('places the two slots and the divider of a portrait sheet', () => {
    const layout = dualLayout(constants);
    expect([layout.width, layout.height]).toEqual([3508, 4961]);
    expect(layout.slots).toEqual([
      { x: 68, y: 68, width: 3372, height: 2320 },
      { x: 68, y: 2574, width: 3372, height: 2320 },
    ]);
    expect(layout.dividers).toEqual([{ x1: 68, y1: 2481, x2: 3440, y2: 2481 }]);
    expect(layout.dividerWidth).toBe(6);
  });

  it('places the four cells and the divider cross of a landscape sheet', () => {
    const layout = quadLayout(constants);
    expect([layout.width, layout.height]).toEqual([4961, 3508]);
    expect(layout.slots).toEqual([
      { x: 68, y: 68, width: 2379, height: 1652 },
      { x: 2515, y: 68, width: 2379, height: 1652 },
      { x: 68, y: 1788, width: 2379, height: 1652 },
      { x: 2515, y: 1788, width: 2379, height: 1652 },
    ]);
    expect(layout.dividers).toEqual([
      { x1: 2481, y1: 68, x2: 2481, y2: 3440 },
      { x1: 68, y1: 1754, x2: 4893, y2: 1754 },
    ]);
    expect(layout.dividerWidth).toBe(6);
  });
});

describe('fitting', () => {
  const slot = { x: 68, y: 68, width: 3372, height: 2320 };

  it('centres a wide image across the full slot width and enlarges a small one', () => {
    expect(fitRect(1686, 580, slot)).toEqual({ x: 68, y: 68 + (2320 - 1160) / 2, width: 3372, height: 1160 });
    const small = fitRect(100, 100, slot);
    expect(small).toEqual({ x: 68 + (3372 - 2320) / 2, y: 68, width: 2320, height: 2320 });
  });

  it('turns a portrait image and fits its turned box', () => {
    const cell = { x: 68, y: 68, width: 2379, height: 1652 };
    const turned = fitTurnRect(1000, 2000, cell);
    expect(turned.turned).toBe(true);
    // turned box is 2000 wide by 1000 high, scaled by min(2379/2000, 1652/1000)
    const s = 2379 / 2000;
    expect(turned.box.width).toBeCloseTo(2379, 9);
    expect(turned.box.height).toBeCloseTo(1000 * s, 9);
    expect(turned.drawWidth).toBeCloseTo(1000 * s, 9);
    expect(turned.drawHeight).toBeCloseTo(2379, 9);
    expect(turned.centerX).toBeCloseTo(68 + 2379 / 2, 9);
    expect(turned.centerY).toBeCloseTo(68 + 1652 / 2, 9);
  });

  it('does not turn a square or a landscape image', () => {
    const cell = { x: 0, y: 0, width: 200, height: 100 };
    for (const [w, h] of [
      [50, 50],
      [300, 100],
    ]) {
      const fit = fitTurnRect(w, h, cell);
      expect(fit.turned).toBe(false);
      expect(fit.drawWidth).toBe(fit.box.width);
      expect(fit.drawHeight).toBe(fit.box.height);
    }
  });
});
