// The showing half of the preview service: the sheet list with its zoom and drag-to-pan. Sheet
// images come from the host by URL, at a width that follows the zoom in steps. A new sheet list
// changes only the sheets that differ from the one shown: the others keep their element and
// image, so the list fills in as files are read without moving what is in view.
import { normalizePreviewPage } from './preview-compose.js';
import { sheetImageUrl, sheetImageWidth } from './sheet-image.js';

const PAN_IGNORED_TARGETS = 'button, select, input, a';

function finiteZoom(zoom) {
  return Number.isFinite(zoom) ? zoom : 1;
}

function zoomStyle(zoom) {
  return `transform: scale(${zoom}); transform-origin: center center;`;
}

// Sheets are asked for once they come within a view's height of the view. Chromium's own lazy
// loading asks for nearly the whole list at once, and each sheet drawn while files are still
// read takes a core, and Qt PDF's one drawing lock, from the reading.
const NEAR_VIEW = '100% 0px';

// Only a width step the image does not have yet changes its source, and only once it is near.
function showSheetImage(image, sheet, zoom, width) {
  image.dataset.src = sheetImageUrl(sheet.src, width, document.baseURI);
  if (image.dataset.near === 'yes' && image.getAttribute('src') !== image.dataset.src) {
    image.src = image.dataset.src;
  }
  image.setAttribute('style', zoomStyle(zoom));
}

function revealSheetImage(image) {
  image.dataset.near = 'yes';
  if (image.getAttribute('src') !== image.dataset.src) image.src = image.dataset.src;
}

// The paper's orientation and proportions.
function showPaper(paper, sheet) {
  paper.className = sheet.orientation === 'landscape' ? 'a4-paper landscape' : 'a4-paper';
  paper.setAttribute('data-orientation', sheet.orientation);
  paper.style.aspectRatio = sheet.ratio ? String(sheet.ratio) : '';
}

function buildPreviewItem(sheet, pageNumber, zoom, width) {
  const item = document.createElement('div');
  item.className = 'page-item';

  const label = document.createElement('div');
  label.className = 'page-label';
  label.textContent = `第 ${pageNumber} 页`;

  const shell = document.createElement('div');
  shell.className = 'paper-shell';
  const paper = document.createElement('div');
  showPaper(paper, sheet);
  const stage = document.createElement('div');
  stage.className = 'paper-stage';
  const image = document.createElement('img');
  // Set before the source: sheets in view are asked for first, the rest as they come near.
  image.loading = 'lazy';
  image.alt = `预览页-${pageNumber}`;
  image.draggable = false;
  showSheetImage(image, sheet, zoom, width);

  stage.appendChild(image);
  paper.appendChild(stage);
  shell.appendChild(paper);
  item.append(label, shell);
  return item;
}

export function createPreviewView(ctx) {
  const { state, elements } = ctx;
  const near =
    typeof IntersectionObserver === 'function'
      ? new IntersectionObserver(
          (entries) => {
            for (const entry of entries) {
              if (!entry.isIntersecting) continue;
              near.unobserve(entry.target);
              revealSheetImage(entry.target.querySelector('img'));
            }
          },
          { root: elements.previewBox, rootMargin: NEAR_VIEW },
        )
      : null;
  function watch(item) {
    if (near) near.observe(item);
    else revealSheetImage(item.querySelector('img'));
    return item;
  }
  // The sheet list the page list was built from, normalised, and its items and images in
  // order: a render of the same list (a zoom, a queue redraw) only updates the images.
  let shown = null;

  function renderPreview() {
    const pages = state.previewPages;
    const zoom = finiteZoom(state.previewZoom);
    const width = sheetImageWidth(zoom, window.devicePixelRatio);
    elements.pageCount.textContent = `共 ${pages.length} 页`;
    elements.zoomText.textContent = `${Math.round(zoom * 100)}%`;
    elements.fitToggle.textContent = '适应';

    if (!pages.length) {
      shown = null;
      if (near) near.disconnect();
      elements.pageList.replaceChildren();
      elements.emptyBox.classList.remove('hidden');
      elements.pageList.classList.add('hidden');
      return;
    }
    elements.emptyBox.classList.add('hidden');
    elements.pageList.classList.remove('hidden');
    if (shown && shown.pages === pages) {
      shown.sheets.forEach((sheet, index) => showSheetImage(shown.images[index], sheet, zoom, width));
      return;
    }
    if (!shown) {
      if (near) near.disconnect();
      elements.pageList.replaceChildren();
    }
    const sheets = pages.map(normalizePreviewPage);
    const before = shown ? shown.sheets : [];
    const items = shown ? shown.items.slice(0, sheets.length) : [];
    for (const extra of shown ? shown.items.slice(sheets.length) : []) {
      if (near) near.unobserve(extra);
      extra.remove();
    }
    sheets.forEach((sheet, index) => {
      if (index >= items.length) {
        items.push(watch(buildPreviewItem(sheet, index + 1, zoom, width)));
        elements.pageList.appendChild(items[index]);
        return;
      }
      const was = before[index];
      if (was.orientation !== sheet.orientation || was.ratio !== sheet.ratio) {
        showPaper(items[index].querySelector('.a4-paper'), sheet);
      }
      showSheetImage(items[index].querySelector('img'), sheet, zoom, width);
    });
    shown = { pages, sheets, items, images: items.map((item) => item.querySelector('img')) };
  }

  function installPanning() {
    const box = elements.previewBox;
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

  return { renderPreview };
}
