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
// Served: /src/**, /tests/browser/** and /node_modules/**. Nothing needs a build.
import { after } from 'node:test';
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './harness.mjs';

const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

const PAGE = `<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>module page</title>
<link rel="stylesheet" href="/src/styles/queue.css"></head>
<body><div class="invoice-area"><div class="table-card"><div id="queue" class="queue"></div></div></div>
<template id="queue-empty-template"><div class="queue-empty"><div class="queue-empty-card">empty</div></div></template>
</body></html>`;

function mapPath(pathname) {
  if (pathname === '/' || pathname === '/index.html') return { body: PAGE, type: TYPES['.html'] };
  if (!/^\/(src|tests\/browser|node_modules)\//.test(pathname)) return null;
  const file = normalize(join(FRONTEND, pathname));
  if (!file.startsWith(FRONTEND + sep) || !existsSync(file) || !statSync(file).isFile()) return null;
  return { body: readFileSync(file), type: TYPES[extname(file)] || 'application/octet-stream' };
}

let serverPromise = null;
let browserPromise = null;

function startServer() {
  const server = createServer((request, response) => {
    let pathname = '';
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      pathname = '';
    }
    const found = pathname ? mapPath(pathname) : null;
    if (!found) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': found.type, 'Cache-Control': 'no-store' });
    response.end(found.body);
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolvePromise({ server, baseUrl: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// Closes the shared browser and server; test files get this through `after`, scripts call it.
export async function closeModulePages() {
  if (browserPromise) {
    const browser = await browserPromise.catch(() => null);
    browserPromise = null;
    if (browser) await browser.close().catch(() => {});
  }
  if (serverPromise) {
    const started = await serverPromise.catch(() => null);
    serverPromise = null;
    if (started) await new Promise((done) => started.server.close(() => done()));
  }
}

// Scripts outside the test runner (benchmarks) set MODULE_PAGE_SCRIPT and close by hand.
if (!process.env.MODULE_PAGE_SCRIPT) after(closeModulePages);

export async function openModulePage({ deviceScaleFactor = 1, viewport = { width: 1200, height: 800 } } = {}) {
  if (!serverPromise) serverPromise = startServer();
  if (!browserPromise) {
    browserPromise = launchBrowser();
  }
  const [{ baseUrl }, browser] = await Promise.all([serverPromise, browserPromise]);
  const context = await browser.newContext({ viewport, deviceScaleFactor });
  const page = await context.newPage();
  const pageErrors = [];
  const consoleMessages = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  page.on('console', (message) => consoleMessages.push({ type: message.type(), text: message.text() }));
  await page.goto(baseUrl);
  return { page, baseUrl, pageErrors, consoleMessages, close: () => context.close() };
}
