// Hostile files dropped on the real program, written by the engine's own generator of them
// (hostile_probe): each ends as a row that says what it is, and closing the window while the
// slowest of them is read ends the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { appPath, launchApp, tempDir } from './harness.mjs';

const probe = process.env.HOSTILE_PROBE || resolve(dirname(appPath()), '../engine/hostile_probe');

function written(dir, name, file) {
  const path = join(dir, file);
  execFileSync(probe, [name, 'write', path], { stdio: 'ignore' });
  return path;
}

const ROWS = `Array.from(document.querySelectorAll('#queue .queue-item'), (row) => ({
  name: row.querySelector('.file-name').textContent,
  status: row.querySelector('.status').textContent,
  error: row.querySelector('.error-line')?.textContent || '',
  seller: row.querySelector('.seller-line')?.textContent || '',
}))`;

test('every hostile file ends as a row that says what it is', { timeout: 300000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const files = [
    written(tmp.path, 'pages', 'pages.ofd'),
    written(tmp.path, 'stamps', 'stamps.ofd'),
    written(tmp.path, 'deep-zip', 'deep.zip'),
    written(tmp.path, 'inflating-zip', 'inflating.zip'),
    written(tmp.path, 'long-name', 'long.xml'),
  ];
  const app = await launchApp({ configHome: join(tmp.path, 'config'), tmpDir: tmp.path });
  t.after(() => app.kill());
  await app.drop(files);
  const rows = await app.waitFor(
    `(() => { const rows = ${ROWS};
       return rows.length === 40 && rows.every((row) => row.status !== '处理中') && rows; })()`,
    { timeout: 240000, what: 'every row done' },
  );
  const byName = new Map(rows.map((row) => [row.name, row]));
  // Read and drawn within their bounds: no code on them, nothing failed.
  for (const name of ['pages.ofd', 'stamps.ofd']) {
    assert.deepEqual(byName.get(name), { name, status: '未识别', error: '', seller: '' });
  }
  assert.deepEqual(byName.get('deep.zip/inner.zip/inner.zip/inner.zip'), {
    name: 'deep.zip/inner.zip/inner.zip/inner.zip',
    status: '未识别',
    error: '预览失败：压缩包嵌套过深: 第4层，最多读取3层',
    seller: '',
  });
  // The bundle's 36 PDFs of 5 MB of zeros each: every one read, none refused.
  const inflated = rows.filter((row) => row.name.startsWith('inflating.zip/'));
  assert.equal(inflated.length, 36);
  assert.ok(inflated.every((row) => row.status === '未识别' && row.error === ''), JSON.stringify(inflated[0]));
  // A seller name of 20 million characters reaches the page cut to 200 and marked.
  const xml = byName.get('long.xml');
  assert.equal(xml.status, '正常');
  assert.deepEqual([xml.seller.length, xml.seller.slice(-2)], [200, 'A…'], 'the seller as the page shows it');

  const { code, signal } = await app.close();
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderrTail.join('\n'));
});

test('closing the window while the slowest hostile file is read ends the program', { timeout: 120000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const file = written(tmp.path, 'paths', 'paths.ofd');
  const app = await launchApp({ configHome: join(tmp.path, 'config'), tmpDir: tmp.path });
  t.after(() => app.kill());
  await app.drop([file]);
  await app.waitFor(`document.getElementById('upload-sub').classList.contains('busy')`, { what: 'the reading to run', interval: 10 });
  const { code, signal } = await app.close({ timeout: 60000 });
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderrTail.join('\n'));
});
