// The sheets of the preview: the host lays out the pages of the ready entries, in queue order,
// as one sheet document and draws its sheets on request. This half asks for the document and
// owns the ordering of overlapping rebuilds. The preview fills in while files are read: readings
// ask for a rebuild, which the host answers by building only the sheets it has not got yet;
// entries are laid out up to the first one still being read, so the sheets shown stay where
// they are as the rest arrive.
import { errorText } from '../utils.js';
import { entryFields } from './invoice-group.js';
import { invoiceTypeName } from './invoice-workbook.js';
import { buildOptions } from './print-settings.js';

// While readings come, one build at most this often, and no sooner than FILL_PACE times the
// last build took: a thousand readings make a few dozen builds, not a thousand, and on few cores
// the builds take at most a quarter of the time, the rest staying with the reading.
export const FILL_INTERVAL_MS = 200;
export const FILL_PACE = 3;

// An entry's reading brings its pages and its code at once.
function isBeingRead(entry) {
  return entry.previewStatus === 'pending';
}

export function normalizePreviewPage(page) {
  if (!page || typeof page !== 'object' || !('src' in page)) {
    throw new Error('预览页面数据无效');
  }
  const sheet = {
    src: String(page.src),
    orientation: page.orientation === 'landscape' ? 'landscape' : 'portrait',
  };
  // Paper other than A4 (A5, Letter, ...) shows in its own proportions.
  const { width, height } = page;
  if (Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0) {
    sheet.ratio = width / height;
  }
  return sheet;
}

// The host's answer to BuildSheets as {document, sheets, failed, order}; a malformed answer
// throws. `failed` names the files a page of which could not be put on a sheet: [{id, error}];
// `order` the files in the order they are printed.
export function toSheetDocument(answer) {
  if (!answer || typeof answer !== 'object' || !Array.isArray(answer.sheets)) {
    throw new Error('预览页面数据无效');
  }
  const failed = (Array.isArray(answer.failed) ? answer.failed : [])
    .filter((item) => item && item.id)
    .map((item) => ({ id: String(item.id), error: String(item.error || '') }));
  return {
    document: String(answer.document ?? ''),
    sheets: answer.sheets.map(normalizePreviewPage),
    failed,
    order: (Array.isArray(answer.order) ? answer.order : []).map(String),
  };
}

// notice: the user's messages. A file whose pages cannot all go on the sheets is marked failed
// and left off them, so no blank slot is printed unannounced.
export function createComposition(ctx, { notice } = {}) {
  const { state } = ctx;
  // A rebuild is asked for and not started yet; the running loop takes it up next.
  let wanted = false;
  let timerPending = false;
  let running = false;
  let loop = Promise.resolve();
  // A reading's rebuild waits for its pace (scheduleFill).
  let fillTimer = null;
  let lastFill = -Infinity;
  let lastBuildMs = 0;
  // Who waits for the settled document (whenSettled).
  let settledWaiters = [];
  // What the shown document was built from and its name: a rebuild that would ask for the same
  // again (a reading that leaves the laid-out entries as they were) asks for nothing.
  let shownRequest = emptyRequest();
  let shownDocument = '';

  // The ready entries in queue order, up to the first entry still being read: its kind, its
  // number and its pages are not known yet, and everything after it would move once they are.
  function readyEntries() {
    const reading = state.files.findIndex(isBeingRead);
    const laid = reading < 0 ? state.files : state.files.slice(0, reading);
    return laid.filter((entry) => entry.previewStatus === 'ready');
  }

  // Every empty queue gives the same (empty) document, whatever its layout: none is asked for
  // before there is something to lay out.
  function emptyRequest() {
    return '[]';
  }

  // The settings a document is laid out by, beside its entries.
  function lookNow() {
    return JSON.stringify([state.printSettings, state.layoutMode, state.showDivider]);
  }

  function isBusy() {
    return running || wanted || timerPending || fillTimer !== null;
  }

  function isSettled() {
    return !isBusy() && !state.files.some(isBeingRead);
  }

  function tellSettled() {
    if (!isSettled()) return;
    const waiters = settledWaiters;
    settledWaiters = [];
    for (const resolve of waiters) resolve();
  }

  // True when every entry a build laid out is still a ready entry of the queue. Entries that
  // became ready meanwhile do not count: their readings ask for their own rebuild.
  function entriesStillQueued(entries) {
    const live = new Set(readyEntries());
    return entries.every((entry) => live.has(entry));
  }

  // True when the entries laid out now begin with those of a build, in the same look: the
  // queue has only grown behind it.
  function startsTheQueue(entries, look) {
    if (look !== lookNow()) return false;
    const now = readyEntries();
    return entries.every((entry, index) => now[index] === entry);
  }

  // The file laid out failed, not the invoice: an entry with another file of readable pages
  // (an OFD beside its PDF) is laid out from that one next.
  function failPrinting(entry, error) {
    const member = (entry.members || []).find((file) => file.hostFileId === entry.hostFileId);
    if (!member) {
      entry.previewStatus = 'failed';
      entry.previewError = error;
      return entry.name;
    }
    Object.assign(member, { previewStatus: 'failed', previewError: error, pages: [] });
    Object.assign(entry, entryFields(entry.members));
    return member.name;
  }

  // True when an entry changed; the notice names the rows no longer printed.
  function failEntries(failed) {
    const names = [];
    let changed = false;
    for (const { id, error } of failed) {
      const entry = state.files.find((file) => file.hostFileId === id);
      if (!entry || entry.previewStatus !== 'ready') continue;
      const name = failPrinting(entry, error);
      changed = true;
      console.warn(`[预览生成失败] ${name}`, error);
      if (entry.previewStatus !== 'ready') names.push(entry.name);
    }
    if (names.length > 0 && notice) {
      notice.error(`以下文件无法放入预览，已从打印中移除：${names.join('、')}`);
    }
    return changed;
  }

  async function buildOnce() {
    const entries = readyEntries();
    // A paired trip sheet goes in the cell right after its invoice's.
    const ids = entries.flatMap((entry) =>
      Array.isArray(entry.printIds) && entry.printIds.length > 0 ? entry.printIds : [entry.hostFileId],
    );
    const settings = { ...state.printSettings, layout: state.layoutMode };
    const options = buildOptions(settings, entries, invoiceTypeName);
    const look = lookNow();
    const request = ids.length ? JSON.stringify([ids, options, state.showDivider]) : emptyRequest();
    if (request === shownRequest && state.previewDocument === shownDocument) return;
    const started = performance.now();
    const answer = await ctx.apis.BuildSheets(ids, options, state.showDivider);
    lastBuildMs = performance.now() - started;
    const built = toSheetDocument(answer);
    if (failEntries(built.failed)) {
      // Laid out again without them; the failed rows show why.
      shownRequest = null;
      wanted = true;
      ctx.renderAll();
      return;
    }
    // A build overtaken by another request is shown only when the queue has merely grown
    // behind it (files read since): the next build adds to it. One overtaken by a new order or
    // layout would only flash by.
    if ((wanted || timerPending || fillTimer !== null) && !startsTheQueue(entries, look)) return;
    // Changes that ask for no rebuild themselves (entries gone since) get a catch-up one.
    if (!entriesStillQueued(entries)) {
      // The host now holds a document the page does not show: the next build replaces it.
      shownRequest = null;
      wanted = true;
      return;
    }
    // Pinned before anything else is built, so the host keeps what is shown for print and save.
    await ctx.apis.PinSheetDocument(built.document);
    state.previewPages = built.sheets;
    state.previewDocument = built.document;
    state.printOrder = built.order.length ? built.order : entries.map((entry) => entry.hostFileId);
    shownRequest = request;
    shownDocument = built.document;
    // While files are read their rows are redrawn at the readings' own pace: a filling-in
    // document redraws only the sheets and the toolbar, the settled one everything.
    const filling = ctx.renderSheets && state.files.some(isBeingRead);
    (filling ? ctx.renderSheets : ctx.renderAll)();
  }

  // One build at a time: a request during a build marks one more build after it, and only a
  // result that no later request has superseded is installed.
  async function runBuilds() {
    try {
      while (wanted) {
        wanted = false;
        try {
          await buildOnce();
        } catch (error) {
          console.warn('[预览生成失败] 合并预览', errorText(error));
        }
      }
    } finally {
      // Cleared in the same step that last saw no request, so no request can be left behind.
      running = false;
      tellSettled();
    }
  }

  // Resolves once no build is running or asked for; failures are logged, never thrown.
  function rebuildPreview() {
    wanted = true;
    // A rebuild takes in every reading so far: a fill waiting for its pace has nothing left to
    // add, and print, save or a batch would only wait for it.
    if (fillTimer !== null) {
      clearTimeout(fillTimer);
      fillTimer = null;
      lastFill = performance.now();
    }
    if (!running) {
      running = true;
      loop = runBuilds();
    }
    return loop;
  }

  // All calls within one turn of the event loop lead to one rebuild.
  function scheduleRebuild() {
    if (timerPending) return;
    timerPending = true;
    setTimeout(() => {
      timerPending = false;
      rebuildPreview();
    }, 0);
  }

  // Readings ask for the preview to fill in: the first at once, then at the pace above while
  // they keep coming. The queue's own changes use scheduleRebuild.
  function scheduleFill() {
    if (fillTimer !== null) return;
    const interval = Math.max(FILL_INTERVAL_MS, FILL_PACE * lastBuildMs);
    const wait = Math.max(0, lastFill + interval - performance.now());
    fillTimer = setTimeout(() => {
      fillTimer = null;
      lastFill = performance.now();
      rebuildPreview();
    }, wait);
  }

  // Resolves once no build runs, is asked for or waits for its turn or its pace.
  async function whenBuilt() {
    while (isBusy()) {
      await (running ? loop : new Promise((resolve) => setTimeout(resolve, 0)));
    }
  }

  // A promise that resolves once the preview shows every ready entry, nothing left to read or
  // to build; null when it already does. Print and the merged PDF wait for it.
  function whenSettled() {
    if (isSettled()) return null;
    return new Promise((resolve) => settledWaiters.push(resolve));
  }

  return { rebuildPreview, scheduleRebuild, scheduleFill, whenBuilt, whenSettled };
}
