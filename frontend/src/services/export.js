// What the user saves: the merged PDF of the sheets and the invoice list workbook. Both are
// made in the page and handed to the host's save dialog as Base64.
import { bytesToBase64, errorText, imageToPngDataUrl } from '../utils.js';
import { holdSources } from './sheet-leases.js';
import {
  PDF_MIME_TYPE,
  a4PageSize,
  isPlainPng,
  pdfFileName,
  placeSheetImage,
  pngHeader,
  pngSizeFromDataUrl,
} from './pdf-layout.js';
import {
  EXPORT_SHEET_NAME,
  XLSX_MIME_TYPE,
  exportFileName,
  exportSheetTable,
  toExportRows,
} from './invoice-sheet.js';

// The bytes behind an object URL, or null when they cannot be read. XHR, because fetch() is not
// served for the page's own scheme everywhere it runs.
function readObjectUrlBytes(src) {
  return new Promise((resolve) => {
    if (!src.startsWith('blob:') || typeof XMLHttpRequest !== 'function') {
      resolve(null);
      return;
    }
    const request = new XMLHttpRequest();
    request.responseType = 'arraybuffer';
    request.onload = () =>
      resolve(request.response instanceof ArrayBuffer ? new Uint8Array(request.response) : null);
    request.onerror = () => resolve(null);
    try {
      request.open('GET', src);
      request.send();
    } catch {
      resolve(null);
    }
  });
}

// The opaque-RGB image path, loaded with the PDF writer; null when it cannot be loaded or the
// writer takes no plugins, and every sheet then goes the PNG way.
async function loadRgbImages(JsPDF) {
  try {
    const rgbImages = await import('./pdf-rgb-image.js');
    return rgbImages.registerRgbImageProcessor(JsPDF) ? rgbImages : null;
  } catch {
    return null;
  }
}

// What the PDF writer gets for one sheet, with its pixel size and format. An opaque sheet goes
// in as its decoded pixels, already filtered and deflated. Otherwise a sheet PNG in plain 8-bit
// RGB(A) goes in as its own bytes: the writer decodes it the same as a redrawn copy, without
// the redraw and second encoding. Other images (or unreadable bytes) are redrawn as before.
async function sheetImage(src, rgbImages) {
  const rgb = rgbImages ? await rgbImages.opaqueRgbImage(src) : null;
  if (rgb) return { ...rgb, format: rgbImages.RGB_IMAGE_FORMAT };
  const bytes = await readObjectUrlBytes(src);
  const header = pngHeader(bytes);
  if (isPlainPng(header)) {
    return { data: bytes, format: 'PNG', width: header.width, height: header.height };
  }
  const dataUrl = await imageToPngDataUrl(src);
  const size = pngSizeFromDataUrl(dataUrl);
  return { data: dataUrl, format: 'PNG', width: size ? size.width : 0, height: size ? size.height : 0 };
}

export function createExportService(ctx) {
  const { state } = ctx;
  const normalize = (page) => ctx.services.preview.normalizePreviewPage(page);
  const renderToolbar = () => ctx.services.queue.renderToolbarState();

  async function writePdf(sheets) {
    const JsPDF = await ctx.deps.loadJsPDF();
    const rgbImages = await loadRgbImages(JsPDF);
    const doc = new JsPDF({
      orientation: sheets[0].orientation,
      unit: 'mm',
      format: 'a4',
      compress: true,
    });
    for (let index = 0; index < sheets.length; index += 1) {
      const sheet = sheets[index];
      if (index > 0) doc.addPage('a4', sheet.orientation);
      const page = a4PageSize(sheet.orientation);
      const image = await sheetImage(sheet.src, rgbImages);
      const place = placeSheetImage(image.width, image.height, page.width, page.height);
      // Every page gets its own image. Without an alias the writer would key images by a hash
      // of only the first half of the bytes, so two sheets that differ only in their lower part
      // (the same invoice on top of both) would share the first sheet's image.
      const alias = `sheet-${index + 1}`;
      doc.addImage(image.data, image.format, place.x, place.y, place.width, place.height, alias, 'FAST');
    }
    return doc.output('arraybuffer');
  }

  async function downloadPreview() {
    if (!state.previewPages.length || state.isDownloading) return;
    state.isDownloading = true;
    renderToolbar();
    // One sheet list for the whole document; a rebuild finishing meanwhile cannot release
    // its images before they have been drawn.
    const list = state.previewPages.slice();
    const release = holdSources(list);
    try {
      const sheets = list.map(normalize);
      const pdfBytes = await writePdf(sheets);
      release();
      const base64 = await bytesToBase64(new Uint8Array(pdfBytes), PDF_MIME_TYPE);
      await ctx.apis.SaveGeneratedFile(base64, pdfFileName(new Date()), 'pdf');
    } catch (error) {
      ctx.services.notice.error(errorText(error));
    } finally {
      release();
      state.isDownloading = false;
      renderToolbar();
    }
  }

  async function exportInvoiceData() {
    if (!state.files.length || state.isExporting || state.isDownloading || state.isPrinting) return;
    state.isExporting = true;
    renderToolbar();
    try {
      const queue = ctx.services.queue;
      const files = state.files.slice();
      const rows = toExportRows(files, queue);
      const fileName = exportFileName(files, queue, new Date());
      const XLSX = await ctx.deps.loadXLSX();
      const sheet = XLSX.utils.aoa_to_sheet(exportSheetTable(rows));
      const book = XLSX.utils.book_new();
      XLSX.utils.book_append_sheet(book, sheet, EXPORT_SHEET_NAME);
      const bytes = XLSX.write(book, { bookType: 'xlsx', type: 'array', compression: true });
      const base64 = await bytesToBase64(new Uint8Array(bytes), XLSX_MIME_TYPE);
      await ctx.apis.SaveGeneratedFile(base64, fileName, 'xlsx');
    } catch (error) {
      ctx.services.notice.error(errorText(error));
    } finally {
      state.isExporting = false;
      renderToolbar();
    }
  }

  return { downloadPreview, exportInvoiceData };
}
