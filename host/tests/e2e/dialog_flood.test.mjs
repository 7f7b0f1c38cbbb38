// A page that asks for dialogs in a loop: one dialog opens, every other request is answered at
// once with the reason, and the program's threads do not grow with the requests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempDir } from './harness.mjs';

const threadsOf = (pid) => readdirSync(`/proc/${pid}/task`).length;

test('one dialog at a time; a flood of dialog requests is refused, not stacked', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  // The road once, so that what it starts (the dialog, the bridge's workers) has started.
  let since = app.events.length;
  await app.evaluate(`(() => {
    window.__first = null;
    fpHost.App.OpenInvoiceFiles().then(() => { window.__first = 'ok'; }, (e) => { window.__first = String(e); });
    return true;
  })()`);
  await app.waitEvent((e) => e.event === 'dialog', { since });
  await app.answerDialog([]);
  await app.waitFor(`window.__first === 'ok'`, { what: 'the first dialog to be answered' });
  const threadsBefore = threadsOf(app.child.pid);

  since = app.events.length;
  await app.evaluate(`(() => {
    window.__flood = { settled: [] };
    for (let i = 0; i < 500; i += 1) {
      fpHost.App.OpenInvoiceFiles().then(
        () => window.__flood.settled.push('ok'),
        (error) => window.__flood.settled.push(String(error)));
    }
    return true;
  })()`);
  await app.waitFor(`window.__flood.settled.length === 499`, { what: 'every refusal' });
  const refusals = await app.evaluate(`[...new Set(window.__flood.settled)]`);
  const dialogs = app.events.slice(since).filter((e) => e.event === 'dialog');
  const threadsDuring = threadsOf(app.child.pid);

  await app.answerDialog([]);
  await app.waitFor(`window.__flood.settled.length === 500`, { what: 'the open dialog to be answered' });
  assert.equal(dialogs.length, 1, 'one dialog opened');
  // The dialog gate's text (after the operation's own prefix), or the full queue's when the
  // requests outran the workers.
  const gate = '已有对话框打开，请先关闭它';
  for (const text of refusals) assert.ok(text.endsWith(gate) || text === '操作过多，请稍后再试', text);
  assert.ok(refusals.some((text) => text.endsWith(gate)));
  // Measured once every refusal has arrived, against the same road run once: at most the
  // bridge's eight workers more, never a thread per request.
  assert.ok(threadsDuring - threadsBefore <= 8, `threads ${threadsBefore} → ${threadsDuring}`);
  assert.equal((await app.close()).code, 0);
});
