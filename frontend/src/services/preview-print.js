// Printing the preview: the host prints the sheet document the preview shows, through its own
// print dialog. The host answers once the dialog is up, so the button is busy only that long.
import { errorText } from '../utils.js';

export function createPreviewPrint(ctx, { notice }) {
  const { state } = ctx;

  async function printPreview() {
    if (!state.previewPages.length || state.isPrinting || state.isDownloading || state.isExporting) {
      return;
    }
    state.isPrinting = true;
    ctx.render();
    try {
      await ctx.apis.PrintPreviewWindow(state.previewDocument);
    } catch (error) {
      notice.error(errorText(error));
    } finally {
      state.isPrinting = false;
      ctx.render();
    }
  }

  return { printPreview };
}
