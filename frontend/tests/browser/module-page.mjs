// A bare page in chromium that imports the page's own source modules unbundled, for tests
// of the intake, queue and composition services with a hand-made context (scripted host, spy
// services).
//
//   const { page, close } = await openModulePage({ deviceScaleFactor: 1 });
//   await page.evaluate(async () => {
//     const { makeContext } = await import('/tests/browser/module-support.js');
//     const ctx = await makeContext();     // real files/preview/queue services, spy notice
//     ...
//   });
//
// The harness's server serves module-page.html with /src/**, /tests/browser/** and
// /node_modules/**, on the browser the test file shares. Nothing needs a build.
import { newPage } from './harness.mjs';

export async function openModulePage({ deviceScaleFactor = 1, viewport = { width: 1200, height: 800 } } = {}) {
  const opened = await newPage({ viewport, deviceScaleFactor });
  await opened.page.goto(`${opened.baseUrl}tests/browser/module-page.html`);
  return opened;
}
