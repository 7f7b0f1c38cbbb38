// The host's sheet document as the page meets it, for tests: BuildSheets lays out the pages of
// the files it is given, in order, one, two or four to a sheet, and names each sheet by a key
// made of its content, so an unchanged sheet keeps its key across builds. A sheet's image at a
// pixel width W is served at "sheet/<key>/<W>" beside the page. The geometry inside a sheet is
// the host's (tested in C++); the images here are plain A4-shaped pictures.
//
// Imported by node (harness.mjs) and by the module page (module-support.js): no imports here.

export const PAGES_PER_SHEET = Object.freeze({ single: 1, dual: 2, quad: 4, six: 6, eight: 8, 'a5-single': 1 });

// The divider counts only where a layout draws one.
export function sheetKey(pages, layout, divider) {
  const lines = layout !== 'single' && divider ? '1' : '0';
  return [layout, lines, ...pages.map((page) => `${page.id}_${page.pageNo}`)].join('.');
}

// The layout a BuildSheets call names: the page sends its options as JSON, whose layout is
// a preset's id (or the custom value, which the fakes do not lay out).
export function layoutNameOf(options) {
  if (typeof options !== 'string' || !options.startsWith('{')) return options;
  const layout = JSON.parse(options).layout;
  return typeof layout === 'string' ? layout : 'custom';
}

// pages: [{ id, pageNo }] in the order they go on the sheets. An unknown layout is refused
// with a text, as the host refuses it.
export function layOutSheets(pages, options, divider) {
  const layout = layoutNameOf(options);
  const custom = layout === 'custom' ? JSON.parse(options).layout : null;
  const perSheet = custom ? custom.rows * custom.columns : PAGES_PER_SHEET[layout];
  if (!perSheet) throw `未知的排版方式: ${layout}`;
  const orientation = layout === 'quad' || layout === 'a5-single' || (custom && custom.landscape) ? 'landscape' : 'portrait';
  const sheets = [];
  for (let start = 0; start < pages.length; start += perSheet) {
    const key = sheetKey(pages.slice(start, start + perSheet), layout, divider);
    sheets.push({ src: `sheet/${key}`, orientation });
  }
  return sheets;
}

// What a sheet source or image URL names: its layout, whether it has dividers, its pages as
// "<id>_<pageNo>" and, for an image URL, the width asked for (else null).
export function readSheet(srcOrUrl) {
  const match = /sheet\/([^/]+)(?:\/(\d+))?$/.exec(String(srcOrUrl));
  if (!match) return null;
  const [layout, lines, ...pages] = match[1].split('.');
  return { layout, divider: lines === '1', pages, width: match[2] ? Number(match[2]) : null };
}

const SHEET_IMAGE_PATH = /^\/sheet\/([A-Za-z0-9_.-]{1,400})\/([1-9][0-9]{0,4})$/;

// The image of a sheet at an asked width, as an SVG text, or null when the path names none.
export function sheetImageAt(pathname) {
  const match = SHEET_IMAGE_PATH.exec(pathname);
  if (!match) return null;
  const sheet = readSheet(pathname);
  const width = Number(match[2]);
  const height = Math.round(sheet.layout === 'quad' ? (width * 210) / 297 : (width * 297) / 210);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
    '<rect width="100%" height="100%" fill="#fff"/><rect x="5%" y="5%" width="90%" height="90%" fill="#dde"/>' +
    '</svg>'
  );
}
