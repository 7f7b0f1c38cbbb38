// Printing from the real program: the window keeps answering while the sheets are painted, the
// upload line counts them, the button cannot start a second job and the printout is whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempDir } from './harness.mjs';
import { invoicePdf, payload } from './fixtures.mjs';
import { pdfPages, waitForBatch, waitForPreview } from './page.mjs';

test('the upload line counts the sheets as they print and a second print starts nothing', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const dir = join(tmp.path, 'invoices');
  mkdirSync(dir);
  const count = 60;
  for (let i = 0; i < count; i += 1) {
    const number = String(40000000 + i);
    writeFileSync(join(dir, `${number}.pdf`), invoicePdf({ qr: payload({ number, amount: '8.00', date: '20240401' }) }));
  }
  const printed = join(tmp.path, 'printed.pdf');
  const app = await launchApp({ args: ['--print-pdf', printed], configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  await app.drop([dir]);
  await waitForBatch(app, count);
  await waitForPreview(app, count / 2);

  // Every count the upload line shows while printing, seen as the line changes; the moment it
  // first shows one the page is printing, and is asked to print again then, by the button and
  // by the shortcut.
  await app.evaluate(`(() => {
    const sub = document.getElementById('upload-sub');
    window.__print = { counts: [] };
    new MutationObserver(() => {
      const m = /^正在打印 (\\d+)\\/(\\d+)$/.exec(sub.textContent);
      if (!m || !sub.classList.contains('busy')) return;
      if (window.__print.counts.length === 0) {
        document.getElementById('print-button').click();
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', ctrlKey: true }));
      }
      window.__print.counts.push([Number(m[1]), Number(m[2])]);
    }).observe(sub, { childList: true, characterData: true, subtree: true, attributes: true });
    return true;
  })()`);
  const since = app.events.length;
  await app.click('#print-button');
  // The window answers while the sheets are painted.
  await app.command('ping');
  const done = await app.waitEvent((e) => e.event === 'printed', { since, timeout: 240000 });
  assert.equal(done.ok, true);
  await app.waitFor(`document.getElementById('upload-sub').textContent === '已上传${count}/${count}个文件'`);
  assert.equal(app.events.slice(since).filter((e) => e.event === 'print-requested').length, 1, 'one print job');
  const counts = await app.evaluate('window.__print.counts');
  assert.ok(counts.length > 0, 'the print was counted on the upload line');
  for (const [done, total] of counts) assert.ok(total === count / 2 && done >= 0 && done <= total, JSON.stringify(counts));
  for (let i = 1; i < counts.length; i += 1) assert.ok(counts[i][0] >= counts[i - 1][0], JSON.stringify(counts));
  assert.equal(pdfPages(printed).length, count / 2);
  assert.deepEqual(await app.notices(), []);
  assert.equal((await app.close()).code, 0);
});
