// What the user saves: the merged PDF of the sheets, which the host has built as the preview's
// sheet document, and the invoice list workbook, whose tables the page makes and the host
// writes (in print order, numbered as on the sheets).
import { errorText } from '../utils.js';
import { exportFileName, workbookTables } from './invoice-workbook.js';

// The merged PDF's default name, dated in UTC.
export function pdfFileName(now = new Date()) {
  return `Merivon-${now.toISOString().slice(0, 10)}.pdf`;
}

// whenSettled(): a promise of the preview holding every read file, null when it does; the
// merged PDF waits for it.
export function createExportService(ctx, { notice, whenSettled = () => null }) {
  const { state } = ctx;

  // The host answers a cancelled save dialog like a save: nothing to tell the user then.
  async function downloadPreview() {
    if (!state.previewPages.length || state.isDownloading || state.isPrinting || state.isExporting) {
      return;
    }
    state.isDownloading = true;
    ctx.render();
    try {
      const settling = whenSettled();
      if (settling) await settling;
      if (!state.previewPages.length) return;
      await ctx.apis.SaveSheetDocument(state.previewDocument, pdfFileName(new Date()));
    } catch (error) {
      notice.error(errorText(error));
    } finally {
      state.isDownloading = false;
      ctx.render();
    }
  }

  // The workbook of the queue as it stands, through the host's save dialog (the batch command
  // answers that dialog with its output). Fails with our text or the host's.
  async function saveWorkbook() {
    const files = state.files.slice();
    const fileName = exportFileName(files, new Date());
    const tables = workbookTables(files, state.printOrder, state.ledgerMarks);
    // Every file of the listed invoices: the host records them as exported once saved.
    const fileIds = files.flatMap((entry) =>
      Array.isArray(entry.members) ? entry.members.map((member) => member.hostFileId) : [],
    );
    await ctx.apis.SaveWorkbook(JSON.stringify(tables), fileName, fileIds.filter(Boolean));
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
