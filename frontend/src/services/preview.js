// The preview: the host builds its sheets (composition), the page shows them with zoom and
// panning (view), and the host prints them (print).
import { createComposition } from './preview-compose.js';
import { createPreviewView } from './preview-view.js';
import { createPreviewPrint } from './preview-print.js';

export function createPreviewService(ctx, { notice }) {
  const { scheduleRebuild, scheduleFill, whenBuilt, whenSettled } = createComposition(ctx, { notice });
  const { renderPreview } = createPreviewView(ctx);
  const { printPreview, applyPrintProgress } = createPreviewPrint(ctx, { notice, whenSettled });
  return {
    scheduleRebuild,
    scheduleFill,
    whenBuilt,
    whenSettled,
    renderPreview,
    printPreview,
    applyPrintProgress,
  };
}
