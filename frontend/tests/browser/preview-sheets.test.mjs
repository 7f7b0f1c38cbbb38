// The preview follows the queue through the host: every change of the queue or the layout asks
// the host for the sheets of the ready entries in queue order (BuildSheets), one build at a
// time, and only the latest answer is shown. How a sheet looks inside is the host's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, withApp } from './harness.mjs';
import { openModulePage } from './module-page.mjs';
import { readSheet, sheetKey } from './fake-sheets.js';
import {
  OUTPUT_TEST_TIMEOUT,
  OUTPUT_WAIT,
  chooseLayout,
  invoiceFields,
  invoiceImage,
  loadInvoices,
  plainInvoices,
  shownSheets,
  waitSheetCount,
} from './output-fixtures.mjs';

const image = () => invoiceImage({ width: 600, height: 350 });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(check, what) {
  const deadline = Date.now() + OUTPUT_WAIT;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last === true) return;
    await sleep(25);
  }
  assert.fail(`${what}: ${JSON.stringify(last)}`);
}

async function chooseSort(page, value) {
  await page.click('.custom-select-trigger--sort');
  await page.click(`.custom-select-options.open .custom-select-option[data-value="${value}"]`);
}

const rowNames = (page) => page.$$eval('#queue .queue-cell.name .file-name', (cells) => cells.map((cell) => cell.textContent));

test('every change of the queue or the layout shows the sheets the host lays out for the ready entries', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host, baseUrl } = app;
    const files = [];
    const nameOf = (id) => files.find((file) => file.id === id)?.name ?? id;
    // The n-th build asks for these files, layout and divider, and the preview then shows
    // these sheets (pages as "<name>/<page>"), and nothing more is built. Builds made while the
    // first batch was read (as the preview filled in) count as its one.
    let offset = 0;
    async function expectBuild(count, [names, layout, divider], sheets) {
      const n = count + offset;
      const [ids, ...rest] = await host.waitForCall('BuildSheets', n);
      assert.deepEqual([ids.map(nameOf), ...rest], [names, layout, divider], `build ${n}`);
      await until(async () => {
        const shown = (await shownSheets(page, files)).map((sheet) => sheet.pages);
        return JSON.stringify(shown) === JSON.stringify(sheets) || shown;
      }, `sheets after build ${n}`);
      assert.equal(host.callsOf('BuildSheets').length, n, `no build after build ${n}`);
    }

    files.push(
      ...(await loadInvoices(
        app,
        [
          { name: 'b.png', pageImages: [image()], fields: invoiceFields({ number: '00000002', amount: '2', date: '20240302' }) },
          { name: 'a.pdf', pageImages: [image(), image()], fields: invoiceFields({ number: '00000001', amount: '1', date: '20240301' }) },
          { name: 'broken.pdf', previewError: 'PDF文件已损坏或格式不受支持' },
        ],
        2,
      )),
    );
    await host.settle();
    offset = host.callsOf('BuildSheets').length - 1;
    await expectBuild(1, [['b.png', 'a.pdf'], 'dual', true], [['b.png/1', 'a.pdf/1'], ['a.pdf/2']]);
    const first = await shownSheets(page, files);
    assert.deepEqual(
      first.map(({ label, orientation, landscape, alt, loading, width }) => [label, orientation, landscape, alt, loading, width]),
      [
        ['第 1 页', 'portrait', false, '预览页-1', 'lazy', 420],
        ['第 2 页', 'portrait', false, '预览页-2', 'lazy', 420],
      ],
    );
    const [b, a] = host.callsOf('BuildSheets').at(-1)[0];
    const firstKey = sheetKey([{ id: b, pageNo: 1 }, { id: a, pageNo: 1 }], 'dual', true);
    assert.equal(first[0].url, new URL(`sheet/${firstKey}/420`, baseUrl).href, 'the image sits beside the page');

    // A second batch joins at the end.
    files.push(
      ...(await loadInvoices(
        app,
        [{ name: 'c.png', pageImages: [image()], fields: invoiceFields({ type: '31', number: '00000003', amount: '3', date: '20240201' }) }],
        2,
      )),
    );
    await expectBuild(2, [['b.png', 'a.pdf', 'c.png'], 'dual', true], [['b.png/1', 'a.pdf/1'], ['a.pdf/2', 'c.png/1']]);

    await chooseSort(page, 'date-only');
    await expectBuild(3, [['c.png', 'a.pdf', 'b.png'], 'dual', true], [['c.png/1', 'a.pdf/1'], ['a.pdf/2', 'b.png/1']]);
    await chooseSort(page, 'type-date');
    await expectBuild(4, [['a.pdf', 'b.png', 'c.png'], 'dual', true], [['a.pdf/1', 'a.pdf/2'], ['b.png/1', 'c.png/1']]);
    assert.deepEqual(await rowNames(page), ['a.pdf', 'b.png', 'c.png', 'broken.pdf']);

    // c dragged onto the first row.
    await page.locator('#queue .queue-item >> nth=2').locator('.queue-cell.name').dragTo(
      page.locator('#queue .queue-item >> nth=0').locator('.queue-cell.name'),
    );
    await expectBuild(5, [['c.png', 'a.pdf', 'b.png'], 'dual', true], [['c.png/1', 'a.pdf/1'], ['a.pdf/2', 'b.png/1']]);

    await chooseLayout(page, 'quad');
    await expectBuild(6, [['c.png', 'a.pdf', 'b.png'], 'quad', true], [['c.png/1', 'a.pdf/1', 'a.pdf/2', 'b.png/1']]);
    assert.deepEqual(
      (await shownSheets(page, files)).map((sheet) => [sheet.orientation, sheet.landscape]),
      [['landscape', true]],
    );

    await page.locator('#queue .queue-item >> nth=1').locator('.remove-btn').click();
    await expectBuild(7, [['c.png', 'b.png'], 'quad', true], [['c.png/1', 'b.png/1']]);

    await chooseLayout(page, 'single');
    await expectBuild(8, [['c.png', 'b.png'], 'single', true], [['c.png/1'], ['b.png/1']]);
    assert.equal(await page.locator('#page-count').textContent(), '共 2 页');

    await page.click('#clear-button');
    await expectBuild(9, [[], 'single', true], []);
    assert.equal(await page.locator('#page-count').textContent(), '共 0 页');
    assert.equal(await page.locator('#empty-box').isVisible(), true);
    assert.deepEqual(app.pageErrors, []);
  }));

// As the preview fills in, a new sheet list changes only what differs: a sheet that stayed
// keeps its element and image, a sheet that gained a page keeps its element with the new image,
// new sheets are added after them, and the list does not scroll.
test('a grown sheet list keeps the elements of the sheets shown and where the list was scrolled', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    const named = (names) => names.map((name, i) => ({ name, pageImages: [invoiceImage({ hue: i * 50 })] }));
    await loadInvoices(app, named(['a.png', 'b.png', 'c.png']), 2);
    const before = await page.$$eval('#page-list > .page-item', (items) =>
      items.map((item, i) => {
        item.dataset.kept = String(i);
        return item.querySelector('img').getAttribute('src');
      }),
    );
    const scrolled = await page.evaluate(() => {
      const box = document.getElementById('preview-box');
      box.scrollTop = 40;
      return box.scrollTop;
    });
    assert.ok(scrolled > 0, 'the list can scroll');

    await loadInvoices(app, named(['d.png', 'e.png', 'f.png']), 3);
    const after = await page.$$eval('#page-list > .page-item', (items) =>
      items.map((item) => [item.dataset.kept ?? null, item.querySelector('img').getAttribute('src')]),
    );
    assert.deepEqual(
      after.map(([kept]) => kept),
      ['0', '1', null],
    );
    assert.equal(after[0][1], before[0], 'the first sheet is as it was');
    assert.notEqual(after[1][1], before[1], 'the second sheet shows its new page');
    assert.equal(await page.evaluate(() => document.getElementById('preview-box').scrollTop), scrolled);
    assert.deepEqual(app.pageErrors, []);
  }));

test('a build overtaken while the host works on it is dropped; only the latest is shown and printed', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(4), 2);
    await host.settle();
    // The builds of the drop, the last of them shown.
    const loaded = host.callsOf('BuildSheets').length;
    const gate = deferred();
    host.answer('BuildSheets', async (...args) => {
      await gate.promise;
      return host.buildSheets(...args);
    });

    await chooseLayout(page, 'single');
    await host.waitForCall('BuildSheets', loaded + 1);
    await chooseLayout(page, 'quad');
    // The host is still on the single build: one build at a time, the old sheets stay.
    await host.settle();
    assert.equal(host.callsOf('BuildSheets').length, loaded + 1);
    assert.equal(await page.locator('#page-count').textContent(), '共 2 页');

    await page.evaluate(() => {
      window.__counts = [];
      const count = document.getElementById('page-count');
      new MutationObserver(() => window.__counts.push(count.textContent)).observe(count, { childList: true });
    });
    gate.resolve();
    await host.waitForCall('BuildSheets', loaded + 2);
    await waitSheetCount(page, 1);
    assert.deepEqual(
      host.callsOf('BuildSheets').slice(loaded - 1).map(([ids, layout]) => [ids.length, layout]),
      [[4, 'dual'], [4, 'single'], [4, 'quad']],
    );
    assert.equal(await page.locator('.a4-paper').getAttribute('data-orientation'), 'landscape');
    // The single build's four sheets never showed.
    assert.deepEqual([...new Set(await page.evaluate(() => window.__counts))], ['共 1 页']);

    await page.click('#print-button');
    assert.deepEqual(await host.waitForCall('PrintPreviewWindow'), [host.lastDocument()]);
  }));

test('a failed build is logged and leaves the sheets shown; the next change builds again', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host, consoleMessages } = app;
    const files = await loadInvoices(app, plainInvoices(3), 2);
    const before = await shownSheets(page, files);
    await host.settle();
    const loaded = host.callsOf('BuildSheets').length;
    host.answer('BuildSheets', () => {
      throw '排版失败: 内存不足';
    });
    await chooseLayout(page, 'quad');
    await host.waitForCall('BuildSheets', loaded + 1);
    await until(
      () => consoleMessages.some((m) => m.type === 'warning' && m.text === '[预览生成失败] 合并预览 排版失败: 内存不足'),
      'the failure is logged',
    );
    assert.deepEqual(await shownSheets(page, files), before);
    assert.equal(await page.locator('.global-notice').count(), 0);

    host.answer('BuildSheets', (...args) => host.buildSheets(...args));
    await chooseLayout(page, 'single');
    await waitSheetCount(page, 3);
    assert.deepEqual(app.pageErrors, []);
  }));

// The queue service and the composition on their own, with the host answering in the page.
test('the divider goes to the host with the layout, and changes in one handler make one build', { timeout: OUTPUT_TEST_TIMEOUT }, async () => {
  const app = await openModulePage();
  try {
    const out = await app.page.evaluate(async () => {
      const support = await import('/tests/browser/module-support.js');
      const ctx = support.makeContext({ realQueue: true });
      ctx.state.files = ['x', 'y', 'z'].map((name, index) => ({
        localFileId: `local-${name}`,
        hostFileId: `host-${name}`,
        name: `${name}.png`,
        previewStatus: 'ready',
        pages: [{ fileName: `${name}.png`, pageNo: 1, width: 600, height: 350 }],
        invoiceType: '10',
        invoiceDate: `2024-01-0${3 - index}`,
        invoiceNumber: `${index + 1}`,
        invoiceAmount: 1,
        recognitionStatus: 'ready',
      }));
      ctx.renderAll();
      const builds = () => ctx.calls.builds.length;

      ctx.state.showDivider = false;
      ctx.services.preview.scheduleRebuild();
      await support.waitFor(() => ctx.calls.renderAll >= 2);
      const withoutDivider = { build: ctx.calls.builds.at(-1), sources: ctx.state.previewPages.map((p) => p.src) };

      // A removal and a sort in the same task.
      document.querySelector('[data-file-id="local-y"] .remove-btn').click();
      ctx.services.queue.applySort();
      await support.waitFor(() => builds() === 2 && ctx.calls.renderAll >= 3);
      await support.settle();
      return { withoutDivider, builds: ctx.calls.builds, document: ctx.state.previewDocument };
    });
    assert.deepEqual(out.withoutDivider.build, [['host-x', 'host-y', 'host-z'], 'dual', false]);
    assert.deepEqual(
      out.withoutDivider.sources.map((src) => [readSheet(src).divider, readSheet(src).pages]),
      [[false, ['host-x_1', 'host-y_1']], [false, ['host-z_1']]],
    );
    assert.deepEqual(out.builds.slice(1), [[['host-z', 'host-x'], 'dual', false]]);
    assert.equal(out.document, 'sheets-2');
  } finally {
    await app.close();
  }
});
