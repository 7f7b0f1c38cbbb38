// The page's one mutable application state. Services read and write its fields directly.
import { defaultPrintSettings } from './services/print-settings.js';

function createUpdaterState() {
  return {
    checking: false,
    hasUpdate: false,
    forceUpdate: false,
    latestVersion: '',
    changelog: '',
    downloadUrl: '',
    message: '',
    updating: false,
    percentage: 0,
    phase: '',
    progressMessage: '',
    completed: false,
    // The last installation attempt failed (a mandatory update may then be put off).
    failed: false,
  };
}

export function createState() {
  return {
    files: [],
    queueFilter: 'all',
    // The ledger's events (latest first) by invoice identity, for the entries in the queue.
    ledgerMarks: {},
    previewPages: [],
    // The host's name of the sheet document the preview shows; printing and saving use it.
    previewDocument: '',
    previewZoom: 1,
    // A preset's id or "custom"; the rest of what goes to the printer is in printSettings.
    layoutMode: 'dual',
    printSettings: defaultPrintSettings(),
    // Host file ids as the last build laid them out: the sheets' numbers and the workbook's order.
    printOrder: [],
    showDivider: true,
    dragFileId: null,
    dragDirty: false,
    isDownloading: false,
    isPrinting: false,
    // Sheets the host has printed of the running job; total 0 until its painting begins.
    printDone: 0,
    printTotal: 0,
    isExporting: false,
    isUploading: false,
    uploadTotal: 0,
    uploadDone: 0,
    updater: createUpdaterState(),
  };
}
