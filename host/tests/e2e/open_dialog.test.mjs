// Picking invoices in the native dialog, as a user does: a click on the drop zone (or Ctrl+O)
// opens "选择发票文件"; a cancelled dialog adds nothing, picked files join the queue.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempDir } from './harness.mjs';
import { invoicePdf, payload } from './fixtures.mjs';
import { afterListing, rows, waitForBatch } from './page.mjs';

test('the open dialog picks invoices; cancelling adds nothing', { timeout: 180000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const first = join(tmp.path, 'first.pdf');
  const second = join(tmp.path, 'Second.PDF');
  writeFileSync(first, invoicePdf({ qr: payload({ number: '20000001', amount: '12.50', date: '20240201' }) }));
  writeFileSync(second, invoicePdf({ qr: payload({ number: '20000002', amount: '7.50', date: '20240202' }) }));

  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());

  let since = app.events.length;
  await app.answerDialog([]);
  const nothing = await afterListing(app, () => app.click('#upload-dropzone'));
  assert.deepEqual(JSON.parse(nothing.value).files, []);
  const cancelled = await app.waitEvent((e) => e.event === 'dialog', { since });
  assert.equal(cancelled.kind, 'open');
  assert.equal(cancelled.title, '选择发票文件');
  assert.deepEqual(cancelled.filters, [{ displayName: '发票文件', pattern: '*.pdf;*.xml;*.png;*.jpg;*.jpeg;*.ofd;*.zip' }]);
  assert.equal((await rows(app)).length, 0);
  assert.deepEqual(await app.notices(), []);

  since = app.events.length;
  await app.answerDialog([first, second]);
  await app.key('o', { ctrl: true });
  await app.waitEvent((e) => e.event === 'dialog', { since });
  await waitForBatch(app, 2);
  assert.deepEqual(
    (await rows(app)).map((row) => row.cells),
    [
      ['first.pdf', '普票', '000001', '2024-02-01', '12.50元', '正常'],
      ['Second.PDF', '普票', '000002', '2024-02-02', '7.50元', '正常'],
    ],
  );
  assert.equal((await app.close()).code, 0);
});
