// Sheet composition on real pixels: the three layouts, fitting and turning, dividers,
// coalescing and overlapping rebuilds racing removals and clears.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModulePage } from './module-page.mjs';

const TIMEOUT = 180_000;
const WHITE = [255, 255, 255, 255];
const DIVIDER = [208, 213, 221, 255];
const RED = [255, 0, 0, 255];
const BLUE = [0, 0, 255, 255];
const GREEN = [0, 128, 0, 255];

async function run(body, arg) {
  const app = await openModulePage();
  try {
    return await app.page.evaluate(
      async ({ source, arg: value }) => {
        const support = { ...(await import('/tests/browser/module-support.js')) };
        // Entries with page images drawn from entryShapes: [{ width, height, fill, bands }].
        // Page images are served by URL and owned by the host, as readings bring them; with
        // `owned` they are object URLs the page records own instead.
        support.makeEntries = async (entryShapes, { owned = false } = {}) => {
          const entries = [];
          for (const [index, shape] of entryShapes.entries()) {
            const id = crypto.randomUUID();
            const pages = [];
            for (const [pageIndex, p] of (shape.pages || [shape]).entries()) {
              const canvas = support.drawPage({ width: p.width, height: p.height, background: p.fill || '#ff0000' });
              const context = canvas.getContext('2d');
              if (p.topBand) {
                context.fillStyle = p.topBand;
                context.fillRect(0, 0, p.width, Math.round(p.height / 10));
              }
              if (p.bottomBand) {
                context.fillStyle = p.bottomBand;
                context.fillRect(0, p.height - Math.round(p.height / 10), p.width, Math.round(p.height / 10));
              }
              const blob = await support.canvasBlob(canvas);
              const src = owned
                ? URL.createObjectURL(blob)
                : await support.servePageImage(`invoice/${id}/${pageIndex + 1}`, blob);
              const size = { width: p.width, height: p.height };
              pages.push({ fileName: `e${index}`, pageNo: pageIndex + 1, src, ...size, ownsSrc: owned });
            }
            entries.push({
              localFileId: `id${index}`,
              hostFileId: id,
              name: `e${index}`,
              previewStatus: shape.previewStatus || 'ready',
              recognitionStatus: shape.recognitionStatus || 'ready',
              pages,
            });
          }
          return entries;
        };
        // eslint-disable-next-line no-new-func
        const fn = new Function('support', 'arg', `return (${source})(support, arg);`);
        return fn(support, value);
      },
      { source: body.toString(), arg },
    );
  } finally {
    await app.close();
  }
}

test('dual: five pages make three portrait sheets, the last with slot 2 white and the divider', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const ctx = s.makeContext();
    ctx.state.files = await s.makeEntries(Array.from({ length: 5 }, () => ({ width: 1000, height: 700 })));
    await ctx.services.preview.rebuildPreview();
    const sheets = ctx.state.previewPages;
    const last = sheets[2].src;
    return {
      sheets: sheets.map((p) => [p.orientation, p.ownsSrc, p.src.startsWith('blob:')]),
      size: await s.imageSize(last),
      // page 1000 × 700 fits 3314.3 × 2320 at x 96.9 in slot 1 (68, 68, 3372, 2320)
      pixels: await s.pixelsAt(last, [
        [100, 1000],
        [90, 1000],
        [1000, 69],
        [1000, 2387],
        [1000, 2477],
        [1000, 2478],
        [1000, 2483],
        [1000, 2484],
        [60, 2481],
        [3445, 2481],
        [1000, 3500],
      ]),
      firstSlot2: (await s.pixelsAt(sheets[0].src, [[1000, 3500]]))[0],
      // IHDR colour type of the sheet PNG: 2 (RGB), an opaque sheet carries no alpha channel.
      colorType: await new Promise((resolve, reject) => {
        const request = new XMLHttpRequest();
        request.open('GET', last);
        request.responseType = 'arraybuffer';
        request.onload = () => resolve(new Uint8Array(request.response)[25]);
        request.onerror = reject;
        request.send();
      }),
      renderAll: ctx.calls.renderAll,
    };
  });
  assert.deepEqual(out.sheets, [
    ['portrait', true, true],
    ['portrait', true, true],
    ['portrait', true, true],
  ]);
  assert.deepEqual(out.size, [3508, 4961]);
  assert.deepEqual(out.pixels, [RED, WHITE, RED, RED, WHITE, DIVIDER, DIVIDER, WHITE, WHITE, WHITE, WHITE]);
  assert.deepEqual(out.firstSlot2, RED);
  assert.equal(out.colorType, 2);
  assert.equal(out.renderAll, 1);
});

test('quad: five pages make two landscape sheets, the second with one cell and the full cross', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const ctx = s.makeContext();
    ctx.state.layoutMode = 'quad';
    ctx.state.files = await s.makeEntries(Array.from({ length: 5 }, () => ({ width: 1400, height: 1000, fill: '#008000' })));
    await ctx.services.preview.rebuildPreview();
    const sheets = ctx.state.previewPages;
    return {
      sheets: sheets.map((p) => [p.orientation, p.ownsSrc]),
      size: await s.imageSize(sheets[1].src),
      first: await s.pixelsAt(sheets[0].src, [
        [1200, 900],
        [3700, 900],
        [1200, 2600],
        [3700, 2600],
      ]),
      second: await s.pixelsAt(sheets[1].src, [
        [1200, 900],
        [3700, 900],
        [1200, 2600],
        [3700, 2600],
        [2478, 400], // vertical divider, x 2478..2483
        [2483, 3000],
        [2477, 3000],
        [2484, 3000],
        [2481, 60],
        [2481, 3447],
        [4000, 1751], // horizontal divider, y 1751..1756
        [4000, 1756],
        [4000, 1750],
        [70, 1754],
        [4890, 1754],
        [4900, 1754],
      ]),
    };
  });
  assert.deepEqual(out.sheets, [
    ['landscape', true],
    ['landscape', true],
  ]);
  assert.deepEqual(out.size, [4961, 3508]);
  assert.deepEqual(out.first, [GREEN, GREEN, GREEN, GREEN]);
  assert.deepEqual(out.second, [
    GREEN,
    WHITE,
    WHITE,
    WHITE,
    DIVIDER,
    DIVIDER,
    WHITE,
    WHITE,
    WHITE,
    WHITE,
    DIVIDER,
    DIVIDER,
    WHITE,
    DIVIDER,
    DIVIDER,
    WHITE,
  ]);
});

test('quad turns a portrait page clockwise and leaves a square one; dual never turns', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const ctx = s.makeContext();
    ctx.state.showDivider = false;
    ctx.state.layoutMode = 'quad';
    ctx.state.files = await s.makeEntries([
      { width: 600, height: 1000, fill: '#ffffff', topBand: '#ff0000', bottomBand: '#0000ff' },
      { width: 600, height: 600, fill: '#ffffff', topBand: '#ff0000', bottomBand: '#0000ff' },
    ]);
    await ctx.services.preview.rebuildPreview();
    const quad = ctx.state.previewPages[0].src;
    const result = {
      // cell 1 (68, 68, 2379, 1652): the turned page covers 2379 × 1427.4 from y 180.3
      portrait: await s.pixelsAt(quad, [
        [2400, 900],
        [100, 900],
        [1257, 900],
        [1257, 190],
        [1257, 1600],
      ]),
      // cell 2 (2515, 68): the square page 1652 × 1652 from x 2878.5, not turned
      square: await s.pixelsAt(quad, [
        [3704, 100],
        [3704, 1700],
        [2890, 900],
        [4520, 900],
      ]),
    };
    ctx.state.layoutMode = 'dual';
    await ctx.services.preview.rebuildPreview();
    const dual = ctx.state.previewPages[0].src;
    return {
      ...result,
      // dual slot 1: the portrait page 1392 × 2320 centred at x 1754, top band on top
      dual: await s.pixelsAt(dual, [
        [1754, 100],
        [1754, 2380],
        [1754, 1200],
      ]),
    };
  });
  assert.deepEqual(out.portrait, [RED, BLUE, WHITE, WHITE, WHITE]);
  assert.deepEqual(out.square, [RED, BLUE, WHITE, WHITE]);
  assert.deepEqual(out.dual, [RED, BLUE, WHITE]);
});

test('a small page is enlarged until it touches its slot', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const ctx = s.makeContext();
    ctx.state.files = await s.makeEntries([{ width: 100, height: 100, fill: '#008000' }]);
    await ctx.services.preview.rebuildPreview();
    // 2320 × 2320 at x 594 in slot 1
    return s.pixelsAt(ctx.state.previewPages[0].src, [
      [595, 1000],
      [592, 1000],
      [2912, 1000],
      [2916, 1000],
      [1754, 68],
      [1754, 2387],
    ]);
  });
  assert.deepEqual(out, [GREEN, WHITE, GREEN, WHITE, GREEN, GREEN]);
});

test('which pages are composed, and how in the single layout', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const ctx = s.makeContext();
    const entries = await s.makeEntries([
      { pages: [{ width: 300, height: 200 }, { width: 200, height: 300 }] },
      { width: 400, height: 300, previewStatus: 'pending' },
      { width: 400, height: 300, previewStatus: 'failed' },
      { width: 900, height: 300, recognitionStatus: 'unrecognized' },
    ]);
    entries[2].pages = [];
    ctx.state.files = entries;
    const counts = {};
    for (const mode of ['single', 'dual', 'quad', 'bogus']) {
      ctx.state.layoutMode = mode;
      await ctx.services.preview.rebuildPreview();
      counts[mode] = ctx.state.previewPages.map((p) => [p.orientation, p.ownsSrc]);
    }
    ctx.state.layoutMode = 'single';
    await ctx.services.preview.rebuildPreview();
    const single = ctx.state.previewPages.map((p) => p.src);
    const expected = [entries[0].pages[0].src, entries[0].pages[1].src, entries[3].pages[0].src];
    ctx.state.files = [];
    const empty = {};
    for (const mode of ['single', 'dual', 'quad']) {
      ctx.state.layoutMode = mode;
      await ctx.services.preview.rebuildPreview();
      empty[mode] = ctx.state.previewPages.length;
    }
    return { counts, sameSources: JSON.stringify(single) === JSON.stringify(expected), empty };
  });
  assert.deepEqual(out.counts, {
    single: [
      ['portrait', false],
      ['portrait', false],
      ['portrait', false],
    ],
    dual: [
      ['portrait', true],
      ['portrait', true],
    ],
    quad: [['landscape', true]],
    bogus: [
      ['portrait', true],
      ['portrait', true],
    ],
  });
  assert.equal(out.sameSources, true);
  assert.deepEqual(out.empty, { single: 0, dual: 0, quad: 0 });
});

test('calls of scheduleRebuild in one handler lead to one rebuild', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const ctx = s.makeContext();
    ctx.state.files = await s.makeEntries([{ width: 300, height: 200 }]);
    for (let i = 0; i < 5; i += 1) ctx.services.preview.scheduleRebuild();
    const before = ctx.calls.renderAll;
    await s.waitFor(() => ctx.calls.renderAll > 0);
    await new Promise((r) => setTimeout(r, 200));
    return [before, ctx.calls.renderAll, ctx.state.previewPages.length];
  });
  assert.deepEqual(out, [0, 1, 1]);
});

test('overlapping rebuilds install only the latest state and release everything else', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const sheetsMade = [];
    const original = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => {
      const url = original(blob);
      if (blob.size > 0 && blob.type === 'image/png') sheetsMade.push(url);
      return url;
    };
    const colours = ['#ff0000', '#0000ff', '#008000', '#ffff00', '#ff00ff', '#00ffff', '#000000', '#808080'];
    const results = {};
    const centrePixel = async (src) => {
      const [w, h] = await s.imageSize(src);
      return (await s.pixelsAt(src, [[Math.floor(w / 2), Math.floor(h / 4)]]))[0];
    };
    const check = async (ctx, name) => {
      const installed = ctx.state.previewPages.map((p) => p.src);
      const composed = sheetsMade.filter((url) => !ctx.pageSources.has(url));
      results[name] = {
        installedRevoked: installed.filter((url) => s.revoked.includes(url)).length,
        leaked: composed.filter((url) => !installed.includes(url) && !s.revoked.includes(url)).length,
        livePageRevoked: ctx.state.files.flatMap((e) => e.pages).filter((p) => s.revoked.includes(p.src)).length,
        sheets: installed.length,
        firstPixel: installed.length ? await centrePixel(installed[0]) : null,
      };
    };
    const setup = async (count, layoutMode = 'dual') => {
      const ctx = s.makeContext();
      ctx.state.layoutMode = layoutMode;
      // Page records that own their object URLs: the release rules are what is tested.
      ctx.state.files = await s.makeEntries(
        colours.slice(0, count).map((fill) => ({ width: 1000, height: 700, fill })),
        { owned: true },
      );
      ctx.pageSources = new Set(ctx.state.files.flatMap((e) => e.pages.map((p) => p.src)));
      sheetsMade.length = 0;
      return ctx;
    };
    const settle = (ctx, expectedSheets) => s.waitFor(() => ctx.state.previewPages.length === expectedSheets).then(() => new Promise((r) => setTimeout(r, 300)));

    // 1. a removal while a rebuild composes: the removed entry's pages are released at
    //    once, the running rebuild can no longer install, the removal's rebuild does
    let ctx = await setup(8);
    let first = ctx.services.preview.rebuildPreview().catch((e) => e.message);
    const removed = ctx.state.files[0];
    ctx.services.preview.revokePageSources(removed.pages);
    ctx.state.files = ctx.state.files.slice(1);
    ctx.services.preview.scheduleRebuild();
    results.firstOutcome = await first;
    await settle(ctx, 4);
    await check(ctx, 'removal');

    // 2. a clear while a rebuild composes: nothing of the cleared entries is installed
    ctx = await setup(8);
    first = ctx.services.preview.rebuildPreview().catch((e) => e.message);
    ctx.services.files.clearFiles();
    await first;
    await new Promise((r) => setTimeout(r, 300));
    await check(ctx, 'clear');

    // 3. a later rebuild that finishes first is not replaced by the earlier one
    ctx = await setup(8);
    first = ctx.services.preview.rebuildPreview();
    ctx.state.files = ctx.state.files.slice().reverse();
    ctx.state.layoutMode = 'single';
    await ctx.services.preview.rebuildPreview();
    await first;
    await check(ctx, 'superseded');
    results.superseded.borrowed = ctx.state.previewPages.every((p) => p.ownsSrc === false && ctx.pageSources.has(p.src));
    results.superseded.order = ctx.state.previewPages[0].src === ctx.state.files[0].pages[0].src;

    // 4. single layout: removing an entry whose page is on screen keeps its image until
    //    the sheets are replaced
    ctx = await setup(3, 'single');
    await ctx.services.preview.rebuildPreview();
    const shown = ctx.state.files[1];
    ctx.services.preview.revokePageSources(shown.pages);
    ctx.state.files = ctx.state.files.filter((e) => e !== shown);
    results.keptWhileShown = !s.revoked.includes(shown.pages[0].src);
    await ctx.services.preview.rebuildPreview();
    results.releasedAfter = s.revoked.includes(shown.pages[0].src);

    URL.createObjectURL = original;
    return results;
  });
  assert.ok([undefined, '加载预览图片失败'].includes(out.firstOutcome), String(out.firstOutcome));
  assert.deepEqual(out.removal, { installedRevoked: 0, leaked: 0, livePageRevoked: 0, sheets: 4, firstPixel: BLUE });
  assert.deepEqual(out.clear, { installedRevoked: 0, leaked: 0, livePageRevoked: 0, sheets: 0, firstPixel: null });
  assert.deepEqual(out.superseded, {
    installedRevoked: 0,
    leaked: 0,
    livePageRevoked: 0,
    sheets: 8,
    firstPixel: [128, 128, 128, 255],
    borrowed: true,
    order: true,
  });
  assert.equal(out.keptWhileShown, true);
  assert.equal(out.releasedAfter, true);
});

test('revokePageSources releases owned blob sources only', { timeout: TIMEOUT }, async () => {
  const out = await run(async (s) => {
    const ctx = s.makeContext();
    const owned = URL.createObjectURL(new Blob(['a']));
    const borrowed = URL.createObjectURL(new Blob(['b']));
    const truthy = URL.createObjectURL(new Blob(['c']));
    const before = s.revoked.length;
    ctx.services.preview.revokePageSources('not a list');
    ctx.services.preview.revokePageSources(null);
    ctx.services.preview.revokePageSources([
      { src: owned, ownsSrc: true },
      { src: borrowed, ownsSrc: false },
      { src: truthy, ownsSrc: 1 },
      { src: 'data:image/png;base64,AAAA', ownsSrc: true },
      { ownsSrc: true },
      null,
      'blob:nothing',
    ]);
    return s.revoked.slice(before).map((url) => [url === owned, url === borrowed, url === truthy]);
  });
  assert.deepEqual(out, [[true, false, false]]);
});
