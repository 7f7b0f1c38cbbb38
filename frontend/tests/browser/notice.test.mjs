import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, withApp } from './harness.mjs';

const opts = { timeout: TEST_TIMEOUT };
const T0 = 1_750_000_000_000;

// A notice service of its own over the page's real notice host, on a paused fake clock.
async function openNotices(body) {
  return withApp({ clock: { time: T0 - 5000 } }, async ({ page }) => {
    await page.clock.pauseAt(T0);
    await page.evaluate(async () => {
      const { createNoticeService } = await import('/src/services/notice.js');
      window.__notice = createNoticeService({ elements: { noticeHost: document.getElementById('global-notice-host') } });
    });
    // What the user sees of each notice: its colours, its text, whether it is on its way out.
    const notices = () =>
      page.locator('#global-notice-host > *').evaluateAll((all) =>
        all.map((n) => {
          const style = getComputedStyle(n);
          return {
            look: `${style.color} on ${style.backgroundColor}`,
            text: n.textContent,
            children: n.children.length,
            leaving: n.classList.contains('is-leaving'),
          };
        }),
      );
    const call = (op, ...args) => page.evaluate(([o, a]) => window.__notice[o](...a), [op, args]);
    await body({ page, notices, call });
  });
}

test('blank messages show nothing', opts, () =>
  openNotices(async ({ notices, call }) => {
    await call('show', 'info', '   ');
    await call('error', '');
    await call('success', null);
    await call('warning');
    assert.deepEqual(await notices(), []);
    await call('info', '  已保存  ');
    assert.deepEqual(
      (await notices()).map(({ text, children }) => ({ text, children })),
      [{ text: '已保存', children: 0 }],
    );
  }));

test('messages are plain text and kinds are normalised', opts, () =>
  openNotices(async ({ notices, call }) => {
    const kinds = ['info', 'error', 'success', 'warning'];
    for (const kind of kinds) await call(kind, kind);
    const lookOf = Object.fromEntries((await notices()).map((n, i) => [kinds[i], n.look]));
    assert.equal(new Set(Object.values(lookOf)).size, 4, `each kind has its own colours: ${JSON.stringify(lookOf)}`);
    const cases = [
      ['danger', 'info'],
      [' error ', 'error'],
      ['success', 'success'],
      ['warning', 'warning'],
      ['ERROR', 'info'],
      [null, 'info'],
    ];
    for (const [kind] of cases) await call('show', kind, '<b>x</b> & <img src=y>');
    const shown = (await notices()).slice(kinds.length);
    assert.deepEqual(
      shown.map((n) => n.look),
      cases.map(([, kind]) => lookOf[kind]),
    );
    for (const notice of shown) {
      assert.equal(notice.text, '<b>x</b> & <img src=y>');
      assert.equal(notice.children, 0);
    }
  }));

test('two notices in one millisecond both show, stack and leave on their own timers', opts, () =>
  openNotices(async ({ page, notices, call }) => {
    await call('error', '第一条');
    await call('error', '第二条');
    let shown = await notices();
    assert.deepEqual(shown.map((n) => n.text), ['第一条', '第二条']);
    const [top, second] = await page.locator('#global-notice-host > *').evaluateAll((all) =>
      all.map((n) => n.getBoundingClientRect().top),
    );
    assert.ok(second > top, 'the newer notice stands below');

    await page.clock.runFor(1000);
    await call('info', '第三条');
    await page.clock.runFor(1599);
    assert.ok((await notices()).every((n) => !n.leaving));
    await page.clock.runFor(1);
    shown = await notices();
    assert.deepEqual(shown.map((n) => n.leaving), [true, true, false]);
    await page.clock.runFor(219);
    assert.equal((await notices()).length, 3, 'the leaving animation still runs');
    await page.clock.runFor(1);
    shown = await notices();
    assert.deepEqual(shown.map((n) => n.text), ['第三条']);
    await page.clock.runFor(1000 + 220);
    assert.deepEqual(await notices(), []);
  }));

test('durations: 0 and non-numbers keep the notice, a numeric text is milliseconds', opts, () =>
  openNotices(async ({ page, notices, call }) => {
    await call('info', '常驻', 0);
    await call('info', '五秒', '5000');
    await call('info', '负数', -1);
    await call('info', '乱写', 'soon');
    await page.clock.runFor(4999);
    assert.equal((await notices()).filter((n) => n.leaving).length, 0);
    await page.clock.runFor(1 + 220);
    assert.deepEqual((await notices()).map((n) => n.text), ['常驻', '负数', '乱写']);
    await page.clock.runFor(600_000);
    assert.deepEqual((await notices()).map((n) => n.text), ['常驻', '负数', '乱写']);
  }));

test('without a notice host nothing happens', opts, () =>
  withApp({}, async ({ page }) => {
    const result = await page.evaluate(async () => {
      const { createNoticeService } = await import('/src/services/notice.js');
      const service = createNoticeService({ elements: { noticeHost: null } });
      service.error('无处显示');
      return document.querySelectorAll('.global-notice').length;
    });
    assert.equal(result, 0);
  }));

// The wish dialog's failure notice shows over the open dialog; a mandatory update dialog
// stays on top of everything.
test('notices stack at the top right over the wish dialog and let clicks through', opts, () =>
  openNotices(async ({ page, call }) => {
    await page.click('#open-wish-btn');
    await call('error', '提交失败：网络错误');
    await call('info', '第二条');
    const facts = await page.evaluate(() => {
      const [first, second] = Array.from(document.querySelectorAll('#global-notice-host > *'));
      const a = first.getBoundingClientRect();
      const b = second.getBoundingClientRect();
      const hit = document.elementFromPoint((a.left + a.right) / 2, (a.top + a.bottom) / 2);
      const layer = (id) => Number(getComputedStyle(document.getElementById(id)).zIndex);
      return {
        nearTopRight: window.innerWidth - a.right < 40 && a.top < 40,
        stackedDown: b.top >= a.bottom && Math.abs(a.right - b.right) < 1,
        clickReaches: hit !== null && !hit.closest('#global-notice-host'),
        overWish: layer('global-notice-host') > layer('wish-modal'),
        underUpdate: layer('global-notice-host') < layer('update-modal'),
      };
    });
    assert.deepEqual(facts, { nearTopRight: true, stackedDown: true, clickReaches: true, overWish: true, underUpdate: true });
  }));
