// Pixel geometry shared by intake, recognition and sheet composition. Pure functions only,
// so every number can be checked without a canvas.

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

// A design value (A4 at 300 dpi) in sheet pixels; Math.round rounds halves upward.
export function toSheetPixels(value, scale) {
  return Math.round(value * scale);
}

// Two pages one above the other on a portrait sheet.
export function dualLayout(constants) {
  const s = constants.COMPOSE_SCALE;
  const px = (v) => toSheetPixels(v, s);
  const slot = (x, y) => ({ x: px(x), y: px(y), width: px(2384), height: px(1640) });
  return {
    width: constants.COMPOSE_PAGE_WIDTH,
    height: constants.COMPOSE_PAGE_HEIGHT,
    slots: [slot(48, 48), slot(48, 1820)],
    dividers: [{ x1: px(48), y1: px(1754), x2: px(2432), y2: px(1754) }],
    dividerWidth: dividerWidth(s),
  };
}

// Four pages in a two-by-two grid on a landscape sheet.
export function quadLayout(constants) {
  const s = constants.COMPOSE_SCALE;
  const pageWidth = constants.COMPOSE_LANDSCAPE_PAGE_WIDTH;
  const pageHeight = constants.COMPOSE_LANDSCAPE_PAGE_HEIGHT;
  const margin = toSheetPixels(48, s);
  const gap = toSheetPixels(48, s);
  const cellWidth = Math.round((pageWidth - 2 * margin - gap) / 2);
  const cellHeight = Math.round((pageHeight - 2 * margin - gap) / 2);
  const cell = (col, row) => ({
    x: margin + col * (cellWidth + gap),
    y: margin + row * (cellHeight + gap),
    width: cellWidth,
    height: cellHeight,
  });
  const midX = Math.round(pageWidth / 2);
  const midY = Math.round(pageHeight / 2);
  return {
    width: pageWidth,
    height: pageHeight,
    slots: [cell(0, 0), cell(1, 0), cell(0, 1), cell(1, 1)],
    dividers: [
      { x1: midX, y1: margin, x2: midX, y2: pageHeight - margin },
      { x1: margin, y1: midY, x2: pageWidth - margin, y2: midY },
    ],
    dividerWidth: dividerWidth(s),
  };
}

export function dividerWidth(scale) {
  return Math.max(4, Math.round(4 * scale));
}

// Largest box of the image's proportions inside the slot, centred; never rounded.
export function fitRect(imageWidth, imageHeight, slot) {
  const s = Math.min(slot.width / imageWidth, slot.height / imageHeight);
  const width = imageWidth * s;
  const height = imageHeight * s;
  return {
    x: slot.x + (slot.width - width) / 2,
    y: slot.y + (slot.height - height) / 2,
    width,
    height,
  };
}

// Fit, turning a portrait image (strictly taller than wide) a quarter turn clockwise.
// `box` is the area covered on the sheet; a turned image is drawn about its centre at
// its own proportions (drawWidth × drawHeight before the turn).
export function fitTurnRect(imageWidth, imageHeight, slot) {
  const turned = imageWidth < imageHeight;
  const box = turned
    ? fitRect(imageHeight, imageWidth, slot)
    : fitRect(imageWidth, imageHeight, slot);
  return {
    turned,
    box,
    centerX: box.x + box.width / 2,
    centerY: box.y + box.height / 2,
    drawWidth: turned ? box.height : box.width,
    drawHeight: turned ? box.width : box.height,
  };
}
