// Opaque sheet pixels straight into the merged PDF. The PDF writer's own PNG path decodes each
// sheet PNG again, splits off an all-opaque alpha channel sample by sample and filters rows
// through plain arrays; here the browser decodes the sheet, one typed-array pass turns RGBA
// into Sub-filtered RGB rows and one deflate makes the image stream. The stream is what the
// writer's FAST compression would give: PNG predictor rows, zlib level 1, no soft mask.
import { zlibSync } from 'fflate';
import { loadImage } from '../utils.js';

// addImage(stream, RGB_IMAGE_FORMAT, ...) hands the stream to the writer's `processRGB8`.
export const RGB_IMAGE_FORMAT = 'RGB8';

// Size of every stream made here. The writer passes a Uint8Array through to its processor
// unchanged, so the stream itself is the key; it starts with a zlib header (0x78), which the
// writer's file-type sniffing never takes for another format.
const streamSizes = new WeakMap();

// The zlib stream of `rgba` (canvas ImageData order) as 8-bit RGB rows, each led by the Sub
// filter byte; null when some pixel is not fully opaque, since the stream has no alpha.
export function encodeOpaqueRgb(rgba, width, height) {
  if (!(width > 0 && height > 0) || !rgba || rgba.length !== width * height * 4) return null;
  const stride = width * 3 + 1;
  const rows = new Uint8Array(stride * height);
  let from = 0;
  for (let y = 0; y < height; y += 1) {
    let to = y * stride;
    rows[to] = 1;
    to += 1;
    let r0 = 0;
    let g0 = 0;
    let b0 = 0;
    for (let x = 0; x < width; x += 1) {
      if (rgba[from + 3] !== 255) return null;
      const r = rgba[from];
      const g = rgba[from + 1];
      const b = rgba[from + 2];
      // Uint8Array stores the differences modulo 256, as the filter wants.
      rows[to] = r - r0;
      rows[to + 1] = g - g0;
      rows[to + 2] = b - b0;
      r0 = r;
      g0 = g;
      b0 = b;
      from += 4;
      to += 3;
    }
  }
  const stream = zlibSync(rows, { level: 1 });
  streamSizes.set(stream, { width, height });
  return stream;
}

// Teaches a jsPDF constructor the RGB_IMAGE_FORMAT; false when it has no plugin API.
export function registerRgbImageProcessor(JsPDF) {
  const api = JsPDF && JsPDF.API;
  if (!api) return false;
  if (typeof api.processRGB8 !== 'function') {
    api.processRGB8 = function processRGB8(stream, index, alias) {
      const size = streamSizes.get(stream);
      // Undefined makes addImage fail loudly rather than write an image of unknown size.
      if (!size) return undefined;
      return {
        alias,
        index,
        data: this.__addimage__.arrayBufferToBinaryString(stream),
        filter: 'FlateDecode',
        decodeParameters: `/Predictor 11 /Colors 3 /BitsPerComponent 8 /Columns ${size.width}`,
        colorSpace: 'DeviceRGB',
        bitsPerComponent: 8,
        width: size.width,
        height: size.height,
      };
    };
  }
  return true;
}

// The decoded pixels of the image at `src` ({ data, width, height } as from getImageData), or
// null when this page cannot read them (no canvas, image not loadable, canvas refused).
export async function readImagePixels(src) {
  if (typeof document === 'undefined') return null;
  let canvas = null;
  try {
    const image = await loadImage(src);
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    if (!(width > 0 && height > 0)) return null;
    canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    // Read once right after drawing: a CPU-backed canvas skips a GPU read-back.
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) return null;
    context.drawImage(image, 0, 0);
    return context.getImageData(0, 0, width, height);
  } catch {
    return null;
  } finally {
    if (canvas) {
      // Frees the canvas's backing store now instead of at the next collection.
      canvas.width = 0;
      canvas.height = 0;
    }
  }
}

// What addImage gets for the sheet at `src` in RGB_IMAGE_FORMAT, or null when its pixels are not
// readable or not all opaque (the caller then takes the PNG path, alpha included).
export async function opaqueRgbImage(src) {
  const pixels = await readImagePixels(src);
  if (!pixels) return null;
  const stream = encodeOpaqueRgb(pixels.data, pixels.width, pixels.height);
  return stream && { data: stream, width: pixels.width, height: pixels.height };
}
