// Times the page's intake steps in a real chromium for N generated one-page invoices:
// PDF rasterising (PDF.js at scale 3), PNG encoding of the page image, and QR scanning
// (the three top-left regions with jsQR). Prints milliseconds per invoice.
//
//   node bench/intake-bench.mjs [N]          (N defaults to 20)
//   CHROMIUM_PATH=/path/to/chrome node bench/intake-bench.mjs
//
// Runs the page's own source modules (frontend/src) unbundled; needs frontend/node_modules.
process.env.MODULE_PAGE_SCRIPT = '1';
const { closeModulePages, openModulePage } = await import('../frontend/tests/browser/module-page.mjs');
const { makePdf, record } = await import('../frontend/tests/browser/invoice-fixtures.mjs');

const count = Math.max(1, Number(process.argv[2]) || 20);
const invoices = Array.from({ length: count }, (_, i) => {
  const number = String(10000000 + i);
  const payload = `01,10,061002001211,${number},${(i * 13.7).toFixed(2)},20240105,59832086882493531265,E4B6,`;
  return record(`bench-${i}.pdf`, makePdf([{ width: 595.28, height: 396.85, qr: payload, qrAt: [24, 24], text: `Invoice ${number}` }]));
});

const app = await openModulePage();
try {
  const result = await app.page.evaluate(async (records) => {
    const s = await import('/tests/browser/module-support.js');
    const { createRecognizer } = await import('/src/services/recognition.js');
    const { canvasToPngUrl, base64ToBytes } = await import('/src/utils.js');
    const ctx = s.makeContext();
    const pdfjs = await ctx.deps.loadPdfjs();
    const recognizer = createRecognizer(ctx);
    const totals = { rasterise: 0, encode: 0, scan: 0 };
    let recognised = 0;
    for (const rec of records) {
      let t = performance.now();
      const task = pdfjs.getDocument({
        data: base64ToBytes(rec.content),
        cMapUrl: new URL('pdfjs/cmaps/', document.baseURI).href,
        cMapPacked: true,
        standardFontDataUrl: new URL('pdfjs/standard_fonts/', document.baseURI).href,
        useSystemFonts: true,
      });
      const doc = await task.promise;
      const pdfPage = await doc.getPage(1);
      const viewport = pdfPage.getViewport({ scale: ctx.constants.PDF_RENDER_SCALE });
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await pdfPage.render({ canvasContext: canvas.getContext('2d'), viewport, annotationMode: pdfjs.AnnotationMode.ENABLE }).promise;
      totals.rasterise += performance.now() - t;

      t = performance.now();
      const src = await canvasToPngUrl(canvas);
      totals.encode += performance.now() - t;
      await task.destroy();

      t = performance.now();
      const text = await recognizer.scanInvoiceQr(src);
      totals.scan += performance.now() - t;
      if (text.split(',')[3]) recognised += 1;
      URL.revokeObjectURL(src);
    }
    return { totals, recognised, userAgent: navigator.userAgent };
  }, invoices);
  const per = (ms) => (ms / count).toFixed(1);
  console.log(`engine: ${result.userAgent}`);
  console.log(`invoices: ${count} (595 × 397 pt, page images 1785 × 1190 px), QR read: ${result.recognised}`);
  console.log(`rasterise ms/invoice: ${per(result.totals.rasterise)}`);
  console.log(`png encode ms/invoice: ${per(result.totals.encode)}`);
  console.log(`qr scan ms/invoice: ${per(result.totals.scan)}`);
} finally {
  await app.close();
  await closeModulePages();
}
