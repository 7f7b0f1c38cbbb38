// Page geometry of the merged PDF: A4 in millimetres, and where a sheet's image goes on its page.

export const PDF_MIME_TYPE = 'application/pdf';

// Relative difference of proportions below which an image counts as A4-shaped and fills its
// page exactly; composed sheets (3508 × 4961 px) differ from A4 by less than 0.01 %.
const A4_SHAPE_TOLERANCE = 0.002;

export function pdfFileName(now = new Date()) {
  return `Merivon-${now.toISOString().slice(0, 10)}.pdf`;
}

export function a4PageSize(orientation) {
  return orientation === 'landscape' ? { width: 297, height: 210 } : { width: 210, height: 297 };
}

// An A4-shaped image fills the page. Any other image (a one-per-sheet page image passed through)
// keeps its proportions: as large as fits, centred across, from the top edge, like the printout.
export function placeSheetImage(imageWidth, imageHeight, pageWidth, pageHeight) {
  const full = { x: 0, y: 0, width: pageWidth, height: pageHeight };
  if (!(imageWidth > 0 && imageHeight > 0 && Number.isFinite(imageWidth) && Number.isFinite(imageHeight))) {
    return full;
  }
  const shape = imageWidth / imageHeight / (pageWidth / pageHeight);
  if (Math.abs(shape - 1) <= A4_SHAPE_TOLERANCE) return full;
  const scale = Math.min(pageWidth / imageWidth, pageHeight / imageHeight);
  const width = imageWidth * scale;
  const height = imageHeight * scale;
  return { x: (pageWidth - width) / 2, y: 0, width, height };
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// The IHDR fields of PNG bytes (any indexable sequence of byte values: a Uint8Array or the
// char codes of a binary string), without decoding the image; null when they are no PNG.
// The size needs the first 24 bytes; the other fields are null when fewer than 29 are given.
function readPngHeader(byteAt, length) {
  if (length < 24) return null;
  for (let i = 0; i < PNG_SIGNATURE.length; i += 1) {
    if (byteAt(i) !== PNG_SIGNATURE[i]) return null;
  }
  const tag = [12, 13, 14, 15].map((at) => String.fromCharCode(byteAt(at))).join('');
  if (tag !== 'IHDR') return null;
  const u32 = (at) =>
    ((byteAt(at) << 24) >>> 0) + (byteAt(at + 1) << 16) + (byteAt(at + 2) << 8) + byteAt(at + 3);
  return {
    width: u32(16),
    height: u32(20),
    bitDepth: length >= 29 ? byteAt(24) : null,
    colorType: length >= 29 ? byteAt(25) : null,
    interlaced: length >= 29 ? byteAt(28) !== 0 : null,
  };
}

export function pngHeader(bytes) {
  if (!bytes || typeof bytes.length !== 'number') return null;
  return readPngHeader((at) => bytes[at] & 0xff, bytes.length);
}

// Sheet PNGs that the PDF writer can take as they are: 8-bit RGB or RGBA, not interlaced, the
// form the page's canvases encode. Anything else is redrawn into that form first.
export function isPlainPng(header) {
  return (
    header != null &&
    header.width > 0 &&
    header.height > 0 &&
    header.bitDepth === 8 &&
    (header.colorType === 2 || header.colorType === 6) &&
    header.interlaced === false
  );
}

// Pixel size from the IHDR chunk of a base64 PNG data URL, without decoding the image;
// null when the text is not such a PNG.
export function pngSizeFromDataUrl(dataUrl) {
  const text = String(dataUrl || '');
  const comma = text.indexOf(',');
  if (comma < 0 || !/;base64$/i.test(text.slice(0, comma))) return null;
  let head;
  try {
    head = atob(text.slice(comma + 1, comma + 1 + 32));
  } catch {
    return null;
  }
  const header = readPngHeader((at) => head.charCodeAt(at), head.length);
  return header && { width: header.width, height: header.height };
}
