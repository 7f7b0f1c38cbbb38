// Sheet composition: the page images of the ready entries, in queue order, drawn one, two
// or four to an A4 sheet. Owns the release rule of page and sheet images and the ordering
// of overlapping rebuilds.
import { canvasToPngUrl, errorText, loadImage } from '../utils.js';
import { dualLayout, fitRect, fitTurnRect, quadLayout } from './page-geometry.js';
import { holdSources, revokeSource } from './sheet-leases.js';

const DIVIDER_COLOR = '#d0d5dd';

// Release the owned `blob:` sources of a list of page or sheet records. A source that a
// print, a download or the installed sheet list still shows is released when that hold ends.
function releaseOwnedSources(list, listHolds) {
  if (!Array.isArray(list)) return;
  const release = listHolds.get(list);
  if (release) {
    listHolds.delete(list);
    release();
  }
  for (const record of list) {
    if (!record || typeof record !== 'object') continue;
    if (record.ownsSrc !== true) continue;
    const src = String(record.src ?? '');
    if (src.startsWith('blob:')) revokeSource(src);
  }
}

function newCanvas(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  // Sheets are opaque: an alpha-free canvas encodes an RGB PNG, a quarter smaller to encode,
  // decode and write into the PDF than RGBA. It starts black, so the white fill stays needed.
  const context = canvas.getContext('2d', { alpha: false });
  if (!context) throw new Error('无法创建页面画布');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  return { canvas, context };
}

function strokeDividers(context, layout) {
  context.save();
  context.strokeStyle = DIVIDER_COLOR;
  context.lineWidth = layout.dividerWidth;
  context.lineCap = 'butt';
  context.setLineDash([]);
  context.beginPath();
  for (const line of layout.dividers) {
    context.moveTo(line.x1, line.y1);
    context.lineTo(line.x2, line.y2);
  }
  context.stroke();
  context.restore();
}

function drawFitted(context, image, slot) {
  const rect = fitRect(image.naturalWidth, image.naturalHeight, slot);
  context.drawImage(image, rect.x, rect.y, rect.width, rect.height);
}

// A portrait image is turned a quarter turn clockwise: its top edge faces the sheet's right.
function drawFittedTurned(context, image, slot) {
  const fit = fitTurnRect(image.naturalWidth, image.naturalHeight, slot);
  if (!fit.turned) {
    context.drawImage(image, fit.box.x, fit.box.y, fit.box.width, fit.box.height);
    return;
  }
  context.save();
  context.translate(fit.centerX, fit.centerY);
  context.rotate(Math.PI / 2);
  context.drawImage(image, -fit.drawWidth / 2, -fit.drawHeight / 2, fit.drawWidth, fit.drawHeight);
  context.restore();
}

async function composeSheet(layout, sources, showDivider, turnPortrait) {
  // A sheet's page images are asked for together, so the host draws them on all its cores. One
  // that cannot be had (its file gone since it was read) leaves its slot blank, not the sheets.
  const images = await Promise.all(
    sources.map((src) =>
      src
        ? loadImage(src).catch((error) => {
            console.warn('[预览生成失败] 页面图像', src, errorText(error));
            return null;
          })
        : null,
    ),
  );
  const { canvas, context } = newCanvas(layout.width, layout.height);
  try {
    for (let i = 0; i < layout.slots.length; i += 1) {
      if (!images[i]) continue;
      if (turnPortrait) drawFittedTurned(context, images[i], layout.slots[i]);
      else drawFitted(context, images[i], layout.slots[i]);
    }
    if (showDivider) strokeDividers(context, layout);
    return await canvasToPngUrl(canvas);
  } finally {
    // Give the 17-megapixel backing store back before the next sheet is drawn.
    canvas.width = 0;
    canvas.height = 0;
  }
}

// Composes sheets one after another into `out`, so that a failure part-way still leaves
// the caller every sheet made so far to release.
async function composeSheets(pages, layoutMode, showDivider, constants, out) {
  if (layoutMode === 'single') {
    for (const page of pages) out.push({ src: page.src, orientation: 'portrait', ownsSrc: false });
    return;
  }
  const quad = layoutMode === 'quad';
  const layout = quad ? quadLayout(constants) : dualLayout(constants);
  const perSheet = layout.slots.length;
  for (let start = 0; start < pages.length; start += perSheet) {
    const sources = pages.slice(start, start + perSheet).map((page) => page.src);
    const src = await composeSheet(layout, sources, showDivider, quad);
    out.push({ src, orientation: quad ? 'landscape' : 'portrait', ownsSrc: true });
  }
}

export function normalizePreviewPage(page) {
  if (!page || typeof page !== 'object' || !('src' in page)) {
    throw new Error('预览页面数据无效');
  }
  return {
    src: String(page.src),
    orientation: page.orientation === 'landscape' ? 'landscape' : 'portrait',
  };
}

export function createComposition(ctx) {
  const { state, constants } = ctx;
  // The installed sheet list holds every source it shows, borrowed ones included, so an
  // entry removed while its page is on screen keeps its image until the list is replaced.
  const listHolds = new WeakMap();
  let rebuildPending = false;
  let rebuildsStarted = 0;

  function revokePageSources(list) {
    releaseOwnedSources(list, listHolds);
  }

  function collectInputPages() {
    const pages = [];
    for (const entry of state.files) {
      if (entry.previewStatus !== 'ready' || !Array.isArray(entry.pages)) continue;
      for (const page of entry.pages) pages.push(page);
    }
    return pages;
  }

  // True when every page a rebuild used still belongs to a ready entry of the queue.
  function pagesStillQueued(pages) {
    const live = new Set(collectInputPages());
    return pages.every((page) => live.has(page));
  }

  function installSheets(sheets) {
    const previous = state.previewPages;
    listHolds.set(sheets, holdSources(sheets));
    state.previewPages = sheets;
    revokePageSources(previous);
  }

  // Overlapping rebuilds: only the most recently started one installs its sheets, and only
  // while no later one is waiting to start and every page it drew is still queued; any
  // other result is released. Changes that schedule no rebuild themselves (a clear, pages
  // that went away) get one catch-up rebuild.
  async function rebuildPreview() {
    const generation = ++rebuildsStarted;
    const pages = collectInputPages();
    const layoutMode = state.layoutMode;
    const showDivider = state.showDivider;
    const sheets = [];
    try {
      await composeSheets(pages, layoutMode, showDivider, constants, sheets);
    } catch (error) {
      revokePageSources(sheets);
      throw error;
    }
    const superseded = generation !== rebuildsStarted || rebuildPending;
    if (superseded || !pagesStillQueued(pages)) {
      revokePageSources(sheets);
      if (!superseded) scheduleRebuild();
      return;
    }
    installSheets(sheets);
    ctx.services.renderAll();
  }

  function scheduleRebuild() {
    if (rebuildPending) return;
    rebuildPending = true;
    setTimeout(() => {
      rebuildPending = false;
      rebuildPreview().catch((error) => {
        console.warn('[预览生成失败] 合并预览', errorText(error));
      });
    }, 0);
  }

  return { rebuildPreview, scheduleRebuild, revokePageSources, normalizePreviewPage };
}
