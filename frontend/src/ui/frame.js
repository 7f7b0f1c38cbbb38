// Scales the workspace against its 1440 × 994 design frame: smaller windows shrink the
// whole layout uniformly, larger ones give it more room; it is never enlarged. The wish
// dialog lies outside the frame and shrinks with it.

const DESIGN_WIDTH = 1440;
const DESIGN_HEIGHT = 994;
const RESIZE_DEBOUNCE_MS = 16;

export function setupFrameScaling({ frame, wishDialog }, win = window) {
  frame.style.transformOrigin = '0 0';
  wishDialog.style.transformOrigin = 'center center';

  function apply() {
    const width = win.innerWidth;
    const height = win.innerHeight;
    const scale = Math.min(1, width / DESIGN_WIDTH, height / DESIGN_HEIGHT);
    if (!(scale > 0)) return;
    frame.style.width = `${width / scale}px`;
    frame.style.height = `${height / scale}px`;
    frame.style.transform = `scale(${scale})`;
    wishDialog.style.transform = `scale(${scale})`;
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
