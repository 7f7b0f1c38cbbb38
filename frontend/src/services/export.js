// What the user saves: the merged PDF of the sheets, which the host has built as the preview's
// sheet document, and the invoice list workbook, made in the page and handed over as Base64.
import { bytesToBase64, errorText } from '../utils.js';
import {
  EXPORT_SHEET_NAME,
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

  async function exportInvoiceData() {
    if (!state.files.length || state.isExporting || state.isDownloading || state.isPrinting) return;
    state.isExporting = true;
    ctx.render();
    try {
      const files = state.files.slice();
      const rows = toExportRows(files, state.ledgerMarks);
      const fileName = exportFileName(files, new Date());
      const XLSX = await ctx.deps.loadXLSX();
      const sheet = XLSX.utils.aoa_to_sheet(exportSheetTable(rows));
      const book = XLSX.utils.book_new();
      XLSX.utils.book_append_sheet(book, sheet, EXPORT_SHEET_NAME);
      const bytes = XLSX.write(book, { bookType: 'xlsx', type: 'array', compression: true });
      const base64 = await bytesToBase64(new Uint8Array(bytes), XLSX_MIME_TYPE);
      // Every file of the listed invoices: the host records them as exported once saved.
      const fileIds = files.flatMap((entry) =>
        Array.isArray(entry.members) ? entry.members.map((member) => member.hostFileId) : [],
      );
      await ctx.apis.SaveInvoiceWorkbook(base64, fileName, fileIds.filter(Boolean));
    } catch (error) {
      notice.error(errorText(error));
    } finally {
      state.isExporting = false;
      ctx.render();
    }
  }

  return { downloadPreview, exportInvoiceData };
}
