import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deferred, withApp } from './harness.mjs';
import {
  chooseLayout,
  loadInvoices,
  pdfImageList,
  pdfPages,
  plainInvoices,
  renderPageGray,
  withTempDir,
  writeBase64,
  OUTPUT_TEST_TIMEOUT,
  PDF_WAIT,
} from './output-fixtures.mjs';

const A4_PT = [595.28, 841.89];

function assertPageSizes(sizes, landscape) {
  const [w, h] = landscape ? [A4_PT[1], A4_PT[0]] : A4_PT;
  for (const size of sizes) {
    assert.ok(Math.abs(size[0] - w) < 0.05 && Math.abs(size[1] - h) < 0.05, `page size ${size}`);
  }
}

const utcDay = () => new Date().toISOString().slice(0, 10);

// Mean grey level of a rectangle given in fractions of the rendered page.
function meanGray(render, [fx, fy, fw, fh]) {
  let sum = 0;
  let count = 0;
  for (let y = Math.floor(fy * render.height); y < Math.floor((fy + fh) * render.height); y += 1) {
    for (let x = Math.floor(fx * render.width); x < Math.floor((fx + fw) * render.width); x += 1) {
      sum += render.at(x, y);
      count += 1;
    }
  }
  return sum / count;
}

async function downloadedPdf(app, dir) {
  const { page, host } = app;
  const before = host.callsOf('SaveGeneratedFile').length;
  const dayBefore = utcDay();
  await page.click('#download-button');
  const [base64, name, kind] = await host.waitForCall('SaveGeneratedFile', before + 1, PDF_WAIT);
  assert.equal(kind, 'pdf');
  assert.ok([dayBefore, utcDay()].map((day) => `Merivon-${day}.pdf`).includes(name), name);
  await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
  return writeBase64(dir, `merged-${before}.pdf`, base64);
}

test('five pages in quad give two A4 landscape pages, each one full-page sheet image', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, (app) =>
    withTempDir(async (dir) => {
      await chooseLayout(app.page, 'quad');
      await loadInvoices(app, plainInvoices(5), 2);
      const file = await downloadedPdf(app, dir);
      const { pages, sizes } = pdfPages(file);
      assert.equal(pages, 2);
      assertPageSizes(sizes, true);
      const images = pdfImageList(file).filter((image) => image.type === 'image');
      assert.deepEqual(
        images.map((image) => [image.page, image.width, image.height]),
        [[1, 4961, 3508], [2, 4961, 3508]],
      );
      // The second sheet holds one invoice, in its top-left cell.
      const second = renderPageGray(file, 2);
      assert.ok(meanGray(second, [0.05, 0.05, 0.4, 0.4]) < 240, 'top-left cell drawn');
      assert.ok(meanGray(second, [0.55, 0.55, 0.4, 0.4]) > 250, 'bottom-right cell white');
      assert.deepEqual(app.pageErrors, []);
    }),
  ));

test('four pages in dual give two A4 portrait pages', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, (app) =>
    withTempDir(async (dir) => {
      await loadInvoices(app, plainInvoices(4), 2);
      const file = await downloadedPdf(app, dir);
      const { pages, sizes } = pdfPages(file);
      assert.equal(pages, 2);
      assertPageSizes(sizes, false);
      const images = pdfImageList(file).filter((image) => image.type === 'image');
      assert.deepEqual(images.map((image) => [image.page, image.width, image.height]), [[1, 3508, 4961], [2, 3508, 4961]]);
    }),
  ));

test('one-per-sheet images of any proportions keep them on their A4 portrait page', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, (app) =>
    withTempDir(async (dir) => {
      await chooseLayout(app.page, 'single');
      const wide = plainInvoices(1, { width: 1200, height: 600 });
      const tall = plainInvoices(1, { width: 400, height: 1600 });
      tall[0].name = 'tall.png';
      await loadInvoices(app, [...wide, ...tall], 2);
      const file = await downloadedPdf(app, dir);
      const { pages, sizes } = pdfPages(file);
      assert.equal(pages, 2);
      assertPageSizes(sizes, false);
      const images = pdfImageList(file).filter((image) => image.type === 'image');
      assert.deepEqual(images.map((image) => [image.width, image.height]), [[1200, 600], [400, 1600]]);

      // Wide: full width from the top (105 mm of 297), white below. The band sits at
      // 50–90 % across and 10–90 % down the image.
      const first = renderPageGray(file, 1, 40);
      const band = 105 / 297;
      assert.ok(meanGray(first, [0.55, band * 0.2, 0.3, band * 0.6]) < 200, 'band drawn undistorted');
      assert.ok(meanGray(first, [0, band + 0.03, 1, 1 - band - 0.03]) > 254, 'white below the image');
      // Tall: full height, centred across (52.5 mm of 210 wide), white at both sides.
      const second = renderPageGray(file, 2, 40);
      const left = (1 - 52.5 / 210) / 2;
      assert.ok(meanGray(second, [0, 0, left - 0.03, 1]) > 254, 'white on the left');
      assert.ok(meanGray(second, [1 - left + 0.03, 0, left - 0.03, 1]) > 254, 'white on the right');
      assert.ok(meanGray(second, [left + 0.55 * (1 - 2 * left), 0.2, 0.3 * (1 - 2 * left), 0.6]) < 200, 'band drawn');
    }),
  ));

test('a cancelled save ends quietly, a failed one is reported, a second click is ignored', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(1), 1);

    const save = deferred();
    host.answer('SaveGeneratedFile', () => save.promise);
    await page.click('#download-button');
    await host.waitForCall('SaveGeneratedFile', 1, PDF_WAIT);
    assert.equal(await page.locator('#download-button').isDisabled(), true);
    await page.locator('#download-button').dispatchEvent('click');
    save.resolve(); // the host answers a cancelled dialog like a save
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
    assert.equal(host.callsOf('SaveGeneratedFile').length, 1);
    assert.equal(await page.locator('.global-notice').count(), 0);

    host.answer('SaveGeneratedFile', () => {
      throw '磁盘已满';
    });
    await page.click('#download-button');
    await page.waitForSelector('.global-notice.is-error');
    assert.equal(await page.locator('.global-notice.is-error').textContent(), '磁盘已满');
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
  }));
