// The preview service is two halves: composing the sheets and showing/printing them.
import { createComposition } from './preview-compose.js';
import { createPreviewView } from './preview-view.js';

export function createPreviewService(ctx) {
  return {
    ...createComposition(ctx),
    ...createPreviewView(ctx),
  };
}
