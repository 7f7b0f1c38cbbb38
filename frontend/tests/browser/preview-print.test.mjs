// The preview's view (paper frames, sheet images by URL at the zoom's width step, drag-to-pan)
// and printing, which hands the shown sheet document to the host's print dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, sheetRequests, withApp } from './harness.mjs';
import {
  OUTPUT_TEST_TIMEOUT,
  chooseLayout,
  loadInvoices,
  plainInvoices,
  shownSheets,
  waitSheetCount,
} from './output-fixtures.mjs';

const pathOf = (url) => new URL(url).pathname;
// [disabled, label] of a toolbar button, as the user sees it.
const buttonState = (page, id) =>
  page.evaluate((selector) => {
    const button = document.querySelector(selector);
    return [button.disabled, button.querySelector('.btn-label').textContent];
  }, `#${id}`);

test('the preview shows fixed paper frames, zoom about the centre, and the empty box', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    assert.equal(await page.locator('#page-count').textContent(), '共 0 页');
    assert.equal(await page.locator('#empty-box').isVisible(), true);
    assert.equal(await page.locator('#page-list').isVisible(), false);

    await loadInvoices(app, plainInvoices(5), 3);
    const items = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#page-list > .page-item'), (item) => ({
        label: item.querySelector('.page-label').textContent,
        portrait: (({ width, height }) => height > width)(item.querySelector('.a4-paper').getBoundingClientRect()),
        alt: item.querySelector('.paper-stage > img').alt,
      })),
    );
    assert.deepEqual(
      items.map((item) => [item.label, item.portrait, item.alt]),
      [
        ['第 1 页', true, '预览页-1'],
        ['第 2 页', true, '预览页-2'],
        ['第 3 页', true, '预览页-3'],
      ],
    );
    assert.equal(await page.locator('#empty-box').isVisible(), false);

    await page.waitForFunction(() => {
      const image = document.querySelector('.paper-stage > img');
      return image.complete && image.naturalWidth > 0;
    });
    const frame = () =>
      page.evaluate(() => {
        const paper = document.querySelector('.a4-paper').getBoundingClientRect();
        const image = document.querySelector('.paper-stage > img').getBoundingClientRect();
        return { paper: [paper.width, paper.height], imageCentre: [image.x + image.width / 2, image.y + image.height / 2], paperCentre: [paper.x + paper.width / 2, paper.y + paper.height / 2], imageWidth: image.width };
      });
    const before = await frame();
    assert.ok(before.paper[0] <= 418.5, `paper width ${before.paper[0]}`);
    assert.ok(Math.abs(before.paper[1] / before.paper[0] - 1123 / 794) < 0.01);
    for (let i = 0; i < 5; i += 1) await page.click('#zoom-in');
    assert.equal(await page.locator('#zoom-text').textContent(), '150%');
    const zoomed = await frame();
    assert.deepEqual(zoomed.paper, before.paper);
    assert.ok(Math.abs(zoomed.imageWidth - 1.5 * before.imageWidth) < 1);
    for (let axis = 0; axis < 2; axis += 1) {
      assert.ok(Math.abs(zoomed.imageCentre[axis] - zoomed.paperCentre[axis]) < 1);
    }

    await chooseLayout(page, 'quad');
    await waitSheetCount(page, 2);
    const quadPaper = await page.locator('.a4-paper').first().boundingBox();
    assert.ok(quadPaper.width > quadPaper.height, `a quad sheet lies landscape: ${JSON.stringify(quadPaper)}`);
    assert.deepEqual(app.pageErrors, []);
  }));

test('zoom and pixel ratio pick the image width in steps of 420 px, without a rebuild', { timeout: OUTPUT_TEST_TIMEOUT }, async () => {
  // Clicks from 100 %: widths after 1, 5, 10, 11, 15 clicks in and then 20 and 21 out
  // (110 %, 150 %, 200 %, 210 %, 250 %, 50 %, 50 %).
  const cases = [
    [1, 420, [840, 840, 840, 1260, 1260, 420, 420]],
    [2, 840, [1260, 1260, 1680, 2100, 2100, 840, 840]],
  ];
  for (const [ratio, start, expected] of cases) {
    await withApp({ deviceScaleFactor: ratio }, async (app) => {
      const { page, host } = app;
      const files = await loadInvoices(app, plainInvoices(3), 2);
      const builds = host.callsOf('BuildSheets').length;
      const widths = async () => [...new Set((await shownSheets(page, files)).map((sheet) => sheet.width))];
      assert.deepEqual(await widths(), [start], `ratio ${ratio} at 100 %`);
      // The same image elements stay through every zoom.
      await page.evaluate(() => document.querySelectorAll('.paper-stage > img').forEach((image) => (image.dataset.kept = 'yes')));

      const seen = [];
      const clicks = [['#zoom-in', 1], ['#zoom-in', 4], ['#zoom-in', 5], ['#zoom-in', 1], ['#zoom-in', 4], ['#zoom-out', 20], ['#zoom-out', 1]];
      for (const [button, count] of clicks) {
        for (let i = 0; i < count; i += 1) await page.click(button);
        seen.push(...(await widths()));
      }
      assert.deepEqual(seen, expected, `ratio ${ratio}`);
      assert.equal(await page.locator('.paper-stage > img[data-kept="yes"]').count(), 2);
      assert.equal(host.callsOf('BuildSheets').length, builds, 'zooming builds nothing');

      // The first sheet, in view, was asked for at each width it showed.
      const first = (await shownSheets(page, files))[0].url.replace(/\/\d+$/, '');
      await page.waitForFunction(() => document.querySelector('.paper-stage > img').complete);
      const asked = new Set(sheetRequests.filter((path) => path.startsWith(pathOf(first))).map((path) => Number(path.split('/').at(-1))));
      assert.deepEqual([...asked].sort((a, b) => a - b), [...new Set([start, ...expected])].sort((a, b) => a - b));
    });
  }
});

// A long list asks for the sheets near the view only, the others once scrolled to: sheets
// drawn for nobody would take the cores from the reading. The web view's own lazy loading is
// not relied on (the program's asks for nearly every sheet): a sheet far away has no source.
test('only the sheets near the view are asked for, the others as they come near', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    const files = await loadInvoices(app, plainInvoices(40), 20);
    const sheets = await shownSheets(page, files);
    const asked = (sheet) => sheetRequests.some((path) => path === pathOf(sheet.url));
    const drawn = (index) =>
      page.waitForFunction((at) => {
        const image = document.querySelectorAll('.paper-stage > img')[at];
        return image.complete && image.naturalWidth > 0;
      }, index);
    await drawn(0);
    assert.deepEqual(sheets.slice(10).filter(asked), [], 'nothing far below the view');
    const sources = await page.$$eval('.paper-stage > img', (images) => images.map((image) => image.getAttribute('src')));
    assert.ok(sources[0]);
    assert.deepEqual(sources.slice(10), Array(sources.length - 10).fill(null));
    await page.evaluate(() => {
      const box = document.getElementById('preview-box');
      box.scrollTop = box.scrollHeight;
    });
    await drawn(sheets.length - 1);
    assert.ok(asked(sheets.at(-1)), 'the last sheet, once scrolled to');
    assert.deepEqual(app.pageErrors, []);
  }));

test('an unchanged sheet keeps its image across builds; only changed sheets are asked for', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    const loaded = () =>
      page.waitForFunction(() =>
        Array.from(document.querySelectorAll('.paper-stage > img')).every((image) => image.complete && image.naturalWidth > 0),
      );
    const files = await loadInvoices(app, plainInvoices(3), 2);
    await loaded();
    const before = await shownSheets(page, files);
    const requests = (url) => sheetRequests.filter((path) => path === pathOf(url)).length;
    assert.deepEqual(before.map((sheet) => requests(sheet.url)), [1, 1]);

    // A fourth invoice fills the second sheet; the first stays as it was.
    const more = await loadInvoices(app, plainInvoices(4).slice(3), 2);
    await page.waitForFunction((old) => document.querySelectorAll('.paper-stage > img')[1].src !== old, before[1].url);
    await loaded();
    const after = await shownSheets(page, [...files, ...more]);
    assert.equal(after[0].url, before[0].url);
    assert.notEqual(after[1].url, before[1].url);
    assert.deepEqual(after.map((sheet) => sheet.pages), [['invoice-1.png/1', 'invoice-2.png/1'], ['invoice-3.png/1', 'invoice-4.png/1']]);
    assert.deepEqual(after.map((sheet) => requests(sheet.url)), [1, 1]);
  }));

test('drag-to-pan follows the pointer outside the box and ends on release', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    await loadInvoices(app, plainInvoices(6), 3);
    for (let i = 0; i < 10; i += 1) await page.click('#zoom-in');
    const box = await page.locator('.preview-box').boundingBox();
    const scroll = () => page.evaluate(() => {
      const el = document.querySelector('.preview-box');
      return [el.scrollLeft, el.scrollTop, el.classList.contains('grabbing')];
    });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    assert.equal((await scroll())[2], true);
    // The pointer may leave the box; panning follows it until the release.
    await page.mouse.move(box.x + box.width / 2 - 60, box.y - 150, { steps: 4 });
    const during = await scroll();
    await page.mouse.up();
    assert.equal(during[2], true);
    assert.ok(during[1] >= 140, `scrollTop ${during[1]}`);
    assert.equal((await scroll())[2], false);

    const afterPan = await scroll();
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.move(box.x + 5, box.y + box.height - 5, { steps: 3 });
    assert.deepEqual(await scroll(), afterPan, 'moving without a press does not pan');
  }));

// The busy button, the rebuilt document, failures and cancels: sheet-actions.test.mjs.
test('Ctrl+P prints the shown sheets, and nothing before there are any', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await page.keyboard.press('Control+P');
    await loadInvoices(app, plainInvoices(3), 2);
    assert.deepEqual(host.callsOf('PrintPreviewWindow'), [], 'nothing to print before the sheets');
    host.answer('PrintPreviewWindow', null);
    await page.keyboard.press('Control+P');
    assert.deepEqual(await host.waitForCall('PrintPreviewWindow'), [host.lastDocument()]);
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    assert.deepEqual(app.pageErrors, []);
  }));

test('while the host prints, the upload line counts the sheets done and no second job starts', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(6), 3);
    const line = () =>
      page.evaluate(() => {
        const sub = document.querySelector('#upload-sub');
        return [sub.textContent, sub.classList.contains('busy')];
      });

    const hold = deferred();
    host.answer('PrintPreviewWindow', () => hold.promise);
    await page.click('#print-button');
    await host.waitForCall('PrintPreviewWindow');
    assert.deepEqual(await line(), ['已上传6/6个文件', false], 'nothing is counted while the dialog is up');
    for (const [done, shown] of [[0, '正在打印 0/3'], [1, '正在打印 1/3'], [2, '正在打印 2/3']]) {
      await host.emit('print:progress', { done, total: 3 });
      assert.deepEqual(await line(), [shown, true]);
    }
    await page.click('#print-button', { force: true });
    await page.keyboard.press('Control+P');
    await host.settle();
    assert.equal(host.callsOf('PrintPreviewWindow').length, 1, 'no second print');
    assert.deepEqual(await buttonState(page, 'print-button'), [true, '打印中...']);

    await host.emit('print:progress', { done: 3, total: 3 });
    hold.resolve(null);
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    assert.deepEqual(await line(), ['已上传6/6个文件', false]);
    // A report that arrives after the answer changes nothing.
    await host.emit('print:progress', { done: 3, total: 3 });
    assert.deepEqual(await line(), ['已上传6/6个文件', false]);
    assert.equal(await page.locator('.global-notice').count(), 0);
    assert.deepEqual(app.pageErrors, []);
  }));
