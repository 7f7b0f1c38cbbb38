// The showing half of the preview service: the sheet list with its zoom, drag-to-pan, and
// printing through a hidden print container that only print output shows.
import { errorText, nextAnimationFrame } from '../utils.js';
import { holdSources } from './sheet-leases.js';
import { printPageRule, printPageSize, printSheetStyles } from './print-layout.js';

const PRINT_CLEANUP_DELAY_MS = 1000;
const PAN_IGNORED_TARGETS = 'button, select, input, a';

function finiteZoom(zoom) {
  return Number.isFinite(zoom) ? zoom : 1;
}

function buildPreviewItem(sheet, pageNumber, zoom) {
  const item = document.createElement('div');
  item.className = 'page-item';

  const label = document.createElement('div');
  label.className = 'page-label';
  label.textContent = `第 ${pageNumber} 页`;

  const shell = document.createElement('div');
  shell.className = 'paper-shell';
  const paper = document.createElement('div');
  paper.className = sheet.orientation === 'landscape' ? 'a4-paper landscape' : 'a4-paper';
  paper.setAttribute('data-orientation', sheet.orientation);
  const stage = document.createElement('div');
  stage.className = 'paper-stage';
  const image = document.createElement('img');
  image.src = sheet.src;
  image.alt = `预览页-${pageNumber}`;
  image.draggable = false;
  image.setAttribute('style', `transform: scale(${zoom}); transform-origin: center center;`);

  stage.appendChild(image);
  paper.appendChild(stage);
  shell.appendChild(paper);
  item.append(label, shell);
  return item;
}

function buildPrintSheet(sheet, isLast, zoom) {
  const styles = printSheetStyles(sheet.orientation, isLast, zoom);
  const outer = document.createElement('div');
  outer.setAttribute('data-orientation', sheet.orientation);
  outer.setAttribute('style', styles.outer);
  const box = document.createElement('div');
  box.setAttribute('style', styles.box);
  const image = document.createElement('img');
  image.alt = '';
  // flex:none: a small page image must not shrink below its zoomed share of the page width.
  image.setAttribute('style', `${styles.image}flex:none;`);
  image.src = sheet.src;
  box.appendChild(image);
  outer.appendChild(box);
  return outer;
}

// A print image that is not decoded yet would print as a blank page.
function whenImagesLoaded(root) {
  const waits = Array.from(root.querySelectorAll('img'), (image) => {
    if (image.complete) {
      return image.naturalWidth > 0 ? null : Promise.reject(new Error('加载预览图片失败'));
    }
    return new Promise((resolve, reject) => {
      image.addEventListener('load', () => resolve(), { once: true });
      image.addEventListener('error', () => reject(new Error('加载预览图片失败')), { once: true });
    });
  });
  return Promise.all(waits);
}

// Resolves once the host's print has taken its copy of the document. In the embedded web view
// the host runs the page's print function, which returns at once after a first print layout
// (a beforeprint/afterprint pair); the document is laid out again, for the real copy, only when
// the user confirms the print dialog. So the copy is taken at the second layout after the host
// call. A cancelled dialog brings no second layout; as the dialog is modal, the next press or
// key in the page after the host has answered means no copy is coming.
function watchPrintCopy() {
  let calling = false;
  let answered = false;
  let laying = false;
  let layouts = 0;
  let settle;
  const done = new Promise((resolve) => {
    settle = resolve;
  });
  const onBeforePrint = () => {
    if (calling) laying = true;
  };
  const onAfterPrint = () => {
    if (!calling) return;
    laying = false;
    layouts += 1;
    if (layouts >= 2) finish();
  };
  const onInput = () => {
    if (answered && !laying) finish();
  };
  function finish() {
    window.removeEventListener('beforeprint', onBeforePrint);
    window.removeEventListener('afterprint', onAfterPrint);
    document.removeEventListener('pointerdown', onInput, true);
    document.removeEventListener('keydown', onInput, true);
    settle();
  }
  window.addEventListener('beforeprint', onBeforePrint);
  window.addEventListener('afterprint', onAfterPrint);
  document.addEventListener('pointerdown', onInput, true);
  document.addEventListener('keydown', onInput, true);
  return {
    done,
    calling() {
      calling = true;
    },
    answered() {
      answered = true;
    },
    // No copy will be taken (nothing handed over, or a later print replaced the markup).
    cancel: finish,
  };
}

const delay = (ms) =>
  new Promise((resolve) => {
    setTimeout(resolve, ms);
  });

export function createPreviewView(ctx) {
  const { state, elements } = ctx;
  // Number of prints started; a clean-up clears only the markup of the latest print.
  let printsStarted = 0;
  let lastPrintCopy = null;

  const normalize = (page) => ctx.services.preview.normalizePreviewPage(page);
  const renderToolbar = () => ctx.services.queue.renderToolbarState();

  function renderPreview() {
    const pages = state.previewPages;
    const zoom = finiteZoom(state.previewZoom);
    elements.pageCount.textContent = `共 ${pages.length} 页`;
    elements.zoomText.textContent = `${Math.round(zoom * 100)}%`;
    elements.fitToggle.textContent = '适应';
    elements.pageList.replaceChildren();

    if (!pages.length) {
      elements.emptyBox.classList.remove('hidden');
      elements.pageList.classList.add('hidden');
      return;
    }
    elements.emptyBox.classList.add('hidden');
    elements.pageList.classList.remove('hidden');
    const items = document.createDocumentFragment();
    pages.forEach((page, index) => {
      items.appendChild(buildPreviewItem(normalize(page), index + 1, zoom));
    });
    elements.pageList.appendChild(items);
  }

  function clearPrintRoot() {
    const root = document.getElementById('print-root');
    const style = document.getElementById('print-page-style');
    if (root) root.replaceChildren();
    if (style) style.textContent = '';
    document.body.classList.remove('printing');
  }

  async function printPreview() {
    if (!state.previewPages.length || state.isPrinting || state.isDownloading || state.isExporting) {
      return;
    }
    state.isPrinting = true;
    renderToolbar();
    const printId = ++printsStarted;
    if (lastPrintCopy) lastPrintCopy.cancel();
    const printCopy = watchPrintCopy();
    lastPrintCopy = printCopy;
    // The sheets of this moment stay alive until the clean-up, whatever rebuilds do meanwhile.
    let release = () => {};
    try {
      const sheets = state.previewPages.map(normalize);
      release = holdSources(sheets);
      const zoom = state.previewZoom;
      const pageSize = printPageSize(sheets[0].orientation);
      const blocks = sheets.map((sheet, index) =>
        buildPrintSheet(sheet, index === sheets.length - 1, zoom),
      );
      const root = document.getElementById('print-root');
      const style = document.getElementById('print-page-style');
      if (root && style) {
        style.textContent = printPageRule(pageSize);
        root.replaceChildren(...blocks);
        document.body.classList.add('printing');
        await whenImagesLoaded(root);
        await nextAnimationFrame();
        printCopy.calling();
        await ctx.apis.PrintPreviewWindow();
        printCopy.answered();
      } else {
        printCopy.cancel();
      }
    } catch (error) {
      printCopy.cancel();
      ctx.services.notice.error(errorText(error));
    } finally {
      state.isPrinting = false;
      renderToolbar();
      // At least 1 s after the print step, and never before the host has its copy.
      Promise.all([delay(PRINT_CLEANUP_DELAY_MS), printCopy.done]).then(() => {
        if (printId === printsStarted) clearPrintRoot();
        release();
      });
    }
  }

  function installPanning() {
    const box = elements.pageList ? elements.pageList.parentElement : null;
    if (!box) return;
    let pan = null;
    const pointOf = (event) => ({
      x: event.pageX - box.offsetLeft,
      y: event.pageY - box.offsetTop,
    });

    box.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      const target = event.target;
      if (target instanceof Element && target.closest(PAN_IGNORED_TARGETS)) return;
      const start = pointOf(event);
      pan = { x: start.x, y: start.y, left: box.scrollLeft, top: box.scrollTop };
      box.classList.add('grabbing');
      event.preventDefault();
    });
    document.addEventListener('mousemove', (event) => {
      if (!pan) return;
      event.preventDefault();
      const now = pointOf(event);
      box.scrollLeft = pan.left - (now.x - pan.x);
      box.scrollTop = pan.top - (now.y - pan.y);
    });
    document.addEventListener('mouseup', () => {
      if (!pan) return;
      pan = null;
      box.classList.remove('grabbing');
    });
  }

  installPanning();

  return { renderPreview, printPreview, clearPrintRoot };
}
