// Inline styles and the @page rule of the print markup: one A4 page per sheet, no margins.

// The page box is 1 mm shorter than the paper. A box of exactly the paper's height overflows the
// printed page by a rounding fraction (Chromium 102's print path in Qt WebEngine), and together
// with the forced break that leaves a blank page after every sheet. The lost millimetre is the
// white bottom margin of a composed sheet.
const PRINT_BOX_SHORTFALL_MM = 1;

export function printPageSize(firstOrientation) {
  return firstOrientation === 'landscape' ? 'A4 landscape' : 'A4 portrait';
}

export function printPageRule(pageSize) {
  return `@page{size:${pageSize};margin:0;} body{margin:0;background:#fff;} #print-root{padding:0;background:#fff;}`;
}

export function zoomPercent(zoom) {
  return Math.round((Number.isFinite(zoom) ? zoom : 1) * 100);
}

// Styles of one printed sheet: the outer block (breaks after every sheet but the last), the page
// box (clips what lies past the page) and the image (a share of the page width, from the top).
export function printSheetStyles(orientation, isLast, zoom) {
  const landscape = orientation === 'landscape';
  const width = landscape ? '297mm' : '210mm';
  const height = `${(landscape ? 210 : 297) - PRINT_BOX_SHORTFALL_MM}mm`;
  return {
    outer: `${isLast ? '' : 'page-break-after:always;'}padding:0;display:flex;justify-content:center;`,
    box: `width:${width};height:${height};overflow:hidden;display:flex;justify-content:center;align-items:flex-start;background:#fff;`,
    image: `width:${zoomPercent(zoom)}%;max-width:none;display:block;`,
  };
}
