// The merged PDF: the host saves the sheet document the preview shows, under a default name the
// page gives. What the document holds is the host's (tested in C++).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withApp } from './harness.mjs';
import { OUTPUT_TEST_TIMEOUT, loadInvoices, plainInvoices } from './output-fixtures.mjs';

const utcDay = () => new Date().toISOString().slice(0, 10);

// The busy button, the rebuilt document, failures and cancels: sheet-actions.test.mjs.
test('the download saves the shown document under a UTC-dated name and writes no PDF of its own', { timeout: OUTPUT_TEST_TIMEOUT }, () =>
  withApp({}, async (app) => {
    const { page, host } = app;
    await loadInvoices(app, plainInvoices(3), 2);
    const shown = host.lastDocument();
    host.answer('SaveSheetDocument', null);
    const dayBefore = utcDay();
    await page.click('#download-button');
    const [saved, name] = await host.waitForCall('SaveSheetDocument');
    assert.equal(saved, shown);
    assert.ok([dayBefore, utcDay()].map((day) => `Merivon-${day}.pdf`).includes(name), name);
    await page.waitForFunction(() => !document.querySelector('#download-button').disabled);
    assert.deepEqual(host.callsOf('SaveGeneratedFile'), [], 'the page writes no PDF of its own');
    assert.deepEqual(app.pageErrors, []);
  }));
