// What the user saves: the merged PDF of the sheets, which the host has built as the preview's
// sheet document, and the invoice list workbook, made in the page and handed over as Base64.
import { bytesToBase64, errorText } from '../utils.js';
import {
  EXPORT_SHEET_NAME,
  WORKBOOK_FAILED_TEXT,
  XLSX_MIME_TYPE,
  exportFileName,
  exportSheetTable,
  toExportRows,
} from './invoice-sheet.js';

// The merged PDF's default name, dated in UTC.
export function pdfFileName(now = new Date()) {
  return `Merivon-${now.toISOString().slice(0, 10)}.pdf`;
}

export function createExportService(ctx, { notice }) {
  const { state } = ctx;

  // The host answers a cancelled save dialog like a save: nothing to tell the user then.
  async function downloadPreview() {
    if (!state.previewPages.length || state.isDownloading || state.isPrinting || state.isExporting) {
      return;
    }
    state.isDownloading = true;
    ctx.render();
    try {
      await ctx.apis.SaveSheetDocument(state.previewDocument, pdfFileName(new Date()));
    } catch (error) {
      notice.error(errorText(error));
    } finally {
      state.isDownloading = false;
      ctx.render();
    }
  }

  // The workbook of the queue as it stands, through the host's save dialog. Fails with our
  // text or the host's.
  async function saveWorkbook() {
    const files = state.files.slice();
    const rows = toExportRows(files);
    const fileName = exportFileName(files, new Date());
    const XLSX = await ctx.deps.loadXLSX();
    let bytes;
    try {
      const sheet = XLSX.utils.aoa_to_sheet(exportSheetTable(rows));
      const book = XLSX.utils.book_new();
      XLSX.utils.book_append_sheet(book, sheet, EXPORT_SHEET_NAME);
      bytes = XLSX.write(book, { bookType: 'xlsx', type: 'array', compression: true });
    } catch (error) {
      // The writer's own words are English and name its internals: the user gets ours.
      console.warn('[发票统计表生成失败]', errorText(error));
      throw new Error(WORKBOOK_FAILED_TEXT);
    }
    const base64 = await bytesToBase64(new Uint8Array(bytes), XLSX_MIME_TYPE);
    await ctx.apis.SaveGeneratedFile(base64, fileName, 'xlsx');
  }

  async function exportInvoiceData() {
    if (!state.files.length || state.isExporting || state.isDownloading || state.isPrinting) return;
    state.isExporting = true;
    ctx.render();
    try {
      await saveWorkbook();
    } catch (error) {
      notice.error(errorText(error));
    } finally {
      state.isExporting = false;
      ctx.render();
    }
  }

  return { downloadPreview, exportInvoiceData, saveWorkbook };
}
