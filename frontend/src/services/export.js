// What the user saves: the merged PDF of the sheets and the invoice list workbook. Both are
// made in the page and handed to the host's save dialog as Base64.
import { bytesToBase64, errorText, imageToPngDataUrl } from '../utils.js';
import { holdSources } from './sheet-leases.js';
import {
  PDF_MIME_TYPE,
  a4PageSize,
  pdfFileName,
  placeSheetImage,
  pngSizeFromDataUrl,
} from './pdf-layout.js';
import {
  EXPORT_SHEET_NAME,
  XLSX_MIME_TYPE,
  exportFileName,
  exportSheetTable,
  toExportRows,
} from './invoice-sheet.js';

export function createExportService(ctx) {
  const { state } = ctx;
  const normalize = (page) => ctx.services.preview.normalizePreviewPage(page);
  const renderToolbar = () => ctx.services.queue.renderToolbarState();

  async function writePdf(sheets) {
    const JsPDF = await ctx.deps.loadJsPDF();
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
      const dataUrl = await imageToPngDataUrl(sheet.src);
      const size = pngSizeFromDataUrl(dataUrl);
      const place = placeSheetImage(
        size ? size.width : 0,
        size ? size.height : 0,
        page.width,
        page.height,
      );
      doc.addImage(dataUrl, 'PNG', place.x, place.y, place.width, place.height, undefined, 'FAST');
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
