// Library accessors. Each library is loaded on first use (start-up stays quick) and the
// same promise is handed out afterwards. A failed load is not cached, so the next call
// tries again; its message names the component for the user's notice.
import pdfWorkerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';

function lazy(load, failureText) {
  let pending = null;
  return () => {
    if (!pending) {
      pending = load().catch((error) => {
        pending = null;
        const cause = error && error.message ? error.message : String(error);
        throw new Error(`${failureText}: ${cause}`);
      });
    }
    return pending;
  };
}

export const PDF_WORKER_URL = pdfWorkerUrl;

// The legacy build of PDF.js: its modern build needs Promise.withResolvers, which the
// embedded Chromium 102 lacks.
async function importPdfjs() {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  pdfjs.GlobalWorkerOptions.workerSrc = pdfWorkerUrl;
  return pdfjs;
}

async function importJsPDF() {
  const module = await import('jspdf');
  return module.jsPDF || module.default.jsPDF || module.default;
}

async function importJsQR() {
  const module = await import('jsqr');
  const jsQR = module.default || module;
  if (typeof jsQR !== 'function') throw new Error('jsQR 不可用');
  return jsQR;
}

async function importXLSX() {
  const module = await import('xlsx');
  return module.utils ? module : module.default;
}

// deps.loadPdfjs()  -> pdfjs-dist namespace (getDocument, GlobalWorkerOptions, ...)
// deps.loadJsPDF()  -> the jsPDF constructor
// deps.loadJsQR()   -> the jsQR(data, width, height, options?) function
// deps.loadXLSX()   -> the SheetJS namespace (utils, write, ...)
export function createDeps() {
  return {
    loadPdfjs: lazy(importPdfjs, 'PDF组件加载失败'),
    loadJsPDF: lazy(importJsPDF, 'PDF导出组件加载失败'),
    loadJsQR: lazy(importJsQR, '二维码组件加载失败'),
    loadXLSX: lazy(importXLSX, '表格组件加载失败'),
  };
}
