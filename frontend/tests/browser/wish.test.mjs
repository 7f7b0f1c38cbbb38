import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, deferred, withApp } from './harness.mjs';

const opts = { timeout: TEST_TIMEOUT };
const NINE = '希望增加发票查验功';
const TEN = '希望增加发票查验功能';

const noticeTexts = (page) =>
  page.locator('#global-notice-host > .global-notice').evaluateAll((all) => all.map((n) => [n.className, n.textContent]));
const isHidden = (page, selector) => page.locator(selector).evaluate((e) => e.classList.contains('hidden'));
async function fillWish(page, wish, phone = '') {
  await page.click('#open-wish-btn');
  await page.fill('#wish-feature-input', wish);
  await page.fill('#wish-phone-input', phone);
}

test('a wish under ten UTF-16 units does nothing; ten are sent trimmed, then the form closes', opts, () =>
  withApp({}, async ({ page, host }) => {
    await fillWish(page, `  ${NINE}\u3000\u00a0\n`, '13800000000');
    await page.click('#wish-submit-btn');
    await host.settle();
    assert.deepEqual(host.callsOf('SubmitWish'), []);
    assert.deepEqual(await noticeTexts(page), []);
    assert.equal(await page.locator('#wish-feature-input').inputValue(), `  ${NINE}\u3000\u00a0\n`);
    assert.equal(await isHidden(page, '#wish-modal'), false);

    await page.fill('#wish-feature-input', `\u3000 ${TEN} \n`);
    await page.fill('#wish-phone-input', '   ');
    await page.click('#wish-submit-btn');
    await host.waitForCall('SubmitWish');
    await page.waitForFunction(() => document.getElementById('wish-modal').classList.contains('hidden'));
    assert.deepEqual(host.callsOf('SubmitWish'), [[TEN, '']]);
    assert.deepEqual(await noticeTexts(page), [['global-notice is-success', '感谢你的反馈，功能心愿已提交！']]);

    await page.click('#open-wish-btn');
    assert.equal(await page.locator('#wish-feature-input').inputValue(), '');
    assert.equal(await page.locator('#wish-phone-input').inputValue(), '');
  }));

test('five emoji pass the page check; the host refusal is shown and the texts stay', opts, () =>
  withApp({}, async ({ page, host }) => {
    host.answer('SubmitWish', () => {
      throw '期望功能至少需要10个字';
    });
    await fillWish(page, '😀😀😀😀😀', ' 138000000 ');
    await page.click('#wish-submit-btn');
    await page.waitForSelector('.global-notice.is-error');
    assert.deepEqual(host.callsOf('SubmitWish'), [['😀😀😀😀😀', '138000000']]);
    assert.deepEqual(await noticeTexts(page), [['global-notice is-error', '提交失败：期望功能至少需要10个字']]);
    assert.equal(await isHidden(page, '#wish-modal'), false);
    assert.equal(await page.locator('#wish-feature-input').inputValue(), '😀😀😀😀😀');
    assert.equal(await page.locator('#wish-phone-input').inputValue(), ' 138000000 ');
    assert.equal(await page.locator('#wish-submit-btn').isEnabled(), true);

    // The user may press again; this time it goes through.
    host.answer('SubmitWish', () => undefined);
    await page.click('#wish-submit-btn');
    await page.waitForFunction(() => document.getElementById('wish-modal').classList.contains('hidden'));
    assert.equal(host.callsOf('SubmitWish').length, 2);
  }));

test('a double click sends once and the button is disabled while sending', opts, () =>
  withApp({}, async ({ page, host }) => {
    const pending = deferred();
    host.answer('SubmitWish', () => pending.promise);
    await fillWish(page, TEN);
    await page.dblclick('#wish-submit-btn');
    await host.waitForCall('SubmitWish');
    await page.evaluate(() => document.getElementById('wish-submit-btn').click());
    await host.settle();
    assert.equal(host.callsOf('SubmitWish').length, 1);
    assert.equal(await page.locator('#wish-submit-btn').isDisabled(), true);
    pending.resolve();
    await page.waitForFunction(() => document.getElementById('wish-modal').classList.contains('hidden'));
    assert.equal(await page.locator('#wish-submit-btn').isDisabled(), false);
  }));

test('a late answer leaves a reopened form alone; one submission at a time', opts, async () => {
  const AGAIN = '又想到一个新的功能需求';
  // How the first submission ends, and what the user sees of it.
  const endings = [
    ['success', (pending) => pending.resolve(), ['global-notice is-success', '感谢你的反馈，功能心愿已提交！']],
    ['failure', (pending) => pending.reject('服务暂时不可用'), ['global-notice is-error', '提交失败：服务暂时不可用']],
  ];
  for (const [name, end, notice] of endings) {
    await withApp({}, async ({ page, host }) => {
      const pending = deferred();
      host.answer('SubmitWish', () => pending.promise);
      await fillWish(page, TEN, '13800000000');
      await page.click('#wish-submit-btn');
      await host.waitForCall('SubmitWish');
      await page.click('#wish-close-btn');
      await page.click('#open-wish-btn');
      await page.fill('#wish-feature-input', AGAIN);
      await page.fill('#wish-phone-input', '139');

      // The first one is still out: the reopened form cannot send a second beside it.
      assert.equal(await page.locator('#wish-submit-btn').isDisabled(), true, name);
      await page.evaluate(() => document.getElementById('wish-submit-btn').click());
      await host.settle();
      assert.equal(host.callsOf('SubmitWish').length, 1, name);

      end(pending);
      await page.waitForSelector('.global-notice');
      assert.deepEqual(await noticeTexts(page), [notice], name);
      assert.equal(await isHidden(page, '#wish-modal'), false, name);
      assert.equal(await page.locator('#wish-feature-input').inputValue(), AGAIN, name);
      assert.equal(await page.locator('#wish-phone-input').inputValue(), '139', name);
      assert.equal(await page.locator('#wish-submit-btn').isEnabled(), true, name);

      // And the new text can be sent now.
      host.answer('SubmitWish', () => undefined);
      await page.click('#wish-submit-btn');
      await page.waitForFunction(() => document.getElementById('wish-modal').classList.contains('hidden'));
      assert.deepEqual(host.callsOf('SubmitWish'), [[TEN, '13800000000'], [AGAIN, '139']], name);
    });
  }
});

test('a send that ends after the form was closed only tells the user', opts, () =>
  withApp({}, async ({ page, host }) => {
    const pending = deferred();
    host.answer('SubmitWish', () => pending.promise);
    await fillWish(page, TEN);
    await page.click('#wish-submit-btn');
    await host.waitForCall('SubmitWish');
    await page.keyboard.press('Escape');
    assert.equal(await isHidden(page, '#wish-modal'), true);
    pending.resolve();
    await page.waitForSelector('.global-notice');
    assert.deepEqual(await noticeTexts(page), [['global-notice is-success', '感谢你的反馈，功能心愿已提交！']]);
    assert.equal(await isHidden(page, '#wish-modal'), true);
    await page.click('#open-wish-btn');
    assert.equal(await page.locator('#wish-feature-input').inputValue(), '');
    assert.equal(await page.locator('#wish-submit-btn').isEnabled(), true);
  }));

test('closing: ×, 取消 and the backdrop close and clear; a click in the box does not', opts, () =>
  withApp({}, async ({ page }) => {
    for (const close of ['#wish-close-btn', '#wish-cancel-btn', 'backdrop']) {
      await fillWish(page, TEN, '123');
      await page.click('.wish-subtitle');
      await page.click('#wish-phone-input');
      assert.equal(await isHidden(page, '#wish-modal'), false);
      if (close === 'backdrop') await page.mouse.click(8, 8);
      else await page.click(close);
      assert.equal(await isHidden(page, '#wish-modal'), true, `${close} closes`);
      await page.click('#open-wish-btn');
      assert.equal(await page.locator('#wish-feature-input').inputValue(), '');
      assert.equal(await page.locator('#wish-phone-input').inputValue(), '');
      await page.click('#wish-cancel-btn');
    }
  }));

test('the phone field takes at most 11 characters', opts, () =>
  withApp({}, async ({ page }) => {
    await page.click('#open-wish-btn');
    await page.click('#wish-phone-input');
    await page.keyboard.type('138000000001234');
    assert.equal(await page.locator('#wish-phone-input').inputValue(), '13800000000');
  }));
