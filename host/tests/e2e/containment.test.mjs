// The page is contained: it works end to end under its content policy, and what an injected
// script tries — a frame, a request, an image, a script of its own, eval — never leaves it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, tempDir, waitUntil } from './harness.mjs';
import { invoicePdf, invoicePng, payload } from './fixtures.mjs';
import { pdfPages, saveMergedPdf, saveWorkbook, waitForBatch, waitForPreview } from './page.mjs';

// An outside address: a server on loopback that records every request reaching it.
async function recordingServer() {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.end('<p>outside</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { hits, url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

const refusals = (lines) => lines.filter((l) => /Content Security Policy|Refused to/.test(l));

test('the page works under its policy and nothing injected reaches outside', { timeout: 240000 }, async (t) => {
  const tmp = tempDir();
  t.after(() => tmp.remove());
  const outside = await recordingServer();
  t.after(() => outside.close());
  const dir = join(tmp.path, 'invoices');
  mkdirSync(dir);
  writeFileSync(join(dir, 'a.pdf'), invoicePdf({ qr: payload({ type: '01', number: '12345678', amount: '100.00', date: '20240105' }) }));
  writeFileSync(join(dir, 'b.png'), invoicePng({ qr: '01,04,044031900113,11112222,50.5,20240301' }));
  const printed = join(tmp.path, 'printed.pdf');
  const app = await launchApp({ args: ['--print-pdf', printed], configHome: join(tmp.path, 'config') });
  t.after(() => app.kill());

  // The whole road: reading, recognising, the preview, the merged PDF, the printout (its @page
  // rule is an inline style) and the workbook.
  await app.drop([dir]);
  await waitForBatch(app, 2);
  await waitForPreview(app, 1);
  const savedPdf = join(tmp.path, 'merged.pdf');
  await saveMergedPdf(app, savedPdf);
  await app.click('#print-button');
  assert.equal((await app.waitEvent('printed', { timeout: 60000 })).ok, true);
  assert.deepEqual(pdfPages(printed).map((p) => p.blank), [false]);
  const savedBook = join(tmp.path, 'list.xlsx');
  await saveWorkbook(app, savedBook);
  assert.deepEqual((await app.notices()).filter((n) => n.cls.includes('is-error')), []);
  assert.deepEqual(refusals(app.consoleLines()), [], 'the page itself needs nothing the policy refuses');

  // What a script injected into the page would try.
  const tried = await app.evaluate(`(async () => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const frame = document.createElement('iframe');
    frame.src = '${outside.url}/frame';
    document.body.append(frame);
    const image = new Image();
    image.src = '${outside.url}/image.png';
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true';
    document.body.append(inline);
    let fetched;
    try { await fetch('${outside.url}/fetch'); fetched = 'reached'; } catch (error) { fetched = 'refused'; }
    let xhr = await new Promise((resolve) => {
      const request = new XMLHttpRequest();
      try {
        request.open('GET', '${outside.url}/xhr');
        request.onload = () => resolve('reached');
        request.onerror = () => resolve('refused');
        request.send();
      } catch (error) { resolve('refused'); }
    });
    let evaluated;
    try { evaluated = eval('1 + 1'); } catch (error) { evaluated = error.name; }
    // The frame and the image are refused on their own time: wait for their reports.
    for (const until = Date.now() + 10000; Date.now() < until; await new Promise((resolve) => setTimeout(resolve, 20))) {
      if (['frame-src', 'img-src'].every((directive) => violations.includes(directive))) break;
    }
    frame.remove();
    return { fetched, xhr, evaluated, inlineRan: window.__inlineRan === true, violations: [...new Set(violations)].sort() };
  })()`);
  assert.equal(tried.fetched, 'refused');
  assert.equal(tried.xhr, 'refused');
  assert.equal(tried.evaluated, 'EvalError');
  assert.equal(tried.inlineRan, false);
  for (const directive of ['connect-src', 'frame-src', 'img-src', 'script-src-elem']) {
    assert.ok(tried.violations.includes(directive), `${directive} in ${tried.violations}`);
  }
  // The bridge takes no path from the page: files are named by the ids the host gave them, and
  // an id the host never gave builds nothing.
  const reach = await app.evaluate(`(async () => {
    const operations = Object.keys(window.fpHost.App).sort();
    let built;
    try { await window.fpHost.App.BuildSheets(['/etc/passwd'], 'dual', false); built = 'built'; }
    catch (error) { built = String(error); }
    return { operations, built };
  })()`);
  assert.deepEqual(reach.operations, [
    'BuildSheets',
    'CheckAppUpdate',
    'DeleteLedgerInvoices',
    'FinishBatch',
    'LedgerInfo',
    'LedgerMarks',
    'LoadPrintSettings',
    'LoadTeamLedger',
    'MarkLedgerReimbursed',
    'OpenInvoiceFiles',
    'PageReady',
    'PinSheetDocument',
    'PrintPreviewWindow',
    'ReleaseInvoiceFiles',
    'SaveGeneratedFile',
    'SavePrintSettings',
    'SaveSheetDocument',
    'SaveTeamLedger',
    'SaveWorkbook',
    'SearchLedger',
    'StartAppUpdate',
    'SubmitWish',
  ]);
  assert.match(reach.built, /已移除的发票文件/);

  // Give anything that slipped through time to arrive.
  await waitUntil(() => outside.hits.length > 0, { timeout: 1000 }).catch(() => {});
  assert.deepEqual(outside.hits, []);
  assert.equal((await app.close()).code, 0);
});
