// The batch command's half in the page. For `tovrel-invoice-print batch` the host runs this
// very page with its window on the offscreen platform and gives it a job in answer to
// PageReady, after it has listed the command's files as it lists a drop. The queue, the
// preview and the workbook then work as they always do; this service waits for them, saves
// what the job asks for through the host's save dialog (which the host answers with the
// command's output paths, so no path enters the page) and hands the host its account of the
// queue, in the texts the window shows.
import { errorText } from '../utils.js';
import { entryTypeName } from './invoice-workbook.js';
import { invoiceTypeLabel } from './invoice-kinds.js';
import { pdfFileName } from './export.js';
import {
  findDuplicateNumbers,
  formatInvoiceAmount,
  isNumericInvoiceAmount,
  queueStatus,
  queueStatusText,
  summarizeQueue,
  summaryExtras,
} from './queue-model.js';

// The switches a batch job may set, by where the page keeps them. `--no-ledger` is not one:
// the host keeps the ledger shut for such a run, so nothing the page does can record.
const STATE_OPTIONS = Object.freeze([
  ['perType', ['printSettings', 'byKind']],
  ['summary', ['printSettings', 'withSummary']],
]);

function amountText(value) {
  return isNumericInvoiceAmount(value) ? `${formatInvoiceAmount(value)}元` : '';
}

function party(value) {
  return value && typeof value === 'object'
    ? { name: String(value.name || ''), taxId: String(value.taxId || '') }
    : null;
}

// One entry as the report gives it: the row's texts, the full number and the code's fields.
export function reportEntry(entry, duplicates) {
  return {
    name: entry.name,
    files: (entry.members || []).map((member) => member.name),
    formats: Array.isArray(entry.formats) ? entry.formats.slice() : [],
    type: invoiceTypeLabel(entry) === '--' ? '' : invoiceTypeLabel(entry),
    typeCode: String(entry.invoiceType ?? ''),
    typeName: entryTypeName(entry),
    code: String(entry.invoiceCode ?? ''),
    number: String(entry.invoiceNumber ?? '').trim(),
    date: String(entry.invoiceDate ?? ''),
    amount: isNumericInvoiceAmount(entry.invoiceAmount) ? entry.invoiceAmount : null,
    amountText: amountText(entry.invoiceAmount),
    status: queueStatus(entry, duplicates),
    statusText: queueStatusText(entry, duplicates),
    error: String(entry.previewStatus === 'failed' ? entry.previewError || '' : entry.recognitionError || ''),
    seller: party(entry.seller),
    buyer: party(entry.buyer),
  };
}

// The queue's account: its entries, then the counts of the tabs and the summary line's totals.
// `shown` names the summary groups the window shows only at times.
export function queueReport(files) {
  const duplicates = findDuplicateNumbers(files);
  const s = summarizeQueue(files);
  const amounts = {
    recognized: s.recognizedAmount,
    normal: s.normalAmount,
    special: s.specialAmount,
    train: s.trainAmount,
    air: s.airAmount,
    totalWithTax: s.recognizedTotalWithTax,
  };
  return {
    entries: files.map((entry) => reportEntry(entry, duplicates)),
    counts: {
      all: files.length,
      duplicate: s.duplicateCount,
      unrecognized: s.unrecognizedCount,
      recognized: s.recognizedCount,
      normal: s.normalCount,
      special: s.specialCount,
      train: s.trainCount,
      air: s.airCount,
    },
    totals: Object.fromEntries(
      Object.entries(amounts).map(([key, amount]) => [key, `${formatInvoiceAmount(amount)}元`]),
    ),
    amounts,
    shown: summaryExtras(s),
  };
}

class UsageError extends Error {}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// The host's text names the file and the system's reason.
async function saved(saving) {
  try {
    await saving;
  } catch (error) {
    throw new Error(`无法写入输出文件: ${errorText(error)}`);
  }
}

// services: files (whenRead), preview (whenBuilt), export (saveWorkbook).
export function createBatchService(ctx, services) {
  const { state, elements } = ctx;

  // The layout by the name the window's select gives it.
  function applyOptions(job) {
    if (job.layout) {
      const names = Array.from(elements.layoutSelect.options, (option) => option.value);
      if (!names.includes(job.layout)) {
        throw new UsageError(`未知的排版: ${job.layout}（可用: ${names.join('、')}）`);
      }
      state.layoutMode = job.layout;
      elements.layoutSelect.value = job.layout;
    }
    for (const [option, path] of STATE_OPTIONS) {
      const owner = path.slice(0, -1).reduce((at, key) => at?.[key], state);
      const field = path[path.length - 1];
      if (option in job && owner && field in owner) owner[field] = Boolean(job[option]);
    }
  }

  async function run(job) {
    let report;
    try {
      applyOptions(job);
      await services.files.whenRead();
      // The intake schedules its rebuild in the turn after its last reading.
      await nextTask();
      await services.preview.whenBuilt();
      let pdfWritten = false;
      if (job.pdf && state.previewPages.length > 0) {
        await saved(ctx.apis.SaveSheetDocument(state.previewDocument, pdfFileName(new Date())));
        pdfWritten = true;
      }
      if (job.xlsx) await saved(services.export.saveWorkbook());
      report = { ...queueReport(state.files), sheets: state.previewPages.length, pdfWritten };
    } catch (error) {
      report = { error: errorText(error), usage: error instanceof UsageError };
    }
    await ctx.apis.FinishBatch(JSON.stringify(report));
  }

  // Asks the host whether this page runs a batch job; runs it when so. Resolves to true for a
  // batch, false for the window (also with a host that does not know the question).
  async function start() {
    let answer;
    try {
      answer = await ctx.apis.PageReady();
    } catch {
      return false;
    }
    const job = answer && typeof answer === 'object' ? answer.batch : null;
    if (!job || typeof job !== 'object') return false;
    run(job).catch((error) => console.error('[批处理失败]', errorText(error)));
    return true;
  }

  return { start };
}
