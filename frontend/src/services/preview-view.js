// Placeholder until the preview view lands: shows the page count and the zoom only.
export function createPreviewView(ctx) {
  return {
    renderPreview: () => {
      const { elements, state } = ctx;
      elements.pageCount.textContent = `共 ${state.previewPages.length} 页`;
      elements.zoomText.textContent = `${Math.round(state.previewZoom * 100)}%`;
    },
    printPreview: async () => {},
    clearPrintRoot: () => {},
  };
}
