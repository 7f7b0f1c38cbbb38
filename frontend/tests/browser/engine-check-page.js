// Runs inside a page (the module page) in whatever engine loads it: fetches the listed
// files, runs them through the intake service and reports the entries and the time taken.
import { blobToBase64, entrySummary, imageSize, makeContext } from '/tests/browser/module-support.js';

export async function runIntake(files) {
  const records = [];
  for (const file of files) {
    const blob = await new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', file.url);
      request.responseType = 'blob';
      request.onload = () => resolve(request.response);
      request.onerror = () => reject(new Error(`cannot read ${file.url}`));
      request.send();
    });
    records.push({ name: file.name, mimeType: file.mimeType || '', content: await blobToBase64(blob) });
  }
  const ctx = makeContext({ records });
  const started = performance.now();
  await ctx.services.files.openNativeFileDialog();
  const elapsed = performance.now() - started;
  const entries = [];
  for (const entry of ctx.state.files) {
    const sizes = [];
    for (const page of entry.pages) sizes.push(await imageSize(page.src));
    entries.push({ ...entrySummary(entry), pages: undefined, sizes });
  }
  return { userAgent: navigator.userAgent, msPerFile: elapsed / Math.max(1, files.length), entries, notices: ctx.calls.notices };
}

// Milliseconds per file for the three intake steps, each timed on its own: rasterising a
// PDF's first page (PDF.js at PDF_RENDER_SCALE), PNG encoding of the page image and the QR
// scan of its top-left regions.
export async function benchIntake(urls) {
  const { createRecognizer } = await import('/src/services/recognition.js');
  const { canvasToPngUrl } = await import('/src/utils.js');
  const ctx = makeContext();
  const pdfjs = await ctx.deps.loadPdfjs();
  const recognizer = createRecognizer(ctx);
  const totals = { rasterise: 0, encode: 0, scan: 0 };
  let recognised = 0;
  for (const url of urls) {
    const bytes = await new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', url);
      request.responseType = 'arraybuffer';
      request.onload = () => resolve(new Uint8Array(request.response));
      request.onerror = () => reject(new Error(`cannot read ${url}`));
      request.send();
    });
    let t = performance.now();
    const task = pdfjs.getDocument({
      data: bytes,
      cMapUrl: new URL('pdfjs/cmaps/', document.baseURI).href,
      cMapPacked: true,
      standardFontDataUrl: new URL('pdfjs/standard_fonts/', document.baseURI).href,
      useSystemFonts: true,
    });
    const doc = await task.promise;
    const page = await doc.getPage(1);
    const viewport = page.getViewport({ scale: ctx.constants.PDF_RENDER_SCALE });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    await page.render({ canvasContext: canvas.getContext('2d'), viewport, annotationMode: pdfjs.AnnotationMode.ENABLE }).promise;
    totals.rasterise += performance.now() - t;

    t = performance.now();
    const src = await canvasToPngUrl(canvas);
    totals.encode += performance.now() - t;
    await task.destroy();

    t = performance.now();
    const text = await recognizer.scanInvoiceQr(src);
    totals.scan += performance.now() - t;
    if (text.split(',').length >= 6) recognised += 1;
    URL.revokeObjectURL(src);
  }
  const per = (ms) => ms / Math.max(1, urls.length);
  return {
    userAgent: navigator.userAgent,
    files: urls.length,
    recognised,
    rasterise: per(totals.rasterise),
    encode: per(totals.encode),
    scan: per(totals.scan),
  };
}
