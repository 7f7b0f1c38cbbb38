// The only module that touches the runtime the host injects (window.fpHost). Host
// failures arrive as plain strings and are passed on unchanged.

function hostApp() {
  const host = typeof window !== 'undefined' ? window.fpHost : undefined;
  return host && host.App ? host.App : null;
}

function hostRuntime() {
  const host = typeof window !== 'undefined' ? window.fpHost : undefined;
  return host && host.runtime ? host.runtime : null;
}

function wrap(name, missingText) {
  return (...args) => {
    const app = hostApp();
    const operation = app ? app[name] : undefined;
    if (typeof operation !== 'function') {
      return Promise.reject(new Error(missingText));
    }
    try {
      return Promise.resolve(operation.apply(app, args));
    } catch (error) {
      return Promise.reject(error);
    }
  };
}

const GENERIC_MISSING = '宿主接口未就绪，请重启应用';

export function createApis() {
  return {
    OpenInvoiceFiles: wrap('OpenInvoiceFiles', GENERIC_MISSING),
    ReleaseInvoiceFiles: wrap('ReleaseInvoiceFiles', GENERIC_MISSING),
    SaveGeneratedFile: wrap('SaveGeneratedFile', GENERIC_MISSING),
    BuildSheets: wrap('BuildSheets', GENERIC_MISSING),
    PinSheetDocument: wrap('PinSheetDocument', GENERIC_MISSING),
    PrintPreviewWindow: wrap('PrintPreviewWindow', GENERIC_MISSING),
    SaveSheetDocument: wrap('SaveSheetDocument', GENERIC_MISSING),
    SaveWorkbook: wrap('SaveWorkbook', GENERIC_MISSING),
    LoadPrintSettings: wrap('LoadPrintSettings', GENERIC_MISSING),
    SavePrintSettings: wrap('SavePrintSettings', GENERIC_MISSING),
    CheckAppUpdate: wrap('CheckAppUpdate', '检查更新接口未就绪，请重启应用'),
    StartAppUpdate: wrap('StartAppUpdate', '启动更新接口未就绪，请重启应用'),
    SubmitWish: wrap('SubmitWish', GENERIC_MISSING),
    LedgerMarks: wrap('LedgerMarks', GENERIC_MISSING),
    SearchLedger: wrap('SearchLedger', GENERIC_MISSING),
    MarkLedgerReimbursed: wrap('MarkLedgerReimbursed', GENERIC_MISSING),
    DeleteLedgerInvoices: wrap('DeleteLedgerInvoices', GENERIC_MISSING),
    LedgerInfo: wrap('LedgerInfo', GENERIC_MISSING),
    LoadTeamLedger: wrap('LoadTeamLedger', GENERIC_MISSING),
    SaveTeamLedger: wrap('SaveTeamLedger', GENERIC_MISSING),
    PageReady: wrap('PageReady', GENERIC_MISSING),
    FinishBatch: wrap('FinishBatch', GENERIC_MISSING),
  };
}

// Facilities of the host runtime. Without a host (a plain browser) they do nothing.
export function createRuntime() {
  return {
    eventsOn(eventName, handler) {
      const runtime = hostRuntime();
      if (!runtime || typeof runtime.EventsOn !== 'function') return () => {};
      const unsubscribe = runtime.EventsOn(eventName, handler);
      return typeof unsubscribe === 'function' ? unsubscribe : () => {};
    },
    setAlwaysOnTop(flag) {
      const runtime = hostRuntime();
      if (runtime && typeof runtime.WindowSetAlwaysOnTop === 'function') {
        runtime.WindowSetAlwaysOnTop(Boolean(flag));
      }
    },
    onFileDrop(handler, useDropTarget) {
      const runtime = hostRuntime();
      if (runtime && typeof runtime.OnFileDrop === 'function') {
        runtime.OnFileDrop(handler, Boolean(useDropTarget));
      }
    },
  };
}
