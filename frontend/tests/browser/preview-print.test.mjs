import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { deferred, withApp } from './harness.mjs';
import {
  chooseLayout,
  loadInvoices,
  pdfImageList,
  pdfPages,
  plainInvoices,
  withTempDir,
  OUTPUT_TEST_TIMEOUT,
  PDF_WAIT,
} from './output-fixtures.mjs';

const A4 = [595.92, 841.92]; // Chromium writes A4 as 8.27 × 11.69 in

function assertA4(size, landscape) {
  const [w, h] = landscape ? [A4[1], A4[0]] : A4;
  assert.ok(Math.abs(size[0] - w) < 1.5 && Math.abs(size[1] - h) < 1.5, `page size ${size}`);
}

const printMarkup = (page) =>
  page.evaluate(() => ({
    rule: document.querySelector('#print-page-style').textContent,
    bodyPrinting: document.body.classList.contains('printing'),
    blocks: Array.from(document.querySelectorAll('#print-root > div'), (outer) => ({
      orientation: outer.getAttribute('data-orientation'),
      outer: outer.getAttribute('style'),
      box: outer.firstElementChild.getAttribute('style'),
      image: outer.firstElementChild.firstElementChild.getAttribute('style'),
      src: outer.firstElementChild.firstElementChild.getAttribute('src'),
    })),
  }));

// One print layout of the document, as the web view makes it (a beforeprint/afterprint pair).
const printLayout = (page) =>
  page.evaluate(() => {
    window.dispatchEvent(new Event('beforeprint'));
    window.dispatchEvent(new Event('afterprint'));
  });

// PrintPreviewWindow as the real host answers it: the page's print function runs first (its
// own print layout, then the host's dialog opens); the answer may be held with `until`.
const likeHostPrint = (page, until) => async () => {
  await printLayout(page);
  await until;
};

// The user confirms the host's print dialog: the web view lays the document out for the copy.
const hostTakesCopy = printLayout;

const printRootCount = (page) => page.evaluate(() => document.querySelector('#print-root').childElementCount);

// Resolves true when the blob URL can still be loaded as an image.
const sourceAlive = (page, src) =>
  page.evaluate(
    (url) =>
      new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve(true);
        image.onerror = () => resolve(false);
        image.src = url;
      }),
    src,
  );

test('the preview shows fixed paper frames, zoom about the centre, and the empty box', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page } = app;
    assert.equal(await page.locator('#page-count').textContent(), '共 0 页');
    assert.equal(await page.locator('#empty-box').isVisible(), true);
    assert.equal(await page.locator('#page-list').getAttribute('class'), 'page-list hidden');

    await loadInvoices(app, plainInvoices(5), 3);
    const items = await page.evaluate(() =>
      Array.from(document.querySelectorAll('#page-list > .page-item'), (item) => ({
        label: item.querySelector('.page-label').textContent,
        paper: item.querySelector('.paper-shell > .a4-paper').className,
        orientation: item.querySelector('.a4-paper').getAttribute('data-orientation'),
        alt: item.querySelector('.paper-stage > img').alt,
        style: item.querySelector('.paper-stage > img').getAttribute('style'),
      })),
    );
    assert.deepEqual(
      items.map((item) => [item.label, item.paper, item.orientation, item.alt]),
      [
        ['第 1 页', 'a4-paper', 'portrait', '预览页-1'],
        ['第 2 页', 'a4-paper', 'portrait', '预览页-2'],
        ['第 3 页', 'a4-paper', 'portrait', '预览页-3'],
      ],
    );
    assert.equal(items[0].style, 'transform: scale(1); transform-origin: center center;');
    assert.equal(await page.locator('#empty-box').isVisible(), false);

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
    assert.match(await page.locator('.paper-stage > img').first().getAttribute('style'), /scale\(1\.5\)/);

    await chooseLayout(page, 'quad');
    await page.waitForFunction(() => document.querySelector('#page-count').textContent === '共 2 页');
    assert.equal(await page.locator('.a4-paper').first().getAttribute('class'), 'a4-paper landscape');
    assert.deepEqual(app.pageErrors, []);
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

test('printing lays out one A4 page per sheet with no blank pages, kept until the host prints', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(6), 3);
    const hold = deferred();
    host.answer('PrintPreviewWindow', likeHostPrint(page, hold.promise));
    await page.click('#print-button');
    await host.waitForCall('PrintPreviewWindow');

    const markup = await printMarkup(page);
    assert.equal(
      markup.rule,
      '@page{size:A4 portrait;margin:0;} body{margin:0;background:#fff;} #print-root{padding:0;background:#fff;}',
    );
    assert.equal(markup.bodyPrinting, true);
    assert.deepEqual(
      markup.blocks.map((block) => [block.orientation, block.outer.startsWith('page-break-after:always;')]),
      [['portrait', true], ['portrait', true], ['portrait', false]],
    );
    assert.match(markup.blocks[0].box, /^width:210mm;height:296mm;overflow:hidden;/);
    assert.match(markup.blocks[0].image, /^width:100%;max-width:none;display:block;/);
    assert.equal(await page.locator('#print-button').isDisabled(), true);

    hold.resolve();
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    // The user is still in the host's print dialog, well past the one-second clean-up time.
    await page.waitForTimeout(1500);
    assert.equal(await printRootCount(page), 3);

    // The host prints: Chromium's own print layout of the page, with its page rule.
    await withTempDir(async (dir) => {
      const file = join(dir, 'print.pdf');
      await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
      const { pages, sizes } = pdfPages(file);
      assert.equal(pages, 3);
      for (const size of sizes) assertA4(size, false);
      const images = pdfImageList(file).filter((image) => image.type === 'image');
      assert.deepEqual(images.map((image) => image.page), [1, 2, 3], 'each page carries its sheet');
    });

    await page.waitForFunction(() => document.querySelector('#print-root').childElementCount === 0);
    assert.equal(await page.evaluate(() => document.querySelector('#print-page-style').textContent), '');
    assert.equal(await page.evaluate(() => document.body.classList.contains('printing')), false);
    assert.deepEqual(app.pageErrors, []);
  }));

test('a cancelled print dialog leaves the markup until the next press in the page', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(2), 1);
    host.answer('PrintPreviewWindow', likeHostPrint(page));
    await page.click('#print-button');
    await host.waitForCall('PrintPreviewWindow');
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    await page.waitForTimeout(1500);
    assert.equal(await printRootCount(page), 1);
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => document.querySelector('#print-root').childElementCount === 0);
    assert.equal(await page.evaluate(() => document.body.classList.contains('printing')), false);
  }));

test('quad sheets print landscape; the zoom sets the printed share of the page width', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await chooseLayout(page, 'quad');
    await loadInvoices(app, plainInvoices(5), 2);
    for (let i = 0; i < 5; i += 1) await page.click('#zoom-in');
    let hold = deferred();
    host.answer('PrintPreviewWindow', likeHostPrint(page, hold.promise));
    await page.keyboard.press('Control+P');
    await host.waitForCall('PrintPreviewWindow');

    const markup = await printMarkup(page);
    assert.match(markup.rule, /^@page\{size:A4 landscape;margin:0;\}/);
    for (const block of markup.blocks) {
      assert.equal(block.orientation, 'landscape');
      assert.match(block.box, /^width:297mm;height:209mm;/);
      assert.match(block.image, /^width:150%;/);
    }
    await page.emulateMedia({ media: 'print' });
    const geometry = await page.evaluate(() => {
      const box = document.querySelector('#print-root > div > div').getBoundingClientRect();
      const image = document.querySelector('#print-root img').getBoundingClientRect();
      return { box: [box.x, box.y, box.width], image: [image.x, image.y, image.width] };
    });
    assert.ok(Math.abs(geometry.image[2] - 1.5 * geometry.box[2]) < 1, JSON.stringify(geometry));
    assert.ok(Math.abs(geometry.image[0] - (geometry.box[0] - 0.25 * geometry.box[2])) < 1, 'cut evenly left and right');
    assert.ok(Math.abs(geometry.image[1] - geometry.box[1]) < 1, 'from the top edge');

    await withTempDir(async (dir) => {
      const file = join(dir, 'print.pdf');
      await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
      const { pages, sizes } = pdfPages(file);
      assert.equal(pages, 2);
      for (const size of sizes) assertA4(size, true);
    });
    await page.emulateMedia({ media: null });
    hold.resolve();
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    await hostTakesCopy(page);
    await page.waitForFunction(() => document.querySelector('#print-root').childElementCount === 0);

    // Zoom 0.5 on one-per-sheet sheets: half the page width, centred, from the top.
    for (let i = 0; i < 10; i += 1) await page.click('#zoom-out');
    await chooseLayout(page, 'single');
    await page.waitForFunction(() => document.querySelector('#page-count').textContent === '共 5 页');
    hold = deferred();
    host.answer('PrintPreviewWindow', () => hold.promise);
    await page.click('#print-button');
    await host.waitForCall('PrintPreviewWindow', 2);
    await page.emulateMedia({ media: 'print' });
    const half = await page.evaluate(() => {
      const box = document.querySelector('#print-root > div > div').getBoundingClientRect();
      const image = document.querySelector('#print-root img').getBoundingClientRect();
      return { box: [box.x, box.y, box.width], image: [image.x, image.y, image.width] };
    });
    assert.ok(Math.abs(half.image[2] - 0.5 * half.box[2]) < 1, JSON.stringify(half));
    assert.ok(Math.abs(half.image[0] - (half.box[0] + 0.25 * half.box[2])) < 1);
    assert.ok(Math.abs(half.image[1] - half.box[1]) < 1);
    await page.emulateMedia({ media: null });
    hold.resolve();
  }));

test('busy flags: no print while downloading, no second print, a failing print is reported', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(2), 1);

    const save = deferred();
    host.answer('SaveGeneratedFile', () => save.promise);
    await page.click('#download-button');
    await host.waitForCall('SaveGeneratedFile', 1, PDF_WAIT);
    await page.keyboard.press('Control+P');
    save.resolve();
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
    assert.equal(host.callsOf('PrintPreviewWindow').length, 0);

    const hold = deferred();
    host.answer('PrintPreviewWindow', likeHostPrint(page, hold.promise));
    await page.keyboard.press('Control+P');
    await host.waitForCall('PrintPreviewWindow');
    await page.keyboard.press('Control+P');
    await page.keyboard.press('Control+E');
    hold.resolve();
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    assert.equal(host.callsOf('PrintPreviewWindow').length, 1);
    assert.equal(host.callsOf('SaveGeneratedFile').length, 1, 'no export while printing');

    // Let the clean-up of that print pass before the failing one.
    await hostTakesCopy(page);
    await page.waitForFunction(() => document.querySelector('#print-root').childElementCount === 0);
    host.answer('PrintPreviewWindow', () => {
      throw '打印服务不可用';
    });
    await page.click('#print-button');
    await page.waitForSelector('.global-notice.is-error');
    assert.equal(await page.locator('.global-notice.is-error').textContent(), '打印服务不可用');
    assert.equal(await page.locator('#print-button').isDisabled(), false);
    assert.equal(await page.evaluate(() => document.querySelector('#print-root').childElementCount), 1);
    await page.waitForFunction(() => document.querySelector('#print-root').childElementCount === 0);
    assert.equal(await page.evaluate(() => document.body.classList.contains('printing')), false);
  }));

test("an earlier print's clean-up leaves a later print's markup alone", { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(2), 1);
    host.answer('PrintPreviewWindow', likeHostPrint(page));
    await page.click('#print-button');
    await host.waitForCall('PrintPreviewWindow');
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    await hostTakesCopy(page);

    // A second print within the first one's clean-up second, held open past it.
    const hold = deferred();
    host.answer('PrintPreviewWindow', likeHostPrint(page, hold.promise));
    await page.keyboard.press('Control+P');
    await host.waitForCall('PrintPreviewWindow', 2);
    await page.waitForTimeout(1500);
    const markup = await printMarkup(page);
    assert.equal(markup.blocks.length, 1);
    assert.equal(markup.bodyPrinting, true);
    assert.match(markup.rule, /A4 portrait/);
    hold.resolve();
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    await hostTakesCopy(page);
    await page.waitForFunction(() => document.querySelector('#print-root').childElementCount === 0);
  }));

test('a rebuild finishing during a print keeps the printed images until the clean-up', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(4), 2);
    const hold = deferred();
    host.answer('PrintPreviewWindow', likeHostPrint(page, hold.promise));
    await page.click('#print-button');
    await host.waitForCall('PrintPreviewWindow');
    const printed = (await printMarkup(page)).blocks.map((block) => block.src);

    await chooseLayout(page, 'quad');
    await page.waitForFunction(() => document.querySelector('#page-count').textContent === '共 1 页');
    for (const src of printed) assert.equal(await sourceAlive(page, src), true, 'held during the print');

    hold.resolve();
    await page.waitForFunction(() => !document.querySelector('#print-button').disabled);
    await page.waitForTimeout(1200);
    for (const src of printed) assert.equal(await sourceAlive(page, src), true, 'held until the host has its copy');
    await hostTakesCopy(page);
    await page.waitForFunction(() => document.querySelector('#print-root').childElementCount === 0);
    for (const src of printed) assert.equal(await sourceAlive(page, src), false, 'released after the clean-up');
  }));
