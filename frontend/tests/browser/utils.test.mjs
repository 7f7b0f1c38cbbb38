import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEST_TIMEOUT, withApp } from './harness.mjs';

const opts = { timeout: TEST_TIMEOUT };

// The page utilities that need a browser (Blob, FileReader, images, canvas), run in the page.
test('Base64 encoding of blobs and bytes', opts, () =>
  withApp({}, async ({ page }) => {
    const result = await page.evaluate(async () => {
      const u = await import('/__src/utils.js');
      const all = new Uint8Array(256).map((_, i) => i);
      const round = u.base64ToBytes(await u.bytesToBase64(all, 'application/pdf'));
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

test('image helpers decode, encode and fail with their texts', opts, () =>
  withApp({}, async ({ page }) => {
    const result = await page.evaluate(async () => {
      const u = await import('/__src/utils.js');
      const failText = async (fn) => {
        try {
          await fn();
          return 'no failure';
        } catch (error) {
          return error.message;
        }
      };
      const created = [];
      const revoked = [];
      const realCreate = URL.createObjectURL;
      const realRevoke = URL.revokeObjectURL;
      URL.createObjectURL = (blob) => {
        const url = realCreate.call(URL, blob);
        created.push(url);
        return url;
      };
      URL.revokeObjectURL = (url) => {
        revoked.push(url);
        realRevoke.call(URL, url);
      };

      const canvas = document.createElement('canvas');
      canvas.width = 30;
      canvas.height = 20;
      canvas.getContext('2d').fillRect(0, 0, 30, 20);
      const pngUrl = await u.canvasToPngUrl(canvas);
      const pngBlob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));

      const decoded = await u.decodeImageBlob(pngBlob);
      const decodeRevoked = revoked.includes(created.at(-1));
      const badDecode = await failText(() => u.decodeImageBlob(new Blob(['not an image'], { type: 'image/png' })));
      const badRevoked = revoked.includes(created.at(-1));

      const loaded = await u.loadImage(pngUrl);
      const badLoad = await failText(() => u.loadImage(`${location.origin}/missing.png`));
      const dataUrl = await u.imageToPngDataUrl(pngUrl);
      const zero = document.createElement('canvas');
      zero.width = 0;
      zero.height = 0;
      const emptyCanvas = await failText(() => u.canvasToPngUrl(zero));

      const realGetContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = () => null;
      const noContext = await failText(() => u.imageToPngDataUrl(pngUrl));
      HTMLCanvasElement.prototype.getContext = realGetContext;
      URL.createObjectURL = realCreate;
      URL.revokeObjectURL = realRevoke;

      let frame = false;
      await u.nextAnimationFrame().then(() => {
        frame = true;
      });
      return {
        pngUrl: pngUrl.startsWith('blob:'),
        decoded: [decoded.naturalWidth, decoded.naturalHeight],
        decodeRevoked,
        badDecode,
        badRevoked,
        loaded: [loaded.naturalWidth, loaded.crossOrigin],
        badLoad,
        dataUrl: dataUrl.startsWith('data:image/png;base64,'),
        emptyCanvas,
        noContext,
        frame,
      };
    });
    assert.deepEqual(result, {
      pngUrl: true,
      decoded: [30, 20],
      decodeRevoked: true,
      badDecode: '图片解码失败',
      badRevoked: true,
      loaded: [30, 'anonymous'],
      badLoad: '加载预览图片失败',
      dataUrl: true,
      emptyCanvas: '画布导出失败',
      noContext: '无法创建导出画布',
      frame: true,
    });
  }));
