import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, withApp } from './harness.mjs';

const opts = { timeout: TEST_TIMEOUT };

// The page utilities that need a browser (Blob, FileReader), run in the page.
test('Base64 encoding of blobs and bytes', opts, () =>
  withApp({}, async ({ page }) => {
    const result = await page.evaluate(async () => {
      const u = await import('/src/utils.js');
      const all = new Uint8Array(256).map((_, i) => i);
      const round = Uint8Array.from(atob(await u.bytesToBase64(all, 'application/pdf')), (c) => c.charCodeAt(0));
      let failure = null;
      try {
        await u.blobToBase64('not a blob');
      } catch (error) {
        failure = [error instanceof Error, error.message];
      }
      return {
        hello: await u.blobToBase64(new Blob(['hello'], { type: 'text/plain' })),
        empty: await u.blobToBase64(new Blob([])),
        bytes: await u.bytesToBase64(new Uint8Array([0, 255, 16]), ''),
        roundTrip: round.length === 256 && round.every((v, i) => v === i),
        failure,
      };
    });
    assert.deepEqual(result, {
      hello: 'aGVsbG8=',
      empty: '',
      bytes: 'AP8Q',
      roundTrip: true,
      failure: [true, '文件内容编码失败'],
    });
  }));
