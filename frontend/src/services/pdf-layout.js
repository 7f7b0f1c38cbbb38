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
  if (head.length < 24) return null;
  for (let i = 0; i < PNG_SIGNATURE.length; i += 1) {
    if (head.charCodeAt(i) !== PNG_SIGNATURE[i]) return null;
  }
  if (head.slice(12, 16) !== 'IHDR') return null;
  const u32 = (at) =>
    ((head.charCodeAt(at) << 24) >>> 0) +
    (head.charCodeAt(at + 1) << 16) +
    (head.charCodeAt(at + 2) << 8) +
    head.charCodeAt(at + 3);
  return { width: u32(16), height: u32(20) };
}
