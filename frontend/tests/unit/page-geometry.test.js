import { describe, expect, it } from 'vitest';
import { createConstants } from '../../src/constants.js';
import { imageTargetSize, scanRegionRect } from '../../src/services/page-geometry.js';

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
