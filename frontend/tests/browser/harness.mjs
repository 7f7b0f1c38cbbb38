// Browser test harness: serves frontend/dist on a free localhost port, drives Debian's
// chromium through playwright-core and stands in for the host with a scripted fake.
// It builds nothing: run `npm run build` first (`npm test` does). Each test file serves
// its own copy of dist, taken when its first app opens.
//
// Usage (node's own test runner; one chromium per test file, a fresh context per app):
//
//   import { test } from 'node:test';
//   import assert from 'node:assert/strict';
//   import { openApp, withApp, deferred, TEST_TIMEOUT } from './harness.mjs';
//
//   test('something', { timeout: TEST_TIMEOUT }, async () => {
//     const { page, host, close } = await openApp({
//       hostOptions: {
//         answers: { CheckAppUpdate: { hasUpdate: false } },  // value or (…args) => value
//         missing: ['StartAppUpdate'],                        // ops absent from fpHost.App
//       },
//       viewport: { width: 1440, height: 994 },
//     });
//     try {
//       host.answer('LoadInvoiceFiles', async (paths) => ({ files: [], skipped: [] })); // script an op
//       host.answer('SubmitWish', () => { throw '期望功能至少需要10个字'; }); // reject with text
//       await host.drop(['/tmp/a.pdf']);          // native drop; resolves when the page's
//                                                 // handler (handleDroppedPaths) is done
//       host.emit('app:update:progress', { phase: 'download', percentage: 40, message: '…' });
//       host.calls                                // [{ op, args }] in call order
//       host.callsOf('SubmitWish')                // args lists of one op
//       host.log                                  // everything in order: {type:'call',op,args},
//                                                 // {type:'alwaysOnTop',flag}, {type:'eventsOn',name},
//                                                 // {type:'onFileDrop',useDropTarget}
//       await host.waitForCall('SubmitWish');     // until the n-th call of an op arrives
//     } finally { await close(); }
//   });
//
//   // or: test('x', { timeout: TEST_TIMEOUT }, () => withApp({ hostOptions }, async ({ page, host }) => {…}));
//
// An answer function runs in this (node) process; its return value is the result, a
// thrown string or Error becomes the host's rejection text. Use deferred() to hold a call
// open. Default answers: OpenInvoiceFiles/LoadInvoiceFiles → an empty listing, CheckAppUpdate →
// { hasUpdate: false }, BuildSheets → host.buildSheets (below), the others → nothing (null).
// Uncaught page errors are collected in `pageErrors`, console lines in `consoleMessages`
// ({ type, text }).
//
// Invoices (see fake-invoices.mjs for how a file is described: name, pageImages, fields or errors):
//
//   const files = host.serveInvoices(described);  // LoadInvoiceFiles answers their listing, then
//                                                // their readings follow in order
//   host.serveInvoices(described, { op: 'OpenInvoiceFiles', skipped: ['x.pdf'], read: false });
//   const files = host.invoices(described);       // only registered: [{ id, name, mimeType, reading }]
//   host.listing(files, skipped)                  // a listing answer of them
//   await host.read(files[0]);                    // emits its "invoice:read" (a file or a list)
//
// Sheets (see fake-sheets.js): host.buildSheets(ids, layout, divider) answers as the host does,
// from the registered files' pages, naming the document "sheets-<n>" (n counts this host's
// builds); hold or fail a build with host.answer('BuildSheets', …) and call it from there.
// Sheet images are served at sheet/<key>/<width> beside the page, cacheable like the host's;
// every request for one is logged in `sheetRequests` (paths, shared by the apps of a file).
//
// Options of openApp: `deviceScaleFactor` (1 unless given); `clock: { time }` installs Playwright's fake clock before the page
// loads (then page.clock.pauseAt / runFor drive timers without waiting). The server also
// serves frontend/src under /__src/, so a test can import a page module without bare
// imports into the real page: `await page.evaluate(() => import('/__src/utils.js'))`.
import { after } from 'node:test';
import { createServer } from 'node:http';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { HOST_OPERATIONS, installFakeHost } from './fake-host.js';
import { hostInvoice, listingOf, pagesOf } from './fake-invoices.mjs';
import { layOutSheets, sheetImageAt } from './fake-sheets.js';

export const FRONTEND_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
// PAGE_DIST_DIR: a page built elsewhere (`vite build --outDir ...`), e.g. in a build tree.
export const DIST_DIR = process.env.PAGE_DIST_DIR ? resolve(process.env.PAGE_DIST_DIR) : join(FRONTEND_ROOT, 'dist');
export const SRC_DIR = join(FRONTEND_ROOT, 'src');
export const TEST_TIMEOUT = 60_000;
export const CHROMIUM_PATH = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.json': 'application/json',
  '.ttf': 'font/ttf',
};

let serverPromise = null;
let browserPromise = null;

let servedDir = null;

export const sheetRequests = [];

// Tests serve a private copy of dist, so a rebuild started meanwhile (it empties dist
// first) cannot pull files away from a running test file.
function snapshotDist() {
  if (!existsSync(join(DIST_DIR, 'index.html'))) {
    throw new Error(`${DIST_DIR}/index.html is missing: run \`npm run build\` first`);
  }
  const copy = mkdtempSync(join(tmpdir(), 'fp-page-dist-'));
  cpSync(DIST_DIR, copy, { recursive: true });
  if (!existsSync(join(copy, 'index.html'))) {
    rmSync(copy, { recursive: true, force: true });
    throw new Error(`${DIST_DIR} changed while it was copied (a build running?); try again`);
  }
  return copy;
}

function startServer() {
  servedDir = snapshotDist();
  const server = createServer((request, response) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const sheetImage = sheetImageAt(pathname);
    if (sheetImage) {
      sheetRequests.push(pathname);
      // A key names one content for good, so its image may be kept.
      response.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Cache-Control': 'max-age=31536000, immutable' });
      response.end(sheetImage);
      return;
    }
    if (pathname.endsWith('/')) pathname += 'index.html';
    let rootDir = servedDir;
    if (pathname.startsWith('/__src/')) {
      rootDir = SRC_DIR;
      pathname = pathname.slice('/__src'.length);
    }
    const file = normalize(join(rootDir, pathname));
    if (!file.startsWith(rootDir + sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': MIME_TYPES[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    response.end(readFileSync(file));
  });
  return new Promise((resolvePromise, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolvePromise({ server, baseUrl: `http://127.0.0.1:${port}/` });
    });
  });
}

// Debian's chromium, headless, quiet on a closed network.
export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--disable-quic',
    ],
  });
}

// Registered at module load, i.e. at the top level of the importing test file.
after(async () => {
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
  if (servedDir) {
    rmSync(servedDir, { recursive: true, force: true });
    servedDir = null;
  }
});

export function deferred() {
  let resolveFn;
  let rejectFn;
  const promise = new Promise((res, rej) => {
    resolveFn = res;
    rejectFn = rej;
  });
  return { promise, resolve: resolveFn, reject: rejectFn };
}

const DEFAULT_ANSWERS = {
  OpenInvoiceFiles: { files: [], skipped: [] },
  LoadInvoiceFiles: { files: [], skipped: [] },
  ReleaseInvoiceFiles: undefined,
  SaveGeneratedFile: undefined,
  PrintPreviewWindow: null,
  SaveSheetDocument: null,
  CheckAppUpdate: { hasUpdate: false },
  StartAppUpdate: undefined,
  SubmitWish: undefined,
};

function rejectionText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

function createHostController(page, hostOptions) {
  const answers = {
    ...DEFAULT_ANSWERS,
    BuildSheets: (...args) => host.buildSheets(...args),
    ...(hostOptions.answers || {}),
  };
  const waiters = [];
  let builds = 0;
  const host = {
    calls: [],
    log: [],
    alwaysOnTop: [],
    answer(op, fnOrValue) {
      answers[op] = fnOrValue;
    },
    callsOf(op) {
      return host.calls.filter((call) => call.op === op).map((call) => call.args);
    },
    waitForCall(op, count = 1, timeoutMs = 15_000) {
      if (host.callsOf(op).length >= count) return Promise.resolve(host.callsOf(op)[count - 1]);
      return new Promise((res, rej) => {
        const timer = setTimeout(() => rej(new Error(`no call ${count} of ${op} within ${timeoutMs} ms`)), timeoutMs);
        waiters.push({ op, count, resolve: (args) => { clearTimeout(timer); res(args); } });
      });
    },
    emit(name, payload) {
      return page.evaluate(([n, p]) => window.__fakeHost.emit(n, p), [name, payload]);
    },
    drop(paths, { x = 100, y = 100 } = {}) {
      return page.evaluate(([p, px, py]) => window.__fakeHost.drop(p, px, py), [paths, x, y]);
    },
    invoices(described) {
      return described.map(hostInvoice);
    },
    listing(files, skipped = []) {
      return listingOf(files, skipped);
    },
    async read(files) {
      for (const file of Array.isArray(files) ? files : [files]) {
        await host.emit('invoice:read', file.reading);
      }
    },
    buildSheets(ids, layout, divider) {
      const pages = ids.flatMap((id) => {
        const found = pagesOf(id);
        if (!found) throw `发票文件不存在: ${id}`;
        return found;
      });
      const sheets = layOutSheets(pages, layout, divider);
      builds += 1;
      return { document: `sheets-${builds}`, sheets };
    },
    serveInvoices(described, { op = 'LoadInvoiceFiles', skipped = [], read = true } = {}) {
      const files = host.invoices(described);
      host.answer(op, () => {
        // Readings follow the answer, as the host's readers finish after the listing.
        if (read) setTimeout(() => host.read(files).catch(() => {}), 0);
        return host.listing(files, skipped);
      });
      return files;
    },
    async handle(kind, payload) {
      host.log.push({ type: kind, ...payload });
      if (kind === 'alwaysOnTop') host.alwaysOnTop.push(payload.flag);
      if (kind !== 'call') return null;
      host.calls.push({ op: payload.op, args: payload.args });
      for (let i = waiters.length - 1; i >= 0; i -= 1) {
        const waiter = waiters[i];
        const seen = host.callsOf(waiter.op);
        if (seen.length >= waiter.count) {
          waiters.splice(i, 1);
          waiter.resolve(seen[waiter.count - 1]);
        }
      }
      const answer = answers[payload.op];
      try {
        const value = typeof answer === 'function' ? await answer(...payload.args) : answer;
        return { ok: true, value };
      } catch (error) {
        return { ok: false, error: rejectionText(error) };
      }
    },
  };
  return host;
}

export async function openApp({
  hostOptions = {},
  viewport = { width: 1440, height: 994 },
  deviceScaleFactor = 1,
  clock = null,
} = {}) {
  if (!serverPromise) serverPromise = startServer();
  if (!browserPromise) browserPromise = launchBrowser();
  const [{ baseUrl }, browser] = await Promise.all([serverPromise, browserPromise]);

  const context = await browser.newContext({ viewport, deviceScaleFactor });
  const page = await context.newPage();
  const host = createHostController(page, hostOptions);
  const pageErrors = [];
  const consoleMessages = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  page.on('console', (message) => consoleMessages.push({ type: message.type(), text: message.text() }));

  await page.exposeBinding('__fakeHostBinding', (_source, kind, payload) => host.handle(kind, payload));
  await page.addInitScript(installFakeHost, {
    operations: HOST_OPERATIONS,
    missing: hostOptions.missing || [],
    noHost: Boolean(hostOptions.noHost),
  });
  if (clock) await page.clock.install(clock);
  await page.goto(baseUrl);
  // Start-up has replaced both selects by the time their wrappers exist.
  await page.waitForFunction(() => document.querySelectorAll('.custom-select').length === 2);

  return {
    page,
    host,
    context,
    baseUrl,
    pageErrors,
    consoleMessages,
    close: () => context.close(),
  };
}

export async function withApp(options, body) {
  const app = await openApp(options);
  try {
    return await body(app);
  } finally {
    await app.close();
  }
}
