// Invoice intake: the host lists the dropped or picked files and reads them on its own
// threads; each file's reading arrives as an "invoice:read" event and fills its entry. Files
// themselves never reach the page: the host lays their pages out on the preview's sheets.
import { errorText } from '../utils.js';
import { createRecognizer } from './recognition.js';

const SUPPORTED_ENDINGS = ['.pdf', '.png', '.jpg', '.jpeg'];
const READING_RENDER_MS = 50;

function isSupportedInvoiceFile(file) {
  const name = String((file && file.name) || '').toLowerCase();
  return SUPPORTED_ENDINGS.some((ending) => name.endsWith(ending));
}

// The host's listing ({files: [{id, name, mimeType}], skipped: [name]}) as plain lists.
// Records without an id or a name are left out.
function toListing(answer) {
  const record = answer && typeof answer === 'object' ? answer : {};
  const files = (Array.isArray(record.files) ? record.files : []).filter(
    (file) => file && file.id && file.name,
  );
  const skipped = (Array.isArray(record.skipped) ? record.skipped : []).map(String);
  return { files, skipped };
}

function skippedFilesNotice(names) {
  return `以下文件无法读取，已跳过：${names.join('、')}`;
}

function createInvoiceEntry(file, sourceIndex) {
  const name = String(file.name);
  return {
    localFileId: crypto.randomUUID(),
    hostFileId: String(file.id),
    sourceIndex,
    name,
    ext: name.toLowerCase().endsWith('.pdf') ? 'pdf' : 'image',
    previewStatus: 'pending',
    pages: [],
    invoiceType: '',
    invoiceCode: '',
    invoiceDate: '',
    invoiceNumber: '',
    invoiceAmount: null,
    invoiceAmountFen: null,
    invoiceCheckCode: '',
    qrRawText: '',
    previewError: '',
    recognitionError: '',
    recognitionStatus: 'pending',
  };
}

// Page records of a reading: what the page knows of each page. The host lays the pages out
// on the sheets itself, from the entry's id.
function pageRecords(entry, reading) {
  const pages = Array.isArray(reading.pages) ? reading.pages : [];
  return pages.map((page, index) => ({
    fileName: entry.name,
    pageNo: Number(page.pageNo) || index + 1,
    width: Number(page.width) || 0,
    height: Number(page.height) || 0,
  }));
}

// notice: the user's messages; scheduleRebuild(): the preview follows each finished batch.
export function createFilesService(ctx, { notice, scheduleRebuild }) {
  const { state } = ctx;
  const recognizer = createRecognizer(ctx);

  // Entries waiting for their reading, by host file id; readings that arrive before the
  // listing that names them has been answered wait in `early`.
  const awaiting = new Map();
  const early = new Map();
  // One run serves every batch: a batch added while another is still being read joins it, so
  // the progress line counts all files of the run and `isUploading` stays true until the last.
  let runMembers = new Set();

  function releaseOnHost(entries) {
    const ids = entries.map((entry) => entry.hostFileId).filter(Boolean);
    if (ids.length === 0) return;
    ctx.apis.ReleaseInvoiceFiles(ids).catch((error) => {
      console.warn('[释放发票文件失败]', errorText(error));
    });
  }

  function applyPages(entry, reading) {
    const previewError = String(reading.previewError || '');
    if (previewError) {
      entry.previewStatus = 'failed';
      entry.pages = [];
      entry.previewError = previewError;
      console.warn(`[预览生成失败] ${entry.name}`, previewError);
      return;
    }
    entry.pages = pageRecords(entry, reading);
    entry.previewError = '';
    entry.previewStatus = 'ready';
  }

  function finishRun() {
    runMembers = new Set();
    state.isUploading = false;
    state.uploadTotal = 0;
    state.uploadDone = 0;
    // The rebuild that follows redraws everything, but a failed rebuild redraws nothing:
    // the upload line and the toolbar must not stay busy then.
    ctx.render();
  }

  function settle(id) {
    const waiting = awaiting.get(id);
    if (!waiting) return;
    awaiting.delete(id);
    if (runMembers.has(waiting.entry)) state.uploadDone += 1;
    waiting.done();
    if (awaiting.size === 0) finishRun();
  }

  // One file's reading from the host.
  function applyReading(reading) {
    const id = String((reading && reading.id) || '');
    if (!id) return;
    const waiting = awaiting.get(id);
    if (!waiting) {
      early.set(id, reading);
      return;
    }
    const { entry } = waiting;
    if (state.files.includes(entry)) {
      applyPages(entry, reading);
      recognizer.applyRecognition(entry, reading);
    }
    settle(id);
    renderSoon();
  }

  // Readings arrive as fast as the host's cores make them, hundreds a second for simple files:
  // the queue is redrawn for them at most every READING_RENDER_MS, not once per reading, so a
  // large drop costs no more than its length to show.
  let renderTimer = null;
  function renderSoon() {
    if (renderTimer !== null) return;
    renderTimer = setTimeout(() => {
      renderTimer = null;
      ctx.renderAll();
    }, READING_RENDER_MS);
  }

  async function addInvoiceFiles(records) {
    const accepted = records.filter(isSupportedInvoiceFile);
    const start = state.files.length;
    const entries = accepted.map((file, index) => createInvoiceEntry(file, start + index));
    state.files = state.files.concat(entries);

    if (entries.length > 0) {
      if (!state.isUploading) {
        runMembers = new Set();
        state.uploadTotal = 0;
        state.uploadDone = 0;
      }
      for (const entry of entries) runMembers.add(entry);
      state.isUploading = true;
      state.uploadTotal += entries.length;
    } else if (awaiting.size === 0) {
      state.isUploading = false;
      state.uploadTotal = 0;
      state.uploadDone = 0;
    }
    ctx.renderAll();

    const finished = entries.map(
      (entry) =>
        new Promise((resolve) => {
          awaiting.set(entry.hostFileId, { entry, done: resolve });
        }),
    );
    for (const entry of entries) {
      const reading = early.get(entry.hostFileId);
      if (!reading) continue;
      early.delete(entry.hostFileId);
      applyReading(reading);
    }
    await Promise.all(finished);
    scheduleRebuild();
  }

  async function importInvoiceFiles(answer) {
    const { files, skipped } = toListing(answer);
    if (skipped.length > 0) notice.warning(skippedFilesNotice(skipped));
    if (files.length > 0) await addInvoiceFiles(files);
  }

  async function openNativeFileDialog() {
    try {
      await importInvoiceFiles(await ctx.apis.OpenInvoiceFiles());
    } catch (error) {
      notice.error(errorText(error));
    }
  }

  async function handleDroppedPaths(paths) {
    if (!Array.isArray(paths) || paths.length === 0) return;
    try {
      await importInvoiceFiles(await ctx.apis.LoadInvoiceFiles(paths));
    } catch (error) {
      notice.error(errorText(error));
    }
  }

  // Entries leaving the queue: the host stops reading them and lets their images go; a batch
  // waiting for them goes on without them. They leave `files` first, so that a batch ending
  // here counts only the entries that stay.
  function releaseEntries(entries) {
    state.files = state.files.filter((file) => !entries.includes(file));
    releaseOnHost(entries);
    for (const entry of entries) {
      if (awaiting.has(entry.hostFileId)) settle(entry.hostFileId);
    }
  }

  function clearFiles() {
    const entries = state.files;
    state.files = [];
    state.previewPages = [];
    state.previewDocument = '';
    // Files still being read leave the run uncounted.
    runMembers = new Set();
    // Readings held for a listing not yet answered stay: that listing is still to come.
    releaseEntries(entries);
    state.isRecognizing = false;
    state.isUploading = false;
    state.uploadDone = 0;
    state.uploadTotal = 0;
    ctx.renderAll();
    // The host's document follows the queue too: an empty build replaces it. A build still
    // running meanwhile installs nothing.
    scheduleRebuild();
  }

  return {
    openNativeFileDialog,
    handleDroppedPaths,
    clearFiles,
    applyReading,
    releaseEntries,
  };
}
