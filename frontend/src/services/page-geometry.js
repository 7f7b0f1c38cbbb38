// Pixel geometry of page images and QR scan regions. Pure functions only, so every number can
// be checked without a canvas.

// Size of the page image drawn for an image file: the longer edge is capped before the
// device-pixel ratio is applied, so at ratio 2 a capped image reaches twice the cap.
export function imageTargetSize(width, height, devicePixelRatio, maxEdge) {
  const ratio = Math.min(2, Math.max(1, Number(devicePixelRatio) || 1));
  const fit = Math.min(1, maxEdge / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * fit * ratio)),
    height: Math.max(1, Math.round(height * fit * ratio)),
  };
}

// Crop rectangle of one QR scan region (fractions of the image) in image pixels.
export function scanRegionRect(width, height, region) {
  const x = Math.max(0, Math.floor(width * region.left));
  const y = Math.max(0, Math.floor(height * region.top));
  return {
    x,
    y,
    width: Math.max(1, Math.min(width - x, Math.floor(width * region.width))),
    height: Math.max(1, Math.min(height - y, Math.floor(height * region.height))),
  };
}
