// Invoice intake: host records become invoice entries; every page is rasterised to a PNG
// page image and each entry is recognised right after its pages exist.
import {
  base64ToBytes,
  canvasToPngUrl,
  decodeImageBlob,
  errorText,
  mimeTypeFromName,
} from '../utils.js';
import { imageTargetSize } from './page-geometry.js';
import { createRecognizer } from './recognition.js';

const SUPPORTED_ENDINGS = ['.pdf', '.png', '.jpg', '.jpeg'];

export function isSupportedInvoiceFile(file) {
  const name = String((file && file.name) || '').toLowerCase();
  return SUPPORTED_ENDINGS.some((ending) => name.endsWith(ending));
}

// Host records ({name, mimeType, content}) to in-page files. Records without a name or
// content are skipped; content that is not Base64 fails the whole import.
export function toInvoiceFiles(records) {
  const list = Array.isArray(records) ? records : [];
  const files = [];
  for (const record of list) {
    if (!record || !record.name || !record.content) continue;
    const bytes = base64ToBytes(record.content);
    const type = record.mimeType || mimeTypeFromName(record.name);
    files.push(new File([bytes], String(record.name), { type }));
  }
  return files;
}

export function createInvoiceEntry(file, sourceIndex) {
  return {
    localFileId: crypto.randomUUID(),
    sourceIndex,
    name: file.name,
    file,
    ext: file.name.toLowerCase().endsWith('.pdf') ? 'pdf' : 'image',
    previewStatus: 'pending',
    pages: [],
    invoiceType: '',
    invoiceCode: '',
    invoiceDate: '',
    invoiceNumber: '',
    invoiceAmount: null,
    invoiceCheckCode: '',
    qrRawText: '',
    previewError: '',
    recognitionError: '',
    recognitionStatus: 'pending',
  };
}

// Asset folders of the page tree, resolved against the document so that they work under
// the host's custom scheme as well as over http.
function pageAssetUrl(path) {
  return new URL(path, document.baseURI).href;
}

function newCanvas(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('无法创建Canvas上下文');
  return { canvas, context };
}

function releaseCanvas(canvas) {
  canvas.width = 0;
  canvas.height = 0;
}

export function createFilesService(ctx) {
  const { state, constants } = ctx;
  const recognizer = createRecognizer(ctx);

  // One processing run serves every batch: a batch added while another is still being
  // processed joins the run, so the progress line counts all files of the run and
  // `isUploading` stays true until the last of them is done. Files are processed one at a
  // time in arrival order.
  let waiting = [];
  let draining = false;
  let runMembers = new Set();

  function revokePageSources(list) {
    ctx.services.preview.revokePageSources(list);
  }

  async function renderPdfPages(file) {
    const pdfjs = await ctx.deps.loadPdfjs();
    const data = new Uint8Array(await file.arrayBuffer());
    const task = pdfjs.getDocument({
      data,
      cMapUrl: pageAssetUrl('pdfjs/cmaps/'),
      cMapPacked: true,
      standardFontDataUrl: pageAssetUrl('pdfjs/standard_fonts/'),
      // JPEG 2000 and JBIG2 decoders and the colour-profile engine, where the page tree
      // ships them: without them such images (scanned seals, for one) stay blank.
      wasmUrl: pageAssetUrl('pdfjs/wasm/'),
      iccUrl: pageAssetUrl('pdfjs/iccs/'),
      useSystemFonts: true,
      disableFontFace: false,
    });
    const records = [];
    try {
      const doc = await task.promise;
      for (let pageNo = 1; pageNo <= doc.numPages; pageNo += 1) {
        const page = await doc.getPage(pageNo);
        const viewport = page.getViewport({ scale: constants.PDF_RENDER_SCALE });
        const { canvas, context } = newCanvas(Math.floor(viewport.width), Math.floor(viewport.height));
        try {
          // Invoice seals are signature-field appearances: ENABLE draws every annotation
          // appearance into the canvas, since this page has no HTML annotation layer.
          await page.render({
            canvasContext: context,
            viewport,
            annotationMode: pdfjs.AnnotationMode.ENABLE,
          }).promise;
          const src = await canvasToPngUrl(canvas);
          records.push({ fileName: file.name, pageNo, src, ownsSrc: true });
        } finally {
          releaseCanvas(canvas);
          page.cleanup();
        }
      }
      return records;
    } catch (error) {
      revokePageSources(records);
      throw error;
    } finally {
      task.destroy().catch(() => {});
    }
  }

  async function renderImagePage(file) {
    const image = await decodeImageBlob(file);
    const width = image.naturalWidth || image.width;
    const height = image.naturalHeight || image.height;
    const size = imageTargetSize(width, height, window.devicePixelRatio, constants.IMAGE_MAX_EDGE);
    const { canvas, context } = newCanvas(size.width, size.height);
    try {
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = 'high';
      context.drawImage(image, 0, 0, size.width, size.height);
      const src = await canvasToPngUrl(canvas);
      return { fileName: file.name, pageNo: 1, src, ownsSrc: true };
    } finally {
      releaseCanvas(canvas);
    }
  }

  function isQueued(entry) {
    return state.files.includes(entry);
  }

  // Entries removed or cleared before their turn are skipped; one removed while its pages
  // were being made gets those pages released here, since the removal saw none.
  async function processEntry(entry) {
    if (!isQueued(entry)) return;
    entry.previewError = '';
    let pages = [];
    try {
      if (entry.ext === 'pdf') pages = await renderPdfPages(entry.file);
      else pages = [await renderImagePage(entry.file)];
    } catch (error) {
      entry.previewStatus = 'failed';
      entry.pages = [];
      entry.previewError = errorText(error);
      console.warn(`[预览生成失败] ${entry.name}`, entry.previewError);
    }
    if (!isQueued(entry)) {
      revokePageSources(pages);
      return;
    }
    if (entry.previewStatus !== 'failed') {
      entry.pages = pages;
      entry.previewStatus = 'ready';
    }
    await recognizer.recognizeInvoice(entry, { deferRender: true });
  }

  async function drain() {
    draining = true;
    try {
      while (waiting.length > 0) {
        const item = waiting.shift();
        try {
          await processEntry(item.entry);
        } catch (error) {
          console.warn(`[预览生成失败] ${item.entry.name}`, errorText(error));
        }
        if (runMembers.has(item.entry)) state.uploadDone += 1;
        item.done();
        ctx.services.queue.renderQueue();
        ctx.services.queue.renderUploadState();
      }
    } finally {
      draining = false;
      runMembers = new Set();
      state.isUploading = false;
      state.uploadTotal = 0;
      state.uploadDone = 0;
    }
    // The rebuild that follows redraws everything, but a failed rebuild redraws nothing:
    // the upload line and the toolbar must not stay busy then.
    ctx.services.queue.renderUploadState();
    ctx.services.queue.renderToolbarState();
  }

  async function addInvoiceFiles(files) {
    const accepted = files.filter(isSupportedInvoiceFile);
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
    } else if (!draining) {
      state.isUploading = false;
      state.uploadTotal = 0;
      state.uploadDone = 0;
    }
    ctx.services.queue.renderQueue();
    ctx.services.queue.renderUploadState();
    ctx.services.queue.renderToolbarState();

    const finished = entries.map(
      (entry) =>
        new Promise((resolve) => {
          waiting.push({ entry, done: resolve });
        }),
    );
    if (entries.length > 0 && !draining) drain();
    await Promise.all(finished);
    ctx.services.preview.scheduleRebuild();
  }

  async function importInvoiceFiles(records) {
    const files = toInvoiceFiles(records);
    if (files.length > 0) await addInvoiceFiles(files);
  }

  async function openNativeFileDialog() {
    try {
      const records = await ctx.apis.OpenInvoiceFiles();
      await importInvoiceFiles(records);
    } catch (error) {
      ctx.services.notice.error(errorText(error));
    }
  }

  async function handleDroppedPaths(paths) {
    if (!Array.isArray(paths) || paths.length === 0) return;
    try {
      const records = await ctx.apis.LoadInvoiceFiles(paths);
      await importInvoiceFiles(records);
    } catch (error) {
      ctx.services.notice.error(errorText(error));
    }
  }

  function clearFiles() {
    const entries = state.files;
    const sheets = state.previewPages;
    state.files = [];
    state.previewPages = [];
    // Files still waiting are dropped from the run; the one being processed finds itself
    // gone and releases what it made.
    runMembers = new Set();
    for (const entry of entries) revokePageSources(entry.pages);
    revokePageSources(sheets);
    state.isRecognizing = false;
    state.isUploading = false;
    state.uploadDone = 0;
    state.uploadTotal = 0;
    ctx.services.renderAll();
  }

  return {
    openNativeFileDialog,
    handleDroppedPaths,
    clearFiles,
    // Internal steps, exposed for tests.
    importInvoiceFiles,
    addInvoiceFiles,
    renderPdfPages,
    renderImagePage,
  };
}
