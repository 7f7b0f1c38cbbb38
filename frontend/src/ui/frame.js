// Scales the workspace against its 1440 × 994 design frame: smaller windows shrink the
// whole layout uniformly, larger ones give it more room; it is never enlarged.

export const DESIGN_WIDTH = 1440;
export const DESIGN_HEIGHT = 994;
const RESIZE_DEBOUNCE_MS = 16;

export function setupFrameScaling(doc = document, win = window) {
  const frame = doc.querySelector('.app-frame');
  if (frame) frame.style.transformOrigin = '0 0';

  function apply() {
    const width = win.innerWidth;
    const height = win.innerHeight;
    const scale = Math.min(1, width / DESIGN_WIDTH, height / DESIGN_HEIGHT);
    if (!(scale > 0)) return;
    if (frame) {
      frame.style.width = `${width / scale}px`;
      frame.style.height = `${height / scale}px`;
      frame.style.transform = `scale(${scale})`;
    }
    for (const dialog of doc.querySelectorAll('.wish-dialog')) {
      dialog.style.transformOrigin = 'center center';
      dialog.style.transform = `scale(${scale})`;
    }
  }

  let timer = null;
  win.addEventListener('resize', () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      apply();
    }, RESIZE_DEBOUNCE_MS);
  });

  return { apply };
}
