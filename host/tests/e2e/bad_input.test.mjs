// A tour of bad input in the real program: each drop ends in its message or in a silent skip,
// the program keeps answering and nothing already in the queue is lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempDir } from './harness.mjs';
import { invoicePdf, payload, writeHugePng } from './fixtures.mjs';
import { afterListing, rows, waitForBatch, waitForPreview, SUMMARY } from './page.mjs';

test('bad input ends in its message or a silent skip, and the queue survives', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const dir = (name) => {
    const path = join(tmp.path, name);
    mkdirSync(path, { recursive: true });
    return path;
  };
  const good = dir('good');
  writeFileSync(join(good, 'one.pdf'), invoicePdf({ qr: payload({ number: '10000001', amount: '10.00', date: '20240102' }) }));
  writeFileSync(join(good, 'two.pdf'), invoicePdf({ qr: payload({ number: '10000002', amount: '20.00', date: '20240103' }) }));

  const app = await launchApp({ configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());
  await app.drop([good]);
  await waitForBatch(app, 2);
  await waitForPreview(app, 1);
  const before = (await rows(app)).map((r) => r.cells);

  const errorNotices = async () => (await app.notices()).filter((n) => n.cls.includes('is-error')).map((n) => n.text);
  // The program still answers a click, and the first two entries are still there unchanged.
  const stillServing = async (count) => {
    await app.click('.invoice-tab:nth-child(3)');
    await app.click('.invoice-tab:nth-child(1)');
    assert.equal(await app.evaluate(`document.querySelector('.invoice-tab.active') === document.querySelector('.invoice-tab')`), true);
    const now = await rows(app);
    assert.equal(now.length, count);
    assert.deepEqual(now.slice(0, 2).map((r) => r.cells), before);
  };
  // A drop that the program skips silently: after it has been handled nothing changed.
  const silent = async (paths) => {
    const calls = app.consoleLines().length;
    const listing = await afterListing(app, () => app.drop(paths));
    assert.equal(listing.ok, true);
    assert.deepEqual(await errorNotices(), []);
    assert.deepEqual(app.consoleLines().slice(calls).filter((l) => /失败|Error/.test(l)), []);
    await stillServing(2);
  };

  // An empty folder, a folder of text files, a zero-byte PNG.
  await silent([dir('empty')]);
  const texts = dir('texts');
  writeFileSync(join(texts, 'a.txt'), 'a');
  writeFileSync(join(texts, 'b.TXT'), 'b');
  await silent([texts]);
  const zero = dir('zero');
  writeFileSync(join(zero, 'empty.png'), Buffer.alloc(0));
  await silent([join(zero, 'empty.png')]);

  // A folder file that cannot be opened (a link whose file has been removed) is left out, and
  // the user is told which one: an invoice must not go missing from a print run unnoticed.
  const gone = dir('gone');
  symlinkSync(join(gone, 'removed-before-reading.pdf'), join(gone, 'vanished.pdf'));
  writeFileSync(join(gone, 'kept.pdf'), invoicePdf({ qr: payload({ number: '10000003', amount: '30.00', date: '20240104' }) }));
  await app.drop([gone]);
  await waitForBatch(app, 3);
  const warnings = (await app.notices()).filter((n) => n.cls.includes('is-warning')).map((n) => n.text);
  assert.deepEqual(warnings, ['以下文件无法读取，已跳过：vanished.pdf']);
  assert.equal((await rows(app))[2].cells[0], 'kept.pdf');
  await app.click(`#queue .queue-item[data-file-id="${(await rows(app))[2].id}"] .remove-btn`);
  await stillServing(2);

  // A path that does not exist: the whole drop fails with the host's message; nothing is added.
  const missing = join(tmp.path, 'nowhere', 'missing.pdf');
  await app.drop([missing, join(good, 'one.pdf')]);
  await app.waitFor(`window.__e2e.notices.some((n) => n.cls.includes('is-error'))`, { what: 'an error notice' });
  const [message] = await errorNotices();
  assert.match(message, /^读取文件信息失败: .+/);
  assert.ok(message.includes('missing.pdf'), message);
  await stillServing(2);

  // A corrupt PDF: listed, marked as failed with the rasteriser's message, not recognised.
  const corrupt = dir('corrupt');
  writeFileSync(join(corrupt, 'broken.pdf'), Buffer.from('%PDF-1.7\nthis is not a pdf at all\n%%EOF\n'));
  await app.drop([join(corrupt, 'broken.pdf')]);
  await waitForBatch(app, 3);
  const broken = (await rows(app))[2];
  assert.deepEqual(broken.cells.slice(1), ['--', '--', '--', '--', '未识别']);
  assert.match(broken.error, /^预览失败：.+/);
  assert.ok(app.consoleLines().some((l) => l.includes('[预览生成失败] broken.pdf')));
  await stillServing(3);

  // A huge image (12000 × 8000): scaled to 7000 pixels on its longer edge, read, and its QR
  // code still recognised.
  const huge = join(dir('huge'), 'huge-scan.png');
  writeHugePng(huge, { width: 12000, height: 8000, qr: payload({ number: '77777777', amount: '7.00', date: '20240107' }) });
  await app.drop([huge]);
  await waitForBatch(app, 4, { timeout: 180000 });
  assert.deepEqual((await rows(app))[3].cells, ['huge-scan.png', '普票', '777777', '2024-01-07', '7.00元', '正常']);
  await stillServing(4);
  assert.deepEqual(await errorNotices(), [message]);
  const summary = await app.evaluate(SUMMARY);
  assert.deepEqual([summary.recognized, summary.unrecognized], [['3', '37.00元'], '1']);
  // The failed entry has no page: three page images make two sheets.
  await waitForPreview(app, 2);
  assert.equal((await app.close()).code, 0);
});
