// The preview service: composing the sheets (through the host), showing them and printing them.
import { createComposition } from './preview-compose.js';
import { createPreviewView } from './preview-view.js';
import { createPreviewPrint } from './preview-print.js';

export function createPreviewService(ctx) {
  return {
    ...createComposition(ctx),
    ...createPreviewView(ctx),
    ...createPreviewPrint(ctx),
  };
}
