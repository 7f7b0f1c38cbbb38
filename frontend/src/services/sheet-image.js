// Which image of a sheet the preview asks the host for. The paper frame is at most 418 CSS
// pixels wide, so the host draws sheets in steps of 420 pixels: enough for the zoom and the
// screen's pixel ratio, and few enough sizes that a zoom within a step asks for nothing new.

const SHEET_IMAGE_STEP = 420;

// Products a rounding error above a whole number (1.2 × 2.5) count as that number.
const STEP_TOLERANCE = 1e-9;

export function sheetImageWidth(zoom, devicePixelRatio) {
  const z = Number.isFinite(zoom) ? zoom : 1;
  const ratio = Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1;
  return SHEET_IMAGE_STEP * Math.ceil(Math.max(1, z) * Math.max(1, ratio) - STEP_TOLERANCE);
}

// The sheet's image at that width, beside the sheet's page-relative source.
export function sheetImageUrl(src, width, baseUri) {
  return new URL(`${src}/${width}`, baseUri).href;
}
