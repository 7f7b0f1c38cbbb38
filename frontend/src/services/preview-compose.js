// The sheets of the preview: the host lays out the pages of the ready entries, in queue order,
// as one sheet document and draws its sheets on request. This half asks for the document and
// owns the ordering of overlapping rebuilds.
import { errorText } from '../utils.js';
import { entryFields } from './invoice-group.js';
import { invoiceTypeName } from './invoice-workbook.js';
import { buildOptions } from './print-settings.js';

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

  function readyEntries() {
    return state.files.filter((entry) => entry.previewStatus === 'ready');
  }

  // True when every entry a build laid out is still a ready entry of the queue. Entries that
  // became ready meanwhile do not count: their batch asks for its own rebuild.
  function entriesStillQueued(entries) {
    const live = new Set(readyEntries());
    return entries.every((entry) => live.has(entry));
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
    const built = toSheetDocument(await ctx.apis.BuildSheets(ids, options, state.showDivider));
    if (failEntries(built.failed)) {
      // Laid out again without them; the failed rows show why.
      wanted = true;
      ctx.renderAll();
      return;
    }
    if (wanted || timerPending) return;
    // Changes that ask for no rebuild themselves (entries gone since) get a catch-up one.
    if (!entriesStillQueued(entries)) {
      wanted = true;
      return;
    }
    // Pinned before anything else is built, so the host keeps what is shown for print and save.
    await ctx.apis.PinSheetDocument(built.document);
    state.previewPages = built.sheets;
    state.previewDocument = built.document;
    state.printOrder = built.order.length ? built.order : entries.map((entry) => entry.hostFileId);
    ctx.renderAll();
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
    }
  }

  // Resolves once no build is running or asked for; failures are logged, never thrown.
  function rebuildPreview() {
    wanted = true;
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

  // Resolves once no build runs, is asked for or waits for its turn of the event loop.
  async function whenBuilt() {
    while (running || wanted || timerPending) {
      await (running ? loop : new Promise((resolve) => setTimeout(resolve, 0)));
    }
  }

  return { rebuildPreview, scheduleRebuild, whenBuilt };
}
