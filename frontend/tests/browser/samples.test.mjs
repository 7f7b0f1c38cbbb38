// Real sample invoices (read from the shared fixtures folder at test time, never copied):
// every page rasterised at three times its size, every QR code a standard decoder reads in
// the top-left area recognised with the right fields.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModulePage } from './module-page.mjs';
import { checkSampleEntries, readManifest, sampleRecord, samplesPresent } from './invoice-fixtures.mjs';
import { parseInvoiceQr } from '../../src/services/recognition.js';

const skip = samplesPresent() ? false : 'sample invoices are not present';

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
    const recognised = checkSampleEntries(assert, parseInvoiceQr, manifest, results.out);
    assert.equal(recognised, 11, 'the eleven invoice payloads of the manifest were checked');
    const missingData = app.consoleMessages.filter((m) => /CMap|standard font|Unable to load font/i.test(m.text));
    assert.deepEqual(missingData, []);
  } finally {
    await app.close();
  }
});
