// Intake and recognition in a real chromium: rasterising PDFs and images, QR scanning,
// failures, overlapping batches and releases of page images.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModulePage } from './module-page.mjs';
import { makePdf, makeSealedPdf, qrMatrix, record } from './invoice-fixtures.mjs';

const TIMEOUT = 180_000;
const PAYLOAD = '01,10,061002001211,90466354,66.37,20201211,59832086882493531265,E4B6,';

async function withModulePage(options, body) {
  const app = await openModulePage(options);
  try {
    return await body(app);
  } finally {
    await app.close();
  }
}

// Runs `body(support, ...args)` in the page with the support module loaded.
function inPage(page, body, arg) {
  return page.evaluate(
    async ({ source, arg: value }) => {
      const support = await import('/tests/browser/module-support.js');
      // eslint-disable-next-line no-new-func
      const fn = new Function('support', 'arg', `return (${source})(support, arg);`);
      return fn(support, value);
    },
    { source: body.toString(), arg },
  );
}

test('PDF pages become PNG page images at three times their size', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const records = [
      record('a4.PDF', makePdf([{ width: 595.28, height: 841.89, qr: PAYLOAD, qrAt: [24, 24] }])),
      record(
        'two.pdf',
        makePdf([
          { width: 300, height: 200, text: 'one' },
          { width: 200, height: 300, text: 'two' },
        ]),
        'application/pdf',
      ),
      record('landscape.pdf', makePdf([{ width: 841.89, height: 595.28, qr: PAYLOAD }])),
    ];
    const result = await inPage(
      page,
      async (s, recs) => {
        const ctx = s.makeContext({ records: recs });
        await ctx.services.files.openNativeFileDialog();
        const out = [];
        for (const entry of ctx.state.files) {
          const sizes = [];
          for (const p of entry.pages) sizes.push(await s.imageSize(p.src));
          out.push({ ...s.entrySummary(entry), sizes });
        }
        return { out, notices: ctx.calls.notices };
      },
      records,
    );
    const [a4, two, landscape] = result.out;
    assert.deepEqual(result.notices, []);
    assert.equal(a4.ext, 'pdf');
    assert.equal(a4.previewStatus, 'ready');
    assert.deepEqual(a4.sizes, [[1785, 2525]]);
    assert.equal(a4.recognitionStatus, 'ready');
    assert.equal(a4.invoiceNumber, '90466354');
    assert.equal(a4.invoiceDate, '2020-12-11');
    assert.equal(a4.invoiceAmount, 66.37);
    assert.equal(a4.qrRawText, PAYLOAD);
    assert.deepEqual(
      two.pages.map((p) => [p.fileName, p.pageNo, p.ownsSrc, p.src.startsWith('blob:')]),
      [
        ['two.pdf', 1, true, true],
        ['two.pdf', 2, true, true],
      ],
    );
    assert.deepEqual(two.sizes, [
      [900, 600],
      [600, 900],
    ]);
    assert.equal(two.recognitionStatus, 'unrecognized');
    assert.equal(two.recognitionError, '未识别到发票二维码');
    assert.deepEqual(landscape.sizes, [[2525, 1785]]);
    assert.equal(landscape.recognitionStatus, 'ready');
    assert.deepEqual(
      result.out.map((e) => e.sourceIndex),
      [0, 1, 2],
    );
  }));

test('seals carried as annotation appearances are drawn into the page image', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const pixels = await inPage(
      page,
      async (s, rec) => {
        const ctx = s.makeContext({ records: [rec] });
        await ctx.services.files.openNativeFileDialog();
        const src = ctx.state.files[0].pages[0].src;
        // signature widget at (220..280, 20..80) pt from the bottom, stamp at (20..80, 20..80)
        return s.pixelsAt(src, [
          [750, 450],
          [150, 450],
          [450, 300],
        ]);
      },
      record('sealed.pdf', makeSealedPdf(), 'application/pdf'),
    );
    assert.deepEqual(pixels, [
      [255, 0, 0, 255],
      [0, 0, 255, 255],
      [255, 255, 255, 255],
    ]);
  }));

test('image files are capped before the pixel ratio', { timeout: TIMEOUT }, async () => {
  const cases = [
    { ratio: 1, size: [14000, 7000], expected: [7000, 3500] },
    { ratio: 2, size: [14000, 7000], expected: [14000, 7000] },
    { ratio: 1.5, size: [1000, 800], expected: [1500, 1200] },
    { ratio: 3, size: [1000, 800], expected: [2000, 1600] },
    { ratio: 0.5, size: [1000, 800], expected: [1000, 800] },
  ];
  for (const { ratio, size, expected } of cases) {
    await withModulePage({ deviceScaleFactor: ratio }, async ({ page }) => {
      const got = await inPage(
        page,
        async (s, [w, h]) => {
          // JPEG keeps the huge source quick to encode; the page image is always PNG.
          const source = await s.pageRecord('big.jpg', { width: w, height: h }, 'image/jpeg');
          const ctx = s.makeContext({ records: [source] });
          await ctx.services.files.openNativeFileDialog();
          const entry = ctx.state.files[0];
          const blob = await (await fetch(entry.pages[0].src)).blob();
          return { size: await s.imageSize(entry.pages[0].src), type: blob.type, ext: entry.ext, error: entry.previewError };
        },
        size,
      );
      assert.deepEqual(got, { size: expected, type: 'image/png', ext: 'image', error: '' }, `ratio ${ratio}`);
    });
  }
});

test('QR codes are read from images: payload shapes, colours, transparency, JPEG noise', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const payloads = [
      '01,04,,12345678,10,20240105', // six fields, empty code
      '01,04,044031900111,12345678,-88.00,20240105,CHECK7', // seven fields
      '01,10,061002001211,45198073,3.6,20210110,12172704889629138724,E101', // eight fields
      PAYLOAD, // trailing comma
      '01,32,,24952000000029282138,166.84,20240311,,6C1E', // 20 digits, empty code
    ];
    const plans = payloads.map((text, i) => ({ name: `p${i}.png`, qr: qrMatrix(text) }));
    plans.push({ name: 'transparent.png', qr: qrMatrix(payloads[0]), transparentCorner: 600 });
    plans.push({ name: 'inverted.png', qr: qrMatrix(payloads[0]), background: '#000000', color: '#ffffff' });
    plans.push({ name: 'photo.jpeg', qr: qrMatrix(payloads[1]), noise: true, type: 'image/jpeg' });
    const out = await inPage(
      page,
      async (s, list) => {
        const records = [];
        for (const plan of list) {
          const canvas = s.drawPage({ width: 1200, height: 1600, ...plan, qr: null });
          const context = canvas.getContext('2d');
          if (plan.noise) {
            for (let i = 0; i < 20000; i += 1) {
              const v = 150 + Math.floor(Math.random() * 100);
              context.fillStyle = `rgb(${v},${v - 10},${v - 30})`;
              context.fillRect(Math.random() * 1200, Math.random() * 1600, 3, 3);
            }
            context.fillStyle = '#f4f1ea';
            context.fillRect(30, 30, 300, 300);
          }
          context.fillStyle = plan.color || '#000000';
          plan.qr.forEach((row, r) => {
            for (let c = 0; c < row.length; c += 1) {
              if (row[c] === '1') context.fillRect(40 + c * 6, 40 + r * 6, 6, 6);
            }
          });
          const blob = await s.canvasBlob(canvas, plan.type || 'image/png', 0.8);
          records.push({ name: plan.name, mimeType: '', content: await s.blobToBase64(blob) });
        }
        const ctx = s.makeContext({ records });
        await ctx.services.files.openNativeFileDialog();
        return ctx.state.files.map((e) => [e.name, e.recognitionStatus, e.recognitionError, e.qrRawText, e.file.type]);
      },
      plans,
    );
    const expectedTexts = [...payloads, payloads[0], payloads[0], payloads[1]];
    out.forEach(([name, status, error, text], i) => {
      assert.deepEqual([name, status, error, text], [plans[i].name, 'ready', '', expectedTexts[i]]);
    });
    assert.equal(out[7][4], 'image/jpeg');
  }));

test('the first region that yields text decides; later regions are not tried', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const link = qrMatrix('https://example.invalid/verify?hash=00d2ed31');
    const invoice = qrMatrix(PAYLOAD, 2);
    const out = await inPage(
      page,
      async (s, { link: linkQr, invoice: invoiceQr }) => {
        // 2000 × 2000: region 1 ends at 840 px, region 2 at 1000. The invoice code sits
        // between them, so only region 2 can see it.
        const make = async (name, withLink) => {
          const canvas = s.drawPage({ width: 2000, height: 2000, qr: invoiceQr, x: 850, y: 850, cell: 3 });
          if (withLink) {
            const context = canvas.getContext('2d');
            context.fillStyle = '#000';
            linkQr.forEach((row, r) => {
              for (let c = 0; c < row.length; c += 1) if (row[c] === '1') context.fillRect(20 + c * 4, 20 + r * 4, 4, 4);
            });
          }
          return { name, mimeType: 'image/png', content: await s.blobToBase64(await s.canvasBlob(canvas)) };
        };
        const ctx = s.makeContext({ records: [await make('link.png', true), await make('only-invoice.png', false)] });
        await ctx.services.files.openNativeFileDialog();
        return ctx.state.files.map((e) => [e.recognitionStatus, e.recognitionError, e.invoiceNumber, e.qrRawText]);
      },
      { link, invoice },
    );
    assert.deepEqual(out, [
      ['unrecognized', '发票二维码字段数量不足', '', ''],
      ['ready', '', '90466354', PAYLOAD],
    ]);
  }));

test('crops are taken at the top-left at the page image resolution', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const sizes = await inPage(page, async () => {
      const { cropScanRegion } = await import('/src/services/recognition.js');
      const { createConstants } = await import('/src/constants.js');
      const regions = createConstants().QR_SCAN_REGIONS;
      const out = [];
      for (const [w, h] of [
        [1785, 2525],
        [2525, 1785],
        [1, 1],
      ]) {
        const canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        out.push(regions.map((region) => {
          const crop = cropScanRegion(canvas, region);
          return [crop.width, crop.height, crop.data.length === crop.width * crop.height * 4];
        }));
      }
      return out;
    });
    assert.deepEqual(sizes, [
      [
        [749, 1060, true],
        [892, 1262, true],
        [1035, 1161, true],
      ],
      [
        [1060, 749, true],
        [1262, 892, true],
        [1464, 821, true],
      ],
      [
        [1, 1, true],
        [1, 1, true],
        [1, 1, true],
      ],
    ]);
  }));

test('failures are recorded on the entry and the batch goes on', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page, consoleMessages }) => {
    const records = [
      record('not-really.pdf', Buffer.from('this is not a PDF at all'), 'application/pdf'),
      record('broken.png', Buffer.from('not an image'), 'image/png'),
      record('three.pdf', makePdf([{ width: 200, height: 200 }, { width: 200, height: 200 }, { width: 200, height: 200 }])),
      record('after.pdf', makePdf([{ width: 595.28, height: 841.89, qr: PAYLOAD }])),
    ];
    const out = await inPage(
      page,
      async (s, recs) => {
        // Page 3 of three.pdf fails to render.
        const failThirdPage = (pdfjs) => ({
          ...pdfjs,
          getDocument(params) {
            const task = pdfjs.getDocument(params);
            const promise = task.promise.then((doc) => {
              if (doc.numPages !== 3) return doc;
              return new Proxy(doc, {
                get(target, key) {
                  if (key === 'getPage') {
                    return (n) => (n === 3 ? Promise.reject(new Error('page 3 broke')) : target.getPage(n));
                  }
                  const value = target[key];
                  return typeof value === 'function' ? value.bind(target) : value;
                },
              });
            });
            return { promise, destroy: () => task.destroy() };
          },
        });
        const ctx = s.makeContext({ records: recs, pdfjs: failThirdPage });
        const before = s.revoked.length;
        await ctx.services.files.openNativeFileDialog();
        return {
          entries: ctx.state.files.map((e) => [e.name, e.previewStatus, e.pages.length, e.previewError, e.recognitionStatus, e.recognitionError]),
          revokedBlobs: s.revoked.slice(before).filter((u) => u.startsWith('blob:')).length,
          notices: ctx.calls.notices,
        };
      },
      records,
    );
    assert.deepEqual(out.notices, []);
    const [garbage, brokenImage, three, after] = out.entries;
    assert.equal(garbage[1], 'failed');
    assert.equal(garbage[2], 0);
    assert.ok(garbage[3].length > 0, 'the rasteriser message is kept');
    assert.deepEqual(garbage.slice(4), ['unrecognized', '缺少可识别的页面图像']);
    assert.deepEqual(brokenImage.slice(1), ['failed', 0, '图片解码失败', 'unrecognized', '缺少可识别的页面图像']);
    assert.deepEqual(three.slice(1), ['failed', 0, 'page 3 broke', 'unrecognized', '缺少可识别的页面图像']);
    assert.deepEqual(after.slice(1), ['ready', 1, '', 'ready', '']);
    // the two page images made for three.pdf were released (the decoder's own temporary
    // URL for broken.png is released as well)
    assert.ok(out.revokedBlobs >= 3, `released ${out.revokedBlobs}`);
    for (const name of ['not-really.pdf', 'broken.png', 'three.pdf']) {
      assert.ok(consoleMessages.some((m) => m.type === 'warning' && m.text.startsWith(`[预览生成失败] ${name}`)), name);
    }
    assert.ok(consoleMessages.some((m) => m.text.startsWith('[二维码识别成功] after.pdf')));
    assert.ok(consoleMessages.some((m) => m.type === 'warning' && m.text.startsWith('[二维码识别失败] three.pdf')));
  }));

test('a decoder that cannot be loaded is announced', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const out = await inPage(
      page,
      async (s, rec) => {
        const ctx = s.makeContext({ records: [rec], jsqrFails: true });
        await ctx.services.files.openNativeFileDialog();
        const e = ctx.state.files[0];
        return { status: e.recognitionStatus, error: e.recognitionError, notices: ctx.calls.notices };
      },
      record('a.pdf', makePdf([{ width: 300, height: 300, qr: PAYLOAD }])),
    );
    assert.equal(out.status, 'unrecognized');
    assert.match(out.error, /二维码组件加载失败/);
    assert.deepEqual(out.notices, [{ kind: 'error', text: out.error }]);
  }));

test('host records: names, types, skipped records and failures', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const pdf = makePdf([{ width: 100, height: 100 }]).toString('base64');
    const out = await inPage(
      page,
      async (s, pdfBase64) => {
        const png = await s.blobToBase64(await s.canvasBlob(s.drawPage({ width: 20, height: 20 })));
        const results = {};
        // accepted endings, MIME fallback, skipped records
        let ctx = s.makeContext({
          records: [
            { name: 'Scan.JPEG', mimeType: 'image/png', content: png },
            { name: 'a.PDF', mimeType: 'application/pdf', content: pdfBase64 },
            { name: 'a.pdf.txt', mimeType: 'text/plain', content: pdfBase64 },
            { name: 'x.Jpg', mimeType: '', content: png },
            { name: '', mimeType: 'image/png', content: png },
            { name: 'empty.png', mimeType: 'image/png', content: '' },
            { mimeType: 'image/png', content: png },
            null,
          ],
        });
        await ctx.services.files.openNativeFileDialog();
        results.accepted = ctx.state.files.map((e) => [e.name, e.ext, e.file.type, e.sourceIndex]);
        results.schedules = ctx.calls.schedules;
        await s.waitFor(() => ctx.calls.renderAll > 0);
        results.sheets = ctx.state.previewPages.length;

        // cancelled dialog: nothing happens, nothing is scheduled
        ctx = s.makeContext({ records: [] });
        await ctx.services.files.openNativeFileDialog();
        await new Promise((r) => setTimeout(r, 30));
        results.cancelled = [ctx.state.files.length, ctx.calls.queue.length, ctx.calls.schedules, ctx.calls.notices.length];

        // only unsupported files: progress ends at false/0/0 and a rebuild is still scheduled
        ctx = s.makeContext({ records: [{ name: 'a.txt', mimeType: '', content: png }, { name: 'b.tif', mimeType: '', content: png }] });
        await ctx.services.files.handleDroppedPaths(['/x/a.txt', '/x/b.tif']);
        await new Promise((r) => setTimeout(r, 30));
        results.unsupported = [ctx.state.files.length, ctx.state.isUploading, ctx.state.uploadTotal, ctx.state.uploadDone, ctx.calls.schedules];

        // invalid Base64 fails the import as a whole
        ctx = s.makeContext({ records: [{ name: 'ok.png', mimeType: 'image/png', content: png }, { name: 'bad.png', mimeType: 'image/png', content: '@@not base64@@' }] });
        await ctx.services.files.openNativeFileDialog();
        results.invalid = [ctx.state.files.length, ctx.calls.notices.length > 0];

        // host failure text is shown verbatim; empty or missing path lists do nothing
        ctx = s.makeContext({ records: () => { throw '读取文件信息失败: stat /nope: no such file or directory'; } });
        await ctx.services.files.handleDroppedPaths(['/nope']);
        await ctx.services.files.handleDroppedPaths([]);
        await ctx.services.files.handleDroppedPaths(null);
        results.hostFailure = ctx.calls.notices;
        return results;
      },
      pdf,
    );
    assert.deepEqual(out.accepted, [
      ['Scan.JPEG', 'image', 'image/png', 0],
      ['a.PDF', 'pdf', 'application/pdf', 1],
      ['x.Jpg', 'image', 'image/jpeg', 2],
    ]);
    assert.equal(out.schedules, 1);
    assert.equal(out.sheets, 2);
    assert.deepEqual(out.cancelled, [0, 0, 0, 0]);
    assert.deepEqual(out.unsupported, [0, false, 0, 0, 1]);
    assert.deepEqual(out.invalid, [0, true]);
    assert.deepEqual(out.hostFailure, [{ kind: 'error', text: '读取文件信息失败: stat /nope: no such file or directory' }]);
  }));

test('a second batch joins the running one: one progress count, isUploading until the end', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const pdf = (n) => record(`f${n}.pdf`, makePdf([{ width: 300, height: 300, text: `file ${n}` }]));
    const first = [1, 2, 3].map(pdf);
    const second = [4, 5].map(pdf);
    const out = await inPage(
      page,
      async (s, { first: a, second: b }) => {
        let call = 0;
        const ctx = s.makeContext({ records: () => (call++ === 0 ? a : b) });
        const batchOne = ctx.services.files.handleDroppedPaths(['/one']);
        // start the second batch once the first has finished its first file
        await new Promise((resolve) => {
          const timer = setInterval(() => {
            if (ctx.state.uploadDone >= 1) {
              clearInterval(timer);
              resolve();
            }
          }, 1);
        });
        const batchTwo = ctx.services.files.handleDroppedPaths(['/two']);
        await batchOne;
        const afterFirst = [ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal];
        await batchTwo;
        const progress = ctx.calls.queue
          .filter((c) => c.name === 'renderUploadState')
          .map((c) => [c.isUploading, c.uploadDone, c.uploadTotal]);
        await new Promise((r) => setTimeout(r, 50));
        return {
          afterFirst,
          progress,
          end: [ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal],
          names: ctx.state.files.map((e) => [e.name, e.sourceIndex, e.previewStatus, e.recognitionStatus]),
          schedules: ctx.calls.schedules,
        };
      },
      { first, second },
    );
    assert.equal(out.afterFirst[0], true, 'the first batch ending leaves the second one uploading');
    // progress never goes backwards and the total covers both batches once the second joins
    for (let i = 1; i < out.progress.length - 1; i += 1) {
      assert.ok(out.progress[i][1] >= out.progress[i - 1][1], JSON.stringify(out.progress));
      assert.ok(out.progress[i][1] <= out.progress[i][2], JSON.stringify(out.progress));
    }
    // the last file counted, then the run's end redraws the line idle
    assert.deepEqual(out.progress.slice(-2), [
      [true, 5, 5],
      [false, 0, 0],
    ]);
    assert.deepEqual(out.end, [false, 0, 0]);
    assert.deepEqual(
      out.names,
      [1, 2, 3, 4, 5].map((n, i) => [`f${n}.pdf`, i, 'ready', 'unrecognized']),
    );
    assert.equal(out.schedules, 2, 'each batch schedules a rebuild at its end');
  }));

test('entries removed or cleared while their batch runs have their page images released', { timeout: TIMEOUT }, () =>
  withModulePage({}, async ({ page }) => {
    const pdf = (n) => record(`f${n}.pdf`, makePdf([{ width: 300, height: 300, text: `file ${n}` }]));
    const out = await inPage(
      page,
      async (s, recs) => {
        const results = {};
        const waitFor = (check) =>
          new Promise((resolve) => {
            const timer = setInterval(() => {
              if (check()) {
                clearInterval(timer);
                resolve();
              }
            }, 0);
          });

        // remove f2 before its turn and f3 while its pages are being made: the second
        // document opened (f3's, as f2 is skipped) is held until f3 has been removed
        let opened = 0;
        let holdStarted;
        const started = new Promise((resolve) => (holdStarted = resolve));
        let releaseHold;
        const hold = new Promise((resolve) => (releaseHold = resolve));
        const holdSecond = (pdfjs) => ({
          ...pdfjs,
          getDocument(params) {
            const task = pdfjs.getDocument(params);
            opened += 1;
            if (opened !== 2) return task;
            holdStarted();
            return { promise: hold.then(() => task.promise), destroy: () => task.destroy() };
          },
        });
        let ctx = s.makeContext({ records: recs, pdfjs: holdSecond });
        const batch = ctx.services.files.openNativeFileDialog();
        await waitFor(() => ctx.state.files.length === 4);
        const [, f2, f3] = ctx.state.files;
        ctx.state.files = ctx.state.files.filter((e) => e !== f2);
        await started;
        ctx.state.files = ctx.state.files.filter((e) => e !== f3);
        const revokedBefore = s.revoked.length;
        releaseHold();
        await batch;
        results.removed = {
          f2: [f2.previewStatus, f2.pages.length],
          f3Pages: f3.pages.length,
          remaining: ctx.state.files.map((e) => [e.name, e.previewStatus, e.recognitionStatus]),
          released: s.revoked.slice(revokedBefore),
          end: [ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal],
        };
        await s.waitFor(() => ctx.calls.renderAll > 0); // let this context's rebuild finish

        // clear mid-batch, then a new batch: fresh progress, old pages released
        ctx = s.makeContext({ records: recs });
        const made = [];
        const original = URL.createObjectURL.bind(URL);
        URL.createObjectURL = (blob) => {
          const url = original(blob);
          if (blob.type === 'image/png') made.push(url);
          return url;
        };
        const old = ctx.services.files.openNativeFileDialog();
        await waitFor(() => ctx.state.uploadDone >= 1);
        ctx.services.files.clearFiles();
        results.afterClear = [ctx.state.files.length, ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal];
        const fresh = ctx.services.files.openNativeFileDialog();
        await waitFor(() => ctx.state.files.length === 4);
        results.freshStart = [ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal];
        await old;
        await fresh;
        await s.waitFor(() => ctx.state.previewPages.length === 2); // the rebuild at the batch's end
        URL.createObjectURL = original;
        const livePages = new Set(ctx.state.files.flatMap((e) => e.pages.map((p) => p.src)));
        for (const sheet of ctx.state.previewPages) livePages.add(sheet.src);
        results.cleared = {
          names: ctx.state.files.map((e) => [e.name, e.previewStatus]),
          leaked: made.filter((url) => !livePages.has(url) && !s.revoked.includes(url)).length,
          liveRevoked: [...livePages].filter((url) => s.revoked.includes(url)).length,
          end: [ctx.state.isUploading, ctx.state.uploadDone, ctx.state.uploadTotal],
        };
        return results;
      },
      [1, 2, 3, 4].map(pdf),
    );
    assert.deepEqual(out.removed.f2, ['pending', 0], 'a removed entry is never rasterised');
    assert.equal(out.removed.f3Pages, 0);
    assert.ok(out.removed.released.some((url) => url.startsWith('blob:')), 'f3 page image released');
    assert.deepEqual(out.removed.remaining, [
      ['f1.pdf', 'ready', 'unrecognized'],
      ['f4.pdf', 'ready', 'unrecognized'],
    ]);
    assert.deepEqual(out.removed.end, [false, 0, 0]);

    assert.deepEqual(out.afterClear, [0, false, 0, 0]);
    assert.deepEqual(out.freshStart, [true, 0, 4]);
    assert.deepEqual(out.cleared.names, [1, 2, 3, 4].map((n) => [`f${n}.pdf`, 'ready']));
    assert.equal(out.cleared.leaked, 0, 'every page image of a cleared entry is released');
    assert.equal(out.cleared.liveRevoked, 0);
    assert.deepEqual(out.cleared.end, [false, 0, 0]);
  }));
