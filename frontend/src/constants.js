// Build-time constants of the page. Frozen: nothing changes them at run time.

export function createConstants() {
  return Object.freeze({
    PDF_RENDER_SCALE: 3,
    IMAGE_MAX_EDGE: 7000,
    // Where the invoice QR code is looked for, tried in this order; fractions of the
    // page image's width and height.
    QR_SCAN_REGIONS: Object.freeze([
      Object.freeze({ left: 0, top: 0, width: 0.42, height: 0.42 }),
      Object.freeze({ left: 0, top: 0, width: 0.5, height: 0.5 }),
      Object.freeze({ left: 0, top: 0, width: 0.58, height: 0.46 }),
    ]),
  });
}
