import { inflateSync } from 'node:zlib';
import { jsPDF } from 'jspdf';
import { describe, expect, it } from 'vitest';
import {
  RGB_IMAGE_FORMAT,
  encodeOpaqueRgb,
  opaqueRgbImage,
  registerRgbImageProcessor,
} from '../../src/services/pdf-rgb-image.js';

// RGBA bytes of `rows` (arrays of [r, g, b] or [r, g, b, a]; alpha defaults to opaque).
function rgba(rows) {
  return new Uint8ClampedArray(rows.flat().flatMap(([r, g, b, a = 255]) => [r, g, b, a]));
}

// Undoes the PNG predictor rows of an inflated stream: every row must use the Sub filter.
function unfilterSub(bytes, width) {
  const stride = width * 3 + 1;
  const rows = [];
  for (let at = 0; at < bytes.length; at += stride) {
    expect(bytes[at]).toBe(1);
    const row = [];
    for (let x = 0; x < width; x += 1) {
      const left = x > 0 ? row[x - 1] : [0, 0, 0];
      row.push([0, 1, 2].map((c) => (bytes[at + 1 + x * 3 + c] + left[c]) & 0xff));
    }
    rows.push(row);
  }
  return rows;
}

const PIXELS = [
  [[255, 255, 255], [0, 0, 0], [255, 0, 128]],
  [[1, 2, 3], [0, 255, 1], [200, 100, 50]],
];

describe('opaque RGB stream', () => {
  it('deflates Sub-filtered RGB rows that restore every pixel, wrapping differences included', () => {
    const stream = encodeOpaqueRgb(rgba(PIXELS), 3, 2);
    expect(stream[0]).toBe(0x78);
    const rows = unfilterSub(inflateSync(stream), 3);
    expect(rows).toEqual(PIXELS);
  });

  it('refuses pixels it cannot carry without alpha, and sizes that do not match', () => {
    const cases = [
      [rgba([[[0, 0, 0], [9, 9, 9, 254]]]), 2, 1],
      [rgba([[[0, 0, 0, 0]]]), 1, 1],
      [rgba(PIXELS), 3, 3],
      [rgba(PIXELS), 0, 2],
      [null, 1, 1],
    ];
    for (const [pixels, width, height] of cases) {
      expect(encodeOpaqueRgb(pixels, width, height), `${width}×${height}`).toBeNull();
    }
  });

  it('has no pixels to read where there is no page', async () => {
    expect(await opaqueRgbImage('blob:sheet')).toBeNull();
  });
});

describe('PDF writer processor', () => {
  it('writes the stream as one lossless DeviceRGB image without a soft mask', () => {
    expect(registerRgbImageProcessor(jsPDF)).toBe(true);
    const stream = encodeOpaqueRgb(rgba(PIXELS), 3, 2);
    const doc = new jsPDF({ unit: 'mm', format: 'a4', compress: true });
    doc.addImage(stream, RGB_IMAGE_FORMAT, 0, 0, 210, 297, 'sheet-1', 'FAST');
    const pdf = Buffer.from(doc.output('arraybuffer'));
    const text = pdf.toString('latin1');

    expect(text.match(/\/Subtype \/Image/g)).toHaveLength(1);
    expect(text).toContain('/ColorSpace /DeviceRGB');
    expect(text).toContain('/DecodeParms <</Predictor 11 /Colors 3 /BitsPerComponent 8 /Columns 3>>');
    expect(text).not.toContain('/SMask');
    const start = text.indexOf('stream\n', text.indexOf('/Subtype /Image')) + 'stream\n'.length;
    const length = Number(/\/Length (\d+)/.exec(text.slice(text.lastIndexOf('<<', start), start))[1]);
    expect(unfilterSub(inflateSync(pdf.subarray(start, start + length)), 3)).toEqual(PIXELS);
  });

  it('refuses bytes that were not made here, and writers without plugins', () => {
    registerRgbImageProcessor(jsPDF);
    const doc = new jsPDF();
    expect(() => doc.addImage(new Uint8Array([0x78, 1, 2, 3]), RGB_IMAGE_FORMAT, 0, 0, 10, 10, 'x')).toThrow();
    expect(registerRgbImageProcessor(class {})).toBe(false);
    expect(registerRgbImageProcessor(null)).toBe(false);
  });
});
