// Real sample invoices (read from the shared fixtures folder at test time, never copied):
// every page rasterised at three times its size, every QR code a standard decoder reads in
// the top-left area recognised with the right fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModulePage } from './module-page.mjs';
import { readManifest, sampleRecord, samplesPresent } from './invoice-fixtures.mjs';
import { parseInvoiceQr } from '../../src/services/recognition.js';

const skip = samplesPresent() ? false : 'sample invoices are not present';

function parsedOrNull(text) {
  try {
    return parseInvoiceQr(text);
  } catch {
    return null;
  }
}

// Pixel size of a page image for a page of w × h points turned by `rotate` degrees.
function pageImageSize(size, rotate) {
  const [w, h] = size.split('x').map(Number);
  const turned = Number(rotate) % 180 === 90;
  return turned ? [Math.floor(h * 3), Math.floor(w * 3)] : [Math.floor(w * 3), Math.floor(h * 3)];
}

test('real sample invoices are rasterised and recognised', { skip, timeout: 600_000 }, async () => {
  const manifest = readManifest();
  const app = await openModulePage();
  try {
    const results = await app.page.evaluate(async (records) => {
      const s = await import('/tests/browser/module-support.js');
      const ctx = s.makeContext({ records });
      await ctx.services.files.openNativeFileDialog();
      const out = [];
      for (const entry of ctx.state.files) {
        const sizes = [];
        for (const p of entry.pages) sizes.push(await s.imageSize(p.src));
        out.push({ ...s.entrySummary(entry), sizes, pages: undefined });
      }
      return { out, notices: ctx.calls.notices };
    }, manifest.map((row) => sampleRecord(row.file)));

    assert.deepEqual(results.notices, []);
    assert.equal(results.out.length, manifest.length);
    let recognised = 0;
    manifest.forEach((row, index) => {
      const got = results.out[index];
      const label = row.file;
      assert.equal(got.name, row.file, label);
      if (row.file === 'corrupt_garbage.pdf') {
        assert.deepEqual([got.previewStatus, got.recognitionError], ['failed', '缺少可识别的页面图像'], label);
        return;
      }
      assert.equal(got.previewStatus, 'ready', label);
      if (row.kind === 'pdf') {
        assert.equal(got.sizes.length, Number(row.pages), label);
        assert.deepEqual(got.sizes[0], pageImageSize(row.page1_size_pt, row.page1_rotate), label);
      }
      const payload = row.qr_payload_page1;
      const expected = payload && payload !== 'NONE' ? parsedOrNull(payload) : null;
      if (expected && row.qr_in_top_left_42pct === 'yes') {
        recognised += 1;
        assert.equal(got.recognitionStatus, 'ready', label);
        assert.equal(got.qrRawText, payload, label);
        const fields = ['invoiceType', 'invoiceCode', 'invoiceNumber', 'invoiceAmount', 'invoiceDate', 'invoiceCheckCode'];
        for (const field of fields) assert.equal(got[field], expected[field], `${label} ${field}`);
      } else if (payload && payload !== 'NONE' && row.qr_in_top_left_42pct === 'yes') {
        // a code that is no invoice payload (a verification link)
        assert.deepEqual([got.recognitionStatus, got.recognitionError], ['unrecognized', '发票二维码字段数量不足'], label);
      } else if (got.recognitionStatus === 'ready') {
        // the standard decoder missed this one; whatever jsQR read must be a valid payload
        assert.deepEqual(parsedOrNull(got.qrRawText)?.invoiceNumber, got.invoiceNumber, label);
      } else {
        assert.equal(got.recognitionError, '未识别到发票二维码', label);
      }
    });
    assert.equal(recognised, 11, "the eleven invoice payloads of the manifest were checked");
    const missingData = app.consoleMessages.filter((m) => /CMap|standard font|Unable to load font/i.test(m.text));
    assert.deepEqual(missingData, []);
  } finally {
    await app.close();
  }
});
