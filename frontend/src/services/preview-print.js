// Printing the preview: the host prints the sheet document the preview shows, through its own
// print dialog, and answers once the job has ended (printed, cancelled or failed). Meanwhile it
// reports the sheets done ("print:progress"), shown on the upload line; the button stays busy,
// so a second job cannot start. A cancelled dialog answers without an error and shows nothing.
// While files are still read the print waits for the settled document, so it prints them all.
import { errorText } from '../utils.js';

// whenSettled(): a promise of the preview holding every read file, null when it does.
export function createPreviewPrint(ctx, { notice, whenSettled = () => null }) {
  const { state } = ctx;

  async function printPreview() {
    if (!state.previewPages.length || state.isPrinting || state.isDownloading || state.isExporting) {
      return;
    }
    state.isPrinting = true;
    state.printDone = 0;
    state.printTotal = 0;
    ctx.render();
    try {
      const settling = whenSettled();
      if (settling) await settling;
      if (!state.previewPages.length) return;
      await ctx.apis.PrintPreviewWindow(state.previewDocument);
    } catch (error) {
      notice.error(errorText(error));
    } finally {
      state.isPrinting = false;
      state.printTotal = 0;
      ctx.render();
    }
  }

  // Progress of the running job; a late report after the answer changes nothing.
  function applyPrintProgress(payload) {
    const done = Number(payload.done);
    const total = Number(payload.total);
    if (!state.isPrinting || !Number.isInteger(done) || !Number.isInteger(total) || total <= 0) {
      return;
    }
    state.printDone = Math.min(Math.max(done, 0), total);
    state.printTotal = total;
    ctx.render();
  }

  return { printPreview, applyPrintProgress };
}
