// Invoice intake: the host lists the dropped or picked files, announces them in one
// "invoice:listed" event and reads them on its own threads; each file's reading then arrives as
// an "invoice:read" event, on the same ordered channel, and fills its entry. The PDF, OFD and XML
// of one invoice then make one entry (invoice-group.js). Files and their paths never reach the
// page: it names files by the host's ids, and the host lays their pages out on the preview's
// sheets.
import { errorText } from '../utils.js';
import {
  createMember,
  disagreementNote,
  entryFields,
  joinTarget,
  memberIds,
  readingDetails,
  statedDisagreements,
  trimmedNumber,
} from './invoice-group.js';
import { tripSheetPairs } from './trip-sheets.js';
import { createRecognizer } from './recognition.js';

const READING_RENDER_MS = 50;

// The host's listing ({files: [{id, name}], skipped: [name], skippedEntries: n}) as
// plain lists and the count of archive entries it left out. Records without an id or a name are
// left out.
function toListing(answer) {
  const record = answer && typeof answer === 'object' ? answer : {};
  const files = (Array.isArray(record.files) ? record.files : []).filter(
    (file) => file && file.id && file.name,
  );
  const skipped = (Array.isArray(record.skipped) ? record.skipped : []).map(String);
  const skippedEntries = Number.isSafeInteger(record.skippedEntries) ? record.skippedEntries : 0;
  return { files, skipped, skippedEntries };
}

function skippedFilesNotice(names) {
  return `以下文件无法读取，已跳过：${names.join('、')}`;
}

function skippedEntriesNotice(count) {
  return `压缩包中有 ${count} 个文件不是发票格式，已跳过`;
}

// One entry per listed file; files of one invoice join later, once their readings tell.
function createInvoiceEntry(file) {
  const members = [createMember(String(file.id), String(file.name))];
  return {
    localFileId: crypto.randomUUID(),
    members,
    ...entryFields(members),
  };
}

// Page records of a reading: what the page knows of each page. The host lays the pages out
// on the sheets itself, from the file's id.
function pageRecords(member, reading) {
  const pages = Array.isArray(reading.pages) ? reading.pages : [];
  return pages.map((page, index) => ({
    fileName: member.name,
    pageNo: Number(page.pageNo) || index + 1,
    width: Number(page.width) || 0,
    height: Number(page.height) || 0,
  }));
}

// notice: the user's messages; scheduleRebuild(): the preview follows each finished batch and
// a cleared queue at once; scheduleFill(): it fills in as files are read, at its own pace.
// refreshMarks(): the ledger's marks follow the readings (the identities they bring).
export function createFilesService(
  ctx,
  { notice, scheduleRebuild, scheduleFill = scheduleRebuild, refreshMarks = () => {} },
) {
  const { state } = ctx;
  const recognizer = createRecognizer(ctx);

  // Entries waiting for their file's reading, by host file id. A reading always follows its
  // listing, so one for an id not waited for belongs to an entry that has left the queue.
  const awaiting = new Map();
  // One run serves every batch: a batch added while another is still being read joins it, so
  // the progress line counts all files of the run and `isUploading` stays true until the last.
  let runMembers = new Set();
  // Who waits for every listed file to be read (whenRead).
  let readWaiters = [];

  function releaseOnHost(entries) {
    const ids = entries.flatMap(memberIds).filter(Boolean);
    if (ids.length === 0) return;
    ctx.apis.ReleaseInvoiceFiles(ids).catch((error) => {
      console.warn('[释放发票文件失败]', errorText(error));
    });
  }

  function applyPages(member, reading) {
    const previewError = String(reading.previewError || '');
    member.pages = [];
    member.previewError = previewError;
    if (reading.pageless === true) {
      member.previewStatus = 'pageless';
    } else if (previewError) {
      member.previewStatus = 'failed';
      console.warn(`[预览生成失败] ${member.name}`, previewError);
    } else {
      member.pages = pageRecords(member, reading);
      member.previewStatus = 'ready';
    }
  }

  // Where a file states otherwise than its invoice's code, told in the console once per
  // difference and entry.
  const told = new WeakMap();
  function tellDisagreements(entry) {
    const seen = told.get(entry) ?? new Set();
    told.set(entry, seen);
    for (const item of statedDisagreements(entry.members)) {
      const key = JSON.stringify(item);
      if (seen.has(key)) continue;
      seen.add(key);
      console.warn(`[文件提示] ${item.name}`, disagreementNote(item));
    }
  }

  // Files of one entry become another's: the entry earlier in the queue takes the place of
  // both.
  function mergeInto(target, entry) {
    const at = Math.min(state.files.indexOf(target), state.files.indexOf(entry));
    const rest = state.files.filter((file) => file !== target && file !== entry);
    rest.splice(at, 0, target);
    state.files = rest;
    target.members = target.members.concat(entry.members);
    Object.assign(target, entryFields(target.members));
  }

  // Queued entries by invoice number, so that a reading finds the entry it joins among the few
  // of its number rather than in the whole queue. Entries that left the queue are dropped here
  // when next met.
  const byNumber = new Map();
  function sameNumber(entry) {
    const number = trimmedNumber(entry.members[0] || {});
    const queued = (byNumber.get(number) || []).filter(
      (other) => other !== entry && state.files.includes(other),
    );
    byNumber.set(number, queued);
    return queued.sort((a, b) => state.files.indexOf(a) - state.files.indexOf(b));
  }
  function indexByNumber(entry) {
    const number = trimmedNumber(entry);
    if (!number) return;
    const queued = byNumber.get(number) || [];
    if (!queued.includes(entry)) byNumber.set(number, queued.concat(entry));
  }

  // A file of an invoice already queued in another format joins that entry.
  function joinSameInvoice(entry) {
    const target = joinTarget(sameNumber(entry), entry);
    if (!target) {
      indexByNumber(entry);
      tellDisagreements(entry);
      return;
    }
    mergeInto(target, entry);
    tellDisagreements(target);
  }

  // Once every file of a run is read, each trip sheet joins the one invoice of its platform and
  // total; it keeps the invoice's place and prints right after it.
  function pairTripSheets() {
    for (const { sheet, invoice } of tripSheetPairs(state.files)) {
      state.files = state.files.filter((file) => file !== sheet);
      invoice.members = invoice.members.concat(sheet.members);
      Object.assign(invoice, entryFields(invoice.members));
    }
  }

  function finishRun() {
    pairTripSheets();
    runMembers = new Set();
    state.isUploading = false;
    state.uploadTotal = 0;
    state.uploadDone = 0;
    // The rebuild that follows redraws everything, but a failed rebuild redraws nothing:
    // the upload line and the toolbar must not stay busy then.
    ctx.render();
    const waiters = readWaiters;
    readWaiters = [];
    for (const resolve of waiters) resolve();
  }

  // Resolves once no listed file waits for its reading any more.
  function whenRead() {
    if (awaiting.size === 0) return Promise.resolve();
    return new Promise((resolve) => readWaiters.push(resolve));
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
    if (!waiting) return;
    const { entry, member } = waiting;
    if (state.files.includes(entry)) {
      applyPages(member, reading);
      Object.assign(member, readingDetails(reading));
      member.ledgerKey = String(reading.ledgerKey ?? '');
      recognizer.applyRecognition(member, reading);
      Object.assign(entry, entryFields(entry.members));
      joinSameInvoice(entry);
    }
    settle(id);
    renderSoon();
    scheduleFill();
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
      refreshMarks();
    }, READING_RENDER_MS);
  }

  async function addInvoiceFiles(records) {
    // The host lists only files it reads: the page keeps no list of its own.
    const entries = records.map((file) => createInvoiceEntry(file));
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
          awaiting.set(entry.hostFileId, { entry, member: entry.members[0], done: resolve });
        }),
    );
    await Promise.all(finished);
    // Trip sheets are paired once the run is read, which moves them: laid out again at once.
    scheduleRebuild();
  }

  // One "invoice:listed" event: the files of a drop or of the open dialog, or why they could
  // not be listed. Resolves once the files it adds are all read (or gone).
  async function applyListing(answer) {
    const record = answer && typeof answer === 'object' ? answer : {};
    if (record.error) {
      notice.error(String(record.error));
      return;
    }
    const { files, skipped, skippedEntries } = toListing(record);
    if (skipped.length > 0) notice.warning(skippedFilesNotice(skipped));
    if (skippedEntries > 0) notice.warning(skippedEntriesNotice(skippedEntries));
    if (files.length > 0) await addInvoiceFiles(files);
  }

  // The host answers once the files picked are listed; the listing itself comes as an event.
  async function openNativeFileDialog() {
    try {
      await ctx.apis.OpenInvoiceFiles();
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
    for (const id of entries.flatMap(memberIds)) {
      if (awaiting.has(id)) settle(id);
    }
  }

  function clearFiles() {
    const entries = state.files;
    state.files = [];
    byNumber.clear();
    state.previewPages = [];
    state.previewDocument = '';
    // Files still being read leave the run uncounted.
    runMembers = new Set();
    releaseEntries(entries);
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
    clearFiles,
    applyListing,
    applyReading,
    releaseEntries,
    whenRead,
  };
}
