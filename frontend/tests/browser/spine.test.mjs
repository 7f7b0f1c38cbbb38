import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, withApp } from './harness.mjs';
import { pagePng } from './fake-invoices.mjs';

const opts = { timeout: TEST_TIMEOUT };

// How much larger an element shows on screen than its own layout size.
function shownScale(locator) {
  return locator.evaluate((element) => element.getBoundingClientRect().width / element.offsetWidth);
}

function assertScale(actual, expected) {
  // Layout sizes are whole pixels: a pixel's share of the design frame's width.
  assert.ok(Math.abs(actual - expected) < 1 / 1440, `shown at ${actual}, not ${expected}`);
}

// Hidden as the user sees it: nothing of the element is drawn.
async function isHidden(page, selector) {
  return page.locator(selector).evaluate(
    (element) => element.getClientRects().length === 0 || getComputedStyle(element).visibility === 'hidden',
  );
}

test('zoom steps land on tenths, stop at 50% and 250%, fit returns to 100%', opts, () =>
  withApp({}, async ({ page }) => {
    const zoomText = () => page.locator('#zoom-text').textContent();
    const seenOut = [];
    for (let i = 0; i < 6; i += 1) {
      await page.click('#zoom-out');
      seenOut.push(await zoomText());
    }
    assert.deepEqual(seenOut, ['90%', '80%', '70%', '60%', '50%', '50%']);

    await page.click('#fit-toggle');
    assert.equal(await zoomText(), '100%');

    const seenIn = [];
    for (let i = 0; i < 17; i += 1) {
      await page.click('#zoom-in');
      seenIn.push(await zoomText());
    }
    assert.deepEqual(seenIn, [
      '110%', '120%', '130%', '140%', '150%', '160%', '170%', '180%', '190%', '200%',
      '210%', '220%', '230%', '240%', '250%', '250%', '250%',
    ]);
    await page.click('#fit-toggle');
    assert.equal(await zoomText(), '100%');
  }));

test('frame scaling against the 1440 × 994 design frame', opts, async () => {
  const cases = [
    // viewport, layout size, scale, on-screen size
    [{ width: 1200, height: 900 }, [1440, 1080], 1200 / 1440, [1200, 900]],
    [{ width: 1920, height: 1080 }, [1920, 1080], 1, [1920, 1080]],
    [{ width: 1440, height: 600 }, [1440 / (600 / 994), 994], 600 / 994, [1440, 600]],
  ];
  for (const [viewport, layout, scale, shown] of cases) {
    await withApp({ viewport }, async ({ page }) => {
      const frame = await page.locator('.app-frame').evaluate((element) => {
        const rect = element.getBoundingClientRect();
        return {
          width: element.offsetWidth,
          height: element.offsetHeight,
          scale: rect.width / element.offsetWidth,
          corner: [rect.left, rect.top],
          shown: [rect.width, rect.height],
        };
      });
      assert.ok(Math.abs(frame.width - layout[0]) <= 1, `layout width ${frame.width} for ${viewport.width}`);
      assert.ok(Math.abs(frame.height - layout[1]) <= 1, `layout height ${frame.height}`);
      assertScale(frame.scale, scale);
      assert.deepEqual(frame.corner, [0, 0], 'scaled about its top-left corner');
      assert.ok(Math.abs(frame.shown[0] - shown[0]) < 1 && Math.abs(frame.shown[1] - shown[1]) < 1);
      await page.click('#open-wish-btn');
      assertScale(await shownScale(page.locator('.wish-dialog')), scale);
    });
  }
});

test('window resizes are applied only after 16 ms of quiet', opts, () =>
  withApp({ clock: { time: 1_700_000_000_000 } }, async ({ page }) => {
    await page.clock.runFor(50);
    await page.clock.pauseAt(1_700_000_010_000);
    await page.setViewportSize({ width: 1200, height: 900 });
    await page.waitForFunction(() => window.innerWidth === 1200);
    const scale = () => shownScale(page.locator('.app-frame'));
    assertScale(await scale(), 1);
    await page.clock.runFor(10);
    await page.evaluate(() => window.dispatchEvent(new Event('resize')));
    await page.clock.runFor(10);
    assertScale(await scale(), 1);
    await page.clock.runFor(10);
    assertScale(await scale(), 1200 / 1440);
  }));

test('Ctrl/Cmd shortcuts: the page action runs outside text fields only, the default is always prevented', opts, () =>
  withApp({}, async ({ page, host }) => {
    await page.evaluate(() => {
      window.__prevented = [];
      window.addEventListener('keydown', (event) => {
        if (event.key.length === 1) window.__prevented.push(event.defaultPrevented);
      });
    });
    await page.click('.summary-bar', { force: true }).catch(() => {});
    await page.locator('body').press('Control+o');
    await host.waitForCall('OpenInvoiceFiles', 1);
    await page.locator('body').press('Meta+O');
    await host.waitForCall('OpenInvoiceFiles', 2);

    await page.click('#open-wish-btn');
    await page.focus('#wish-feature-input');
    for (const keys of ['Control+p', 'Control+o', 'Meta+p', 'Control+e']) {
      await page.keyboard.press(keys);
    }
    await page.focus('#wish-phone-input');
    await page.keyboard.press('Control+O');
    // The wish text area and phone input swallow the keys: still two dialog calls.
    await host.settle();
    assert.equal(host.callsOf('OpenInvoiceFiles').length, 2);
    assert.equal(host.callsOf('PrintPreviewWindow').length, 0);
    assert.deepEqual(await page.evaluate(() => window.__prevented), [true, true, true, true, true, true, true]);
    assert.equal(await page.locator('#wish-feature-input').inputValue(), '');
  }));

test('the drop zone opens the file dialog on click, Enter and Space', opts, () =>
  withApp({}, async ({ page, host }) => {
    await page.click('#upload-dropzone');
    await host.waitForCall('OpenInvoiceFiles', 1);
    await page.focus('#upload-dropzone');
    await page.keyboard.press('Enter');
    await host.waitForCall('OpenInvoiceFiles', 2);
    await page.keyboard.press(' ');
    await host.waitForCall('OpenInvoiceFiles', 3);
  }));

// Synthetic drag events: one carrying a file, one carrying a queue row's id.
async function drag(page, type, kind) {
  await page.evaluate(
    ([eventType, dataKind]) => {
      const data = new DataTransfer();
      if (dataKind === 'files') data.items.add(new File(['%PDF'], 'a.pdf', { type: 'application/pdf' }));
      else data.setData('text/plain', 'row-id');
      const target = document.querySelector('.upload-dropzone');
      target.dispatchEvent(new DragEvent(eventType, { dataTransfer: data, bubbles: true, cancelable: true }));
    },
    [type, kind],
  );
}

test('drop overlay follows the drag counter for files and ignores row drags', opts, () =>
  withApp({}, async ({ page, host }) => {
    const overlay = '#global-drop-overlay';
    await drag(page, 'dragenter', 'row');
    await drag(page, 'dragenter', 'row');
    assert.equal(await isHidden(page, overlay), true, 'a row drag never shows the overlay');
    await drag(page, 'dragleave', 'row');
    await drag(page, 'dragleave', 'row');
    await drag(page, 'dragleave', 'row');
    assert.equal(await isHidden(page, overlay), true);

    // In, into a child, out of the child, out, and back in.
    await drag(page, 'dragenter', 'files');
    assert.equal(await isHidden(page, overlay), false);
    await drag(page, 'dragenter', 'files');
    await drag(page, 'dragleave', 'files');
    assert.equal(await isHidden(page, overlay), false, 'still inside the window');
    await drag(page, 'dragleave', 'files');
    assert.equal(await isHidden(page, overlay), true);
    await drag(page, 'dragenter', 'files');
    assert.equal(await isHidden(page, overlay), false);

    await host.settle();
    const pinned = host.alwaysOnTop.filter((flag) => flag === true).length;
    assert.equal(pinned, 2, 'pinned once per real entry');
    assert.equal(host.alwaysOnTop.at(-1), true);
  }));

test('dragover accepts file drags only', opts, () =>
  withApp({}, async ({ page }) => {
    const prevented = await page.evaluate(() =>
      ['files', 'row'].map((kind) => {
        const data = new DataTransfer();
        if (kind === 'files') data.items.add(new File(['x'], 'a.png', { type: 'image/png' }));
        else data.setData('text/plain', 'row-id');
        const event = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
        document.body.dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    // A row drag over the body is accepted by the queue's own document handler only
    // while a row drag is going on; none is here.
    assert.deepEqual(prevented, [true, false]);
  }));

test('a native drop hides the overlay and unpins the window before any file is read', opts, () =>
  withApp({}, async ({ page, host }) => {
    let overlayHiddenAtRead = null;
    host.answer('ListDroppedFiles', async () => {
      overlayHiddenAtRead = await page.evaluate(() =>
        document.getElementById('global-drop-overlay').classList.contains('hidden'),
      );
      return { files: [], skipped: [] };
    });
    await drag(page, 'dragenter', 'files');
    await drag(page, 'dragenter', 'files');
    assert.equal(await isHidden(page, '#global-drop-overlay'), false);

    await host.drop(['/tmp/a.pdf', '/tmp/b.png']);
    assert.deepEqual(host.callsOf('ListDroppedFiles'), [[['/tmp/a.pdf', '/tmp/b.png']]]);
    assert.equal(overlayHiddenAtRead, true);
    const order = host.log
      .filter((entry) => entry.type === 'alwaysOnTop' || (entry.type === 'call' && entry.op === 'ListDroppedFiles'))
      .map((entry) => (entry.type === 'call' ? 'read' : `top:${entry.flag}`));
    assert.deepEqual(order, ['top:true', 'top:false', 'read']);

    // The counter was reset by the drop: one leave does not go negative, the next entry shows again.
    await drag(page, 'dragenter', 'files');
    assert.equal(await isHidden(page, '#global-drop-overlay'), false);
  }));

test('custom selects: disabled state, one list open at a time, picking an option', opts, () =>
  withApp({}, async ({ page }) => {
    const sortTrigger = page.locator('.custom-select-trigger--sort');
    const layoutTrigger = page.locator('.custom-select-trigger--layout');
    const lists = page.locator('body > .custom-select-options');
    assert.equal(await lists.count(), 2);
    assert.equal(await sortTrigger.locator('.trigger-value').textContent(), '仅按日期排序');
    assert.equal(await layoutTrigger.locator('.trigger-value').textContent(), 'A4纸２张发票');
    assert.equal(await page.locator('#sort-field').isVisible(), false);
    assert.equal(await page.locator('#unrecognized-placement').isVisible(), false);
    assert.equal(await page.locator('.custom-select').count(), 2, 'the placement select is not replaced');

    // Disabled: greyed and inert; the observer follows the attribute both ways.
    await page.evaluate(() => {
      document.getElementById('sort-field').disabled = true;
    });
    await page.waitForFunction(() =>
      document.querySelector('.custom-select-trigger--sort').classList.contains('is-disabled'),
    );
    await sortTrigger.click();
    assert.equal(await lists.nth(0).evaluate((l) => l.classList.contains('open')), false);
    await page.evaluate(() => {
      document.getElementById('sort-field').disabled = false;
    });
    await page.waitForFunction(
      () => !document.querySelector('.custom-select-trigger--sort').classList.contains('is-disabled'),
    );

    const openStates = () => lists.evaluateAll((all) => all.map((l) => l.classList.contains('open')));
    await sortTrigger.click();
    assert.deepEqual(await openStates(), [true, false]);
    const placed = await page.evaluate(() => {
      const list = document.querySelectorAll('body > .custom-select-options')[0].getBoundingClientRect();
      const rect = document.querySelector('.custom-select-trigger--sort').getBoundingClientRect();
      return {
        top: Math.round(list.top - rect.bottom),
        left: Math.round(list.left - rect.left),
        width: Math.round(list.width - rect.width),
      };
    });
    // Right under its trigger (the style sheet's 10 px apart), as wide.
    assert.deepEqual(placed, { top: 10, left: 0, width: 0 });

    await layoutTrigger.click();
    assert.deepEqual(await openStates(), [false, true]);
    await layoutTrigger.click();
    assert.deepEqual(await openStates(), [false, false], 'a second click closes its own list');

    await sortTrigger.click();
    await layoutTrigger.click();
    await page.mouse.click(700, 500);
    assert.deepEqual(await openStates(), [false, false], 'a click elsewhere closes every list');
    assert.equal(await lists.nth(0).isVisible(), false);

    // Picking an item drives the native select and its change wiring.
    await page.evaluate(() => {
      window.__changes = [];
      document.getElementById('layout-select').addEventListener('change', (e) => window.__changes.push(e.target.value));
    });
    await layoutTrigger.click();
    await lists.nth(1).locator('.custom-select-option[data-value="quad"]').click();
    assert.equal(await page.locator('#layout-select').inputValue(), 'quad');
    assert.equal(await layoutTrigger.locator('.trigger-value').textContent(), 'A4纸４张发票');
    assert.deepEqual(await openStates(), [false, false]);
    assert.deepEqual(
      await lists.nth(1).locator('.custom-select-option.selected').evaluateAll((all) => all.map((i) => i.dataset.value)),
      ['quad'],
    );
    // Picking the chosen option again still reports a change.
    await layoutTrigger.click();
    await lists.nth(1).locator('.custom-select-option[data-value="quad"]').click();
    assert.deepEqual(await page.evaluate(() => window.__changes), ['quad', 'quad']);
  }));

test('Escape closes the wish dialog only while it is shown', opts, () =>
  withApp(
    { hostOptions: { answers: { CheckAppUpdate: { hasUpdate: true, latestVersion: '26.7.0', downloadUrl: 'https://u/p' } } } },
    async ({ page }) => {
      await page.waitForFunction(() => !document.getElementById('update-modal').classList.contains('hidden'));
      await page.keyboard.press('Escape');
      assert.equal(await isHidden(page, '#update-modal'), false, 'the update dialog ignores Escape');
      await page.click('#update-later-btn');

      await page.click('#open-wish-btn');
      await page.fill('#wish-feature-input', '希望增加批量改名功能');
      await page.keyboard.press('Escape');
      assert.equal(await isHidden(page, '#wish-modal'), true);
      await page.click('#open-wish-btn');
      assert.equal(await page.locator('#wish-feature-input').inputValue(), '', 'closing cleared the form');
      await page.click('#wish-cancel-btn');
      await page.keyboard.press('Escape');
      assert.equal(await isHidden(page, '#wish-modal'), true);
    },
  ));

test('support card: toggle, clicks inside keep it, clicks elsewhere and × close it', opts, () =>
  withApp({}, async ({ page }) => {
    const card = '#service-card';
    assert.equal(await isHidden(page, card), true);
    await page.click('#service-entry-btn');
    assert.equal(await isHidden(page, card), false);
    await page.click('.service-title');
    assert.equal(await isHidden(page, card), false, 'a click inside keeps it');
    await page.click('#service-entry-btn span');
    assert.equal(await isHidden(page, card), true, 'a second click on the button closes it');
    await page.click('#service-entry-btn');
    await page.mouse.click(300, 600);
    assert.equal(await isHidden(page, card), true, 'a click elsewhere closes it');
    await page.click('#service-entry-btn');
    await page.click('#service-card-close-btn');
    assert.equal(await isHidden(page, card), true);
    await page.click('#service-entry-btn');
    assert.equal(await isHidden(page, card), false);
  }));

test('filter tabs set the queue filter by position', opts, () =>
  withApp({}, async ({ page }) => {
    const active = () =>
      page.locator('.invoice-tab').evaluateAll((tabs) => tabs.map((tab) => tab.classList.contains('active')));
    assert.deepEqual(await active(), [true, false, false, false]);
    await page.locator('.invoice-tab').nth(3).click();
    assert.deepEqual(await active(), [false, false, false, true]);
    await page.locator('.invoice-tab').nth(2).click();
    assert.deepEqual(await active(), [false, false, true, false]);
    await page.locator('.invoice-tab').nth(1).click();
    assert.deepEqual(await active(), [false, true, false, false]);
    await page.locator('.invoice-tab').nth(0).click();
    assert.deepEqual(await active(), [true, false, false, false]);
  }));

test('markup: texts, ids and aria attributes of the fixed page', opts, () =>
  withApp({}, async ({ page }) => {
    const facts = await page.evaluate(() => {
      const $ = (selector) => document.querySelector(selector);
      return {
        notice: [$('#global-notice-host').getAttribute('aria-live'), $('#global-notice-host').getAttribute('aria-atomic')],
        tabs: Array.from(document.querySelectorAll('.invoice-tab')).map((tab) => tab.textContent.trim()),
        sort: Array.from($('#sort-field').options).map((o) => [o.value, o.text]),
        layout: Array.from($('#layout-select').options).map((o) => [o.value, o.text]),
        heads: Array.from(document.querySelectorAll('.queue-table-head > *')).map((c) => c.textContent),
        dropzone: [$('#upload-dropzone').getAttribute('role'), $('#upload-dropzone').tabIndex, $('#upload-dropzone').getAttribute('aria-label')],
        zoom: [$('#zoom-out').getAttribute('aria-label'), $('#zoom-out').title, $('#zoom-in').getAttribute('aria-label'), $('#zoom-in').title],
        overlay: [$('#global-drop-overlay').getClientRects().length, getComputedStyle($('#global-drop-overlay')).pointerEvents],
        features: Array.from($('#queue-empty-template').content.querySelectorAll('.queue-empty-feature h4')).map((h) => h.textContent),
      };
    });
    assert.deepEqual(facts.notice, ['polite', 'false']);
    assert.deepEqual(facts.tabs, ['全部0', '重复0', '未识别0', '已处理0']);
    assert.deepEqual(facts.sort, [['date-only', '仅按日期排序'], ['type-date', '先类型再日期']]);
    assert.deepEqual(facts.layout, [
      ['dual', 'A4纸\uFF12张发票'],
      ['single', 'A4纸\uFF11张发票'],
      ['quad', 'A4纸\uFF14张发票'],
      ['six', 'A4纸\uFF16张发票'],
      ['eight', 'A4纸\uFF18张发票'],
      ['a5-single', 'A5纸\uFF11张发票'],
      ['custom', '自定义…'],
    ]);
    assert.deepEqual(facts.heads, ['发票名称', '发票类型', '发票号后6位', '开票日期', '金额', '状态', '操作']);
    assert.deepEqual(facts.dropzone, ['button', 0, '选择发票文件']);
    assert.deepEqual(facts.zoom, ['缩小', '缩小', '放大', '放大']);
    assert.deepEqual(facts.overlay, [0, 'none'], 'the drop overlay is not shown and lets clicks through');
    assert.deepEqual(facts.features, ['批量一键打印', '自动去重排序', '智能省纸50%', '无广告无弹窗']);
  }));

test('Ctrl+P prints the sheets, but not from the wish text area', opts, () =>
  withApp({}, async ({ page, host }) => {
    const scan = pagePng(400, 250, [{ x: 40, y: 40, width: 120, height: 60, rgb: [204, 0, 0] }]);
    host.serveInvoices([{ name: 'scan.png', pageImages: [scan] }]);
    await host.drop(['/tmp/scan.png']);
    await page.waitForFunction(() => document.getElementById('page-count').textContent === '共 1 页');

    await page.click('#open-wish-btn');
    await page.focus('#wish-feature-input');
    await page.keyboard.press('Control+p');
    await page.keyboard.press('Meta+p');
    await host.settle();
    assert.deepEqual(host.callsOf('PrintPreviewWindow'), []);

    await page.click('#wish-cancel-btn');
    await page.locator('body').press('Control+p');
    assert.deepEqual(await host.waitForCall('PrintPreviewWindow'), ['sheets-1']);
    assert.equal(host.callsOf('PrintPreviewWindow').length, 1);
  }));
