// Start-up of the workspace page: context, services with what each needs, the render
// entries, wiring, frame scaling, custom selects, first render and the background update check.
import { createState } from './state.js';
import { createElements } from './elements.js';
import { createDeps } from './deps.js';
import { createApis, createRuntime } from './host.js';
import { roundToTenth } from './utils.js';
import { createPreviewService } from './services/preview.js';
import { createQueueService } from './services/queue.js';
import { createNoticeService } from './services/notice.js';
import { createExportService } from './services/export.js';
import { createFilesService } from './services/files.js';
import { createWishService } from './services/wish.js';
import { createLedgerService } from './services/ledger.js';
import { createHistoryService } from './services/history.js';
import { createUpdaterService } from './services/updater.js';
import { createBatchService } from './services/batch.js';
import { createPrintControls } from './services/print-controls.js';
import { setupFrameScaling } from './ui/frame.js';
import { createCustomSelect, closeAllCustomSelects } from './ui/custom-select.js';
import { createDropOverlay } from './ui/drop-overlay.js';
import { installSupportCard } from './ui/support-card.js';
import { createWorkspaceView } from './ui/workspace.js';
import './styles/index.css';

const FILTERS = ['all', 'duplicate', 'unrecognized', 'processed'];
const MIN_ZOOM = 0.5;
const MAX_ZOOM = 2.5;
const ZOOM_STEP = 0.1;

// What every service shares. After changing the state a service calls ctx.render() (the
// counts, the upload line, the toolbar), ctx.renderSheets() (also the preview) or
// ctx.renderAll() (also the queue rows and the print controls).
function createContext() {
  const ctx = {
    state: createState(),
    elements: createElements(document),
    apis: createApis(),
    deps: createDeps(),
  };
  ctx.render = createWorkspaceView(ctx).render;
  return ctx;
}

function createServices(ctx, { refreshLayoutSelect }) {
  const notice = createNoticeService(ctx);
  const preview = createPreviewService(ctx, { notice });
  const { scheduleRebuild } = preview;
  const print = createPrintControls(ctx, { notice, scheduleRebuild, refreshLayoutSelect });
  const ledger = createLedgerService(ctx, { notice });
  const files = createFilesService(ctx, {
    notice,
    scheduleRebuild,
    scheduleFill: preview.scheduleFill,
    refreshMarks: ledger.refreshMarks,
  });
  const queue = createQueueService(ctx, { releaseEntries: files.releaseEntries, scheduleRebuild });
  ctx.renderAll = () => {
    ctx.render();
    queue.renderQueue();
    preview.renderPreview();
    print.renderPrintControls();
  };
  ctx.renderSheets = () => {
    ctx.render();
    preview.renderPreview();
  };
  const exporter = createExportService(ctx, { notice, whenSettled: preview.whenSettled });
  return {
    notice,
    preview,
    print,
    files,
    queue,
    ledger,
    history: createHistoryService(ctx, { notice }),
    export: exporter,
    wish: createWishService(ctx, { notice }),
    updater: createUpdaterService(ctx),
    batch: createBatchService(ctx, { files, preview, export: exporter }),
  };
}

function isTextField(target) {
  if (!target || target.nodeType !== 1) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || target.isContentEditable;
}

function installShortcuts(elements, services) {
  const actions = {
    o: () => services.files.openNativeFileDialog(),
    p: () => services.preview.printPreview(),
    e: () => services.export.exportInvoiceData(),
  };
  window.addEventListener('keydown', (event) => {
    const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
    if ((event.ctrlKey || event.metaKey) && actions[key]) {
      // The web view's own Ctrl+P/O/E never run; in a text field the page's don't either.
      event.preventDefault();
      if (!isTextField(event.target)) actions[key]();
      return;
    }
    if (event.key === 'Escape' && !elements.wishModal.classList.contains('hidden')) {
      services.wish.closeWishModal();
    }
    if (event.key === 'Escape' && !elements.historyModal.classList.contains('hidden')) {
      services.history.close();
    }
    if (event.key === 'Escape') services.print.closeLayoutDialog();
  });
}

function installHostWiring(services, runtime, overlay) {
  const asRecord = (payload) => (payload && typeof payload === 'object' ? payload : {});
  runtime.eventsOn('app:update:progress', (payload) => services.updater.applyProgress(asRecord(payload)));
  runtime.eventsOn('app:update:completed', (payload) => services.updater.applyCompleted(asRecord(payload)));
  runtime.eventsOn('app:update:failed', (payload) => services.updater.applyFailed(asRecord(payload)));
  runtime.eventsOn('invoice:listed', (payload) => services.files.applyListing(asRecord(payload)));
  runtime.eventsOn('invoice:read', (payload) => services.files.applyReading(asRecord(payload)));
  runtime.eventsOn('print:progress', (payload) => services.preview.applyPrintProgress(asRecord(payload)));
  runtime.eventsOn('ledger:changed', () => services.ledger.refreshMarks());
  runtime.eventsOn('ledger:notice', (payload) => services.ledger.applyNotice(asRecord(payload)));

  // The host lists a drop's files itself and announces them after this; the overlay is gone and
  // the window no longer on top before any file is read.
  runtime.onFileDrop(() => overlay.hide(), false);
}

function installWiring(ctx, services, runtime) {
  const { elements, state } = ctx;
  const on = (element, type, handler) => element.addEventListener(type, handler);

  on(elements.updateNowButton, 'click', () => services.updater.startUpdate());
  on(elements.updateLaterButton, 'click', () => services.updater.closeModal());

  on(elements.uploadDropzone, 'click', () => services.files.openNativeFileDialog());
  on(elements.uploadDropzone, 'keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    services.files.openNativeFileDialog();
  });
  on(elements.clearButton, 'click', () => services.files.clearFiles());
  on(elements.sortField, 'change', () => services.queue.applySort());
  on(elements.unrecognizedPlacement, 'change', () => services.queue.applySort());

  elements.invoiceTabs.forEach((tab, index) => {
    on(tab, 'click', () => {
      state.queueFilter = FILTERS[index] || 'all';
      services.queue.renderQueue();
    });
  });

  on(elements.zoomOut, 'click', () => {
    state.previewZoom = Math.max(MIN_ZOOM, roundToTenth(state.previewZoom - ZOOM_STEP));
    services.preview.renderPreview();
  });
  on(elements.zoomIn, 'click', () => {
    state.previewZoom = Math.min(MAX_ZOOM, roundToTenth(state.previewZoom + ZOOM_STEP));
    services.preview.renderPreview();
  });
  on(elements.fitToggle, 'click', () => {
    state.previewZoom = 1;
    services.preview.renderPreview();
  });
  on(elements.layoutSelect, 'change', () => services.print.chooseLayout(elements.layoutSelect.value));
  for (const [element, key] of services.print.switches) {
    on(elements[element], 'change', () => services.print.setSwitch(key, elements[element].checked));
  }
  // Kept once a field is left or Enter pressed, not at every key.
  for (const [element, key] of services.print.headerFields) {
    on(elements[element], 'change', () => services.print.setHeaderField(key, elements[element].value));
  }
  on(elements.layoutApplyButton, 'click', () => services.print.applyLayoutDialog());
  on(elements.layoutCancelButton, 'click', () => services.print.closeLayoutDialog());
  on(elements.layoutModal, 'click', (event) => {
    if (event.target === elements.layoutModal) services.print.closeLayoutDialog();
  });

  services.history.wire(on);

  on(elements.openWishButton, 'click', () => services.wish.openWishModal());
  on(elements.wishCloseButton, 'click', () => services.wish.closeWishModal());
  on(elements.wishCancelButton, 'click', () => services.wish.closeWishModal());
  on(elements.wishModal, 'click', (event) => {
    if (event.target === elements.wishModal) services.wish.closeWishModal();
  });
  on(elements.wishSubmitButton, 'click', () => services.wish.submitWish());

  installSupportCard({
    button: elements.serviceEntryButton,
    card: elements.serviceCard,
    closeButton: elements.serviceCardCloseButton,
  });

  on(elements.downloadButton, 'click', () => services.export.downloadPreview());
  on(elements.printButton, 'click', () => services.preview.printPreview());
  on(elements.exportDataButton, 'click', () => services.export.exportInvoiceData());

  const overlay = createDropOverlay({ overlay: elements.globalDropOverlay, runtime });
  window.addEventListener('dragenter', overlay.onDragEnter);
  window.addEventListener('dragover', overlay.onDragOver);
  window.addEventListener('dragleave', overlay.onDragLeave);
  // A drop of files ends the drag without a leave event; should the host never report
  // it, the overlay must not stay up with the window pinned on top.
  window.addEventListener('drop', (event) => {
    const types = event.dataTransfer ? Array.from(event.dataTransfer.types) : [];
    if (!types.includes('Files')) return;
    event.preventDefault();
    overlay.hide();
  });
  installHostWiring(services, runtime, overlay);

  document.addEventListener('click', () => closeAllCustomSelects(document));
  installShortcuts(elements, services);
}

function start() {
  const ctx = createContext();
  const { elements } = ctx;
  const runtime = createRuntime();
  createCustomSelect(elements.sortField, document);
  const layoutSelect = createCustomSelect(elements.layoutSelect, document);
  const services = createServices(ctx, { refreshLayoutSelect: () => layoutSelect && layoutSelect.refresh() });

  const frame = setupFrameScaling({ frame: elements.appFrame, wishDialog: elements.wishDialog }, window);
  frame.apply();

  installWiring(ctx, services, runtime);

  ctx.renderAll();
  // The host hands over the files named at start (or a batch job) once the page listens and
  // the kept print settings are in place, so a batch's own options win over them; a batch
  // checks for no update.
  services.print
    .loadSettings()
    .then(() => services.batch.start())
    .then((batch) => {
      if (!batch) services.updater.bootstrapUpdateCheck();
    });

  // Once the first render is laid out, scale again (through the resize debounce).
  setTimeout(() => window.dispatchEvent(new Event('resize')), 0);
}

start();
