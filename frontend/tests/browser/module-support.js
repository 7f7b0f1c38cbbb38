// Runs inside the module page (see module-page.mjs): builds a service context around the
// page's real services with a scripted host and spy notices.
import { createState } from '/src/state.js';
import { createComposition } from '/src/services/preview-compose.js';
import { createFilesService } from '/src/services/files.js';
import { createQueueService } from '/src/services/queue.js';
import { createWorkspaceView } from '/src/ui/workspace.js';
import { layOutSheets, layoutNameOf } from '/tests/browser/fake-sheets.js';

const ELEMENT_IDS = [
  'upload-sub',
  'file-count',
  'duplicate-count',
  'unrecognized-count',
  'processed-count',
  'processed-summary-count',
  'recognized-count',
  'recognized-amount',
  'normal-count',
  'normal-amount',
  'special-count',
  'special-amount',
  'train-group',
  'train-count',
  'train-amount',
  'air-group',
  'air-count',
  'air-amount',
  'total-with-tax-group',
  'total-with-tax',
];

function buttonWithLabel(id, label) {
  const button = document.createElement('button');
  button.id = id;
  const span = document.createElement('span');
  span.className = 'btn-label';
  span.textContent = label;
  button.appendChild(span);
  document.body.appendChild(button);
  return button;
}

function camel(id) {
  return id.replace(/-([a-z])/g, (_, c) => c.toUpperCase());
}

export function makeElements() {
  const elements = {
    queue: document.getElementById('queue'),
    tableCard: document.querySelector('.table-card'),
    invoiceArea: document.querySelector('.invoice-area'),
    queueEmptyTemplate: document.getElementById('queue-empty-template'),
  };
  for (const id of ELEMENT_IDS) {
    let element = document.getElementById(id);
    if (!element) {
      element = document.createElement('span');
      element.id = id;
      document.body.appendChild(element);
    }
    elements[camel(id)] = element;
  }
  elements.invoiceTabs = ['all', 'duplicate', 'unrecognized'].map((name) => {
    const tab = document.createElement('button');
    tab.className = 'invoice-tab';
    tab.dataset.filter = name;
    document.body.appendChild(tab);
    return tab;
  });
  elements.downloadButton = buttonWithLabel('download-button', '下载PDF');
  elements.printButton = buttonWithLabel('print-button', '一键打印');
  elements.exportDataButton = buttonWithLabel('export-data-button', '导出表格');
  const sortField = document.createElement('select');
  sortField.id = 'sort-field';
  sortField.innerHTML =
    '<option value="date-only" selected>仅按日期排序</option><option value="type-date">先类型再日期</option>';
  const placement = document.createElement('select');
  placement.id = 'unrecognized-placement';
  placement.innerHTML =
    '<option value="bottom" selected>bottom</option><option value="top">top</option><option value="keep">keep</option>';
  document.body.append(sortField, placement);
  elements.sortField = sortField;
  elements.unrecognizedPlacement = placement;
  return elements;
}

// options.listing: the host's listing of a drop (ctx.drop(paths)) or of the open dialog (or a
// function of the paths; a thrown value is the host's failure), handed to the files service as
// the "invoice:listed" event; ctx.drop resolves once the page has taken the batch in. ctx.services holds the services under test (files,
// queue with options.realQueue, preview.scheduleRebuild); the page itself hands its services
// no such map. calls.schedules counts the rebuilds asked for at once, calls.fills the readings'. calls.renders records the state at each ctx.render() (isUploading, uploadDone,
// uploadTotal). Readings are handed to ctx.services.files.applyReading,
// as the page's wiring does with each "invoice:read" event. Released ids land in calls.releases,
// BuildSheets calls in calls.builds ([ids, layout, divider]). BuildSheets answers from the pages
// of the queue's entries with those ids (the host knows them from the files it read), unless
// options.buildSheets(ids, layout, divider, answer) answers instead.
export function makeContext(options = {}) {
  const calls = { notices: [], renderAll: 0, renders: [], schedules: 0, fills: 0, releases: [], builds: [], pins: [] };
  let documents = 0;
  const answer = (ids, layout, divider) => {
    const pages = ids.flatMap((id) => {
      const entry = ctx.state.files.find((file) => file.hostFileId === id);
      return entry ? entry.pages.map((page) => ({ id, pageNo: page.pageNo })) : [];
    });
    documents += 1;
    return { document: `sheets-${documents}`, sheets: layOutSheets(pages, layout, divider) };
  };
  const listing = async (paths) =>
    typeof options.listing === 'function' ? options.listing(paths) : options.listing || { files: [], skipped: [] };
  const ctx = {
    state: createState(),
    elements: options.realQueue ? makeElements() : {},
    apis: {
      OpenInvoiceFiles: async () => {
        files.applyListing(await listing());
        return null;
      },
      ReleaseInvoiceFiles: async (ids) => {
        calls.releases.push(ids);
      },
      PinSheetDocument: async (name) => {
        calls.pins.push(name);
      },
      BuildSheets: async (ids, layout, divider) => {
        calls.builds.push([ids, layoutNameOf(layout), divider]);
        return options.buildSheets ? options.buildSheets(ids, layout, divider, answer) : answer(ids, layout, divider);
      },
    },
    deps: {},
    calls,
  };
  const notice = {
    error: (text) => calls.notices.push({ kind: 'error', text }),
    warning: (text) => calls.notices.push({ kind: 'warning', text }),
    success() {},
    info() {},
    show() {},
  };
  const composition = createComposition(ctx, { notice });
  const scheduleRebuild = () => {
    calls.schedules += 1;
    composition.scheduleRebuild();
  };
  const scheduleFill = () => {
    calls.fills += 1;
    composition.scheduleFill();
  };
  const workspace = options.realQueue ? createWorkspaceView(ctx) : null;
  ctx.render = () => {
    calls.renders.push({
      isUploading: ctx.state.isUploading,
      uploadDone: ctx.state.uploadDone,
      uploadTotal: ctx.state.uploadTotal,
    });
    if (workspace) workspace.render();
  };
  const files = createFilesService(ctx, { notice, scheduleRebuild, scheduleFill });
  const queue = options.realQueue
    ? createQueueService(ctx, { releaseEntries: files.releaseEntries, scheduleRebuild })
    : null;
  ctx.renderAll = () => {
    calls.renderAll += 1;
    ctx.render();
    if (queue) queue.renderQueue();
  };
  ctx.services = { files, queue, preview: { scheduleRebuild } };
  ctx.drop = async (paths) => {
    let listed;
    try {
      listed = await listing(paths);
    } catch (error) {
      listed = { error: typeof error === 'string' ? error : String(error) };
    }
    return files.applyListing(listed);
  };
  return ctx;
}

export function waitFor(check, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      if (check()) resolve();
      else if (Date.now() - started > timeoutMs) reject(new Error('waitFor: condition never held'));
      else setTimeout(poll, 5);
    };
    poll();
  });
}

// Two task turns: what the last answers started has run, with any zero-delay timer it set
// (a scheduled rebuild is one), so a check that nothing more happened can follow.
export async function settle() {
  for (let turn = 0; turn < 2; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

export function entrySummary(entry) {
  return {
    name: entry.name,
    hostFileId: entry.hostFileId,
    previewStatus: entry.previewStatus,
    previewError: entry.previewError,
    recognitionStatus: entry.recognitionStatus,
    recognitionError: entry.recognitionError,
    invoiceType: entry.invoiceType,
    invoiceCode: entry.invoiceCode,
    invoiceNumber: entry.invoiceNumber,
    invoiceAmount: entry.invoiceAmount,
    invoiceDate: entry.invoiceDate,
    invoiceCheckCode: entry.invoiceCheckCode,
    qrRawText: entry.qrRawText,
    pages: entry.pages.map((page) => ({ ...page })),
  };
}
