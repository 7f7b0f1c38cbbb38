// Browser test harness: one static server on a free localhost port for every browser test
// (the built page at /, the page's sources and the test modules for module pages), Debian's
// chromium driven through playwright-core, and a scripted fake standing in for the host.
// It builds nothing: the page is served from PAGE_DIST_DIR, else from build/frontend/dist
// beside the sources (where `npm run build` puts it); tests/browser/run.mjs builds one first.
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
//       host.answer('ListDroppedFiles', async (paths) => ({ files: [], skipped: [] })); // script an op
//       host.answer('SubmitWish', () => { throw '期望功能至少需要10个字'; }); // reject with text
//       await host.drop(['/tmp/a.pdf']);          // native drop: the page hears of it, the host
//                                                 // lists the paths ('ListDroppedFiles') and
//                                                 // announces them; resolves once the page has
//                                                 // taken the whole batch in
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
// open. As the real host does, the listing of a drop ('ListDroppedFiles', the host's own step,
// scripted like an operation) and the answer to OpenInvoiceFiles reach the page as an
// "invoice:listed" event ({error} when listing fails), and the call itself answers nothing.
// Default answers: OpenInvoiceFiles/ListDroppedFiles → an empty listing, CheckAppUpdate →
// { hasUpdate: false }, BuildSheets → host.buildSheets (below), the others → nothing (null).
// Uncaught page errors are collected in `pageErrors`, console lines in `consoleMessages`
// ({ type, text }).
//
// Invoices (see fake-invoices.mjs for how a file is described: name, pageImages, fields or errors):
//
//   const files = host.serveInvoices(described);  // a drop lists them, then
//                                                // their readings follow in order
//   host.serveInvoices(described, { op: 'OpenInvoiceFiles', skipped: ['x.pdf'], read: false });
//   host.serveInvoices(described, { skippedEntries: 2 });  // archive entries of no invoice format
//   const files = host.invoices(described);       // only registered: [{ id, name, reading }]
//   host.listing(files, skipped, skippedEntries)  // a listing answer of them
//   await host.read(files[0]);                    // emits its "invoice:read" (a file or a list)
//
// Sheets (see fake-sheets.js): host.buildSheets(ids, options, divider) answers as the host does,
// from the registered files' pages, naming the document "sheets-<n>" (n counts this host's
// builds; host.lastDocument() is the newest one's name, which the page shows once settled, as
// the preview fills in with builds while files are read); hold or fail a build with
// host.answer('BuildSheets', …) and call it from there.
// Sheet images are served at sheet/<key>/<width> beside the page, cacheable like the host's;
// every request for one is logged in `sheetRequests` (paths, shared by the apps of a file).
//
// Nothing happening is checked after `await host.settle()`: it returns once the page has taken
// every answer the host gave, run what those answers and its own zero-delay timers started, and
// every host call that this made has reached the test.
//
// Options of openApp: `deviceScaleFactor` (1 unless given); `clock: { time }` installs Playwright's fake clock before the page
// loads (then page.clock.pauseAt / runFor drive timers without waiting). The server also
// serves frontend/src under /src/, so a test can import a page module without bare
// imports into the real page: `await page.evaluate(() => import('/src/utils.js'))`.
import { after } from 'node:test';
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { HOST_OPERATIONS, installFakeHost } from './fake-host.js';
import { hostInvoice, listingOf, pagesOf } from './fake-invoices.mjs';
import { layOutSheets, layoutNameOf, sheetImageAt } from './fake-sheets.js';

export const FRONTEND_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
// The built page: PAGE_DIST_DIR (a build tree's, or run.mjs's own build), else where
// `npm run build` writes it.
export const DIST_DIR = resolve(process.env.PAGE_DIST_DIR || join(FRONTEND_ROOT, '..', 'build', 'frontend', 'dist'));
export const TEST_TIMEOUT = 60_000;
export const CHROMIUM_PATH = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

// Served folders by path prefix, first match wins. Module pages import the sources and the
// test modules unbundled; everything else is the built page.
const SERVED = [
  ['/src/', join(FRONTEND_ROOT, 'src')],
  ['/tests/browser/', join(FRONTEND_ROOT, 'tests', 'browser')],
  ['/node_modules/', join(FRONTEND_ROOT, 'node_modules')],
  ['/', DIST_DIR],
];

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

export const sheetRequests = [];

function servedFile(pathname) {
  if (pathname.endsWith('/')) pathname += 'index.html';
  const [prefix, root] = SERVED.find(([start]) => pathname.startsWith(start));
  const file = normalize(join(root, pathname.slice(prefix.length)));
  if (!file.startsWith(root + sep) || !existsSync(file) || !statSync(file).isFile()) return null;
  return file;
}

function startServer() {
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
    const file = servedFile(pathname);
    if (!file) {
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
  ListDroppedFiles: { files: [], skipped: [] },
  ReleaseInvoiceFiles: undefined,
  SaveGeneratedFile: undefined,
  SaveWorkbook: undefined,
  LoadPrintSettings: null,
  SavePrintSettings: undefined,
  PinSheetDocument: null,
  PrintPreviewWindow: null,
  SaveSheetDocument: null,
  CheckAppUpdate: { hasUpdate: false },
  StartAppUpdate: undefined,
  SubmitWish: undefined,
  LedgerMarks: {},
  SearchLedger: { total: 0, pageSize: 50, entries: [] },
  MarkLedgerReimbursed: undefined,
  DeleteLedgerInvoices: undefined,
  LedgerInfo: { count: 0, path: '/tmp/ledger.sqlite' },
  LoadTeamLedger: {},
  SaveTeamLedger: undefined,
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
  const answered = new Set();
  let builds = 0;
  const host = {
    calls: [],
    buildOptions: [],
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
    async drop(paths, { x = 100, y = 100 } = {}) {
      await page.evaluate(([p, px, py]) => window.__fakeHost.drop(p, px, py), [[], x, y]);
      if (paths.length === 0) return;
      host.calls.push({ op: 'ListDroppedFiles', args: [paths] });
      host.log.push({ type: 'call', op: 'ListDroppedFiles', args: [paths] });
      let listing;
      try {
        const answer = answers.ListDroppedFiles;
        listing = typeof answer === 'function' ? await answer(paths) : answer;
      } catch (error) {
        listing = { error: rejectionText(error) };
      }
      await host.announce(listing);
    },
    // The "invoice:listed" event; resolves once the page has taken the batch in.
    announce(listing) {
      return page.evaluate(([n, p]) => window.__fakeHost.emitAndWait(n, p).then(() => null), [
        'invoice:listed',
        listing,
      ]);
    },
    invoices(described) {
      return described.map(hostInvoice);
    },
    listing(files, skipped = [], skippedEntries = 0) {
      return listingOf(files, skipped, skippedEntries);
    },
    async read(files) {
      for (const file of Array.isArray(files) ? files : [files]) {
        await host.emit('invoice:read', file.reading);
      }
    },
    lastDocument() {
      return `sheets-${builds}`;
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
    serveInvoices(described, { op = 'ListDroppedFiles', skipped = [], skippedEntries = 0, read = true } = {}) {
      const files = host.invoices(described);
      host.answer(op, () => {
        // Readings follow the listing, as the host's readers start only after announcing it.
        if (read) setTimeout(() => host.read(files).catch(() => {}), 0);
        return host.listing(files, skipped, skippedEntries);
      });
      return files;
    },
    // Until the page has nothing left to do that the host's answers so far started; rounds
    // repeat while answers keep coming (a held call stays held).
    async settle() {
      for (let round = 0; round < 100; round += 1) {
        const seen = [...answered];
        await page.evaluate((seqs) => window.__fakeHost.settle(seqs), seen);
        if (answered.size === seen.length) return;
      }
      throw new Error('the page kept calling the host');
    },
    async handle(kind, payload) {
      if (kind === 'settle') return null;
      const { seq, ...fields } = payload;
      host.log.push({ type: kind, ...fields });
      if (kind === 'alwaysOnTop') host.alwaysOnTop.push(payload.flag);
      if (kind !== 'call') return null;
      // BuildSheets is recorded with the layout its options name, so a test reads it as any
      // argument; the whole options, parsed, are in host.buildOptions.
      const building = payload.op === 'BuildSheets';
      const args = building ? [payload.args[0], layoutNameOf(payload.args[1]), payload.args[2]] : payload.args;
      if (building) host.buildOptions.push(JSON.parse(payload.args[1]));
      host.calls.push({ op: payload.op, args });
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
        if (payload.op === 'OpenInvoiceFiles') {
          // Announced before the call answers, as the host does; the batch goes on after.
          host.announce(value).catch(() => {});
          return { ok: true, value: null };
        }
        return { ok: true, value };
      } catch (error) {
        return { ok: false, error: rejectionText(error) };
      } finally {
        answered.add(seq);
      }
    },
  };
  return host;
}

// A fresh context and page on the shared browser, nothing loaded yet; `baseUrl` is the server's.
// Uncaught page errors are collected in `pageErrors`, console lines in `consoleMessages`.
export async function newPage({ viewport, deviceScaleFactor = 1 }) {
  if (!serverPromise) serverPromise = startServer();
  if (!browserPromise) browserPromise = launchBrowser();
  const [{ baseUrl }, browser] = await Promise.all([serverPromise, browserPromise]);
  const context = await browser.newContext({ viewport, deviceScaleFactor });
  const page = await context.newPage();
  const pageErrors = [];
  const consoleMessages = [];
  page.on('pageerror', (error) => pageErrors.push(error));
  page.on('console', (message) => consoleMessages.push({ type: message.type(), text: message.text() }));
  return { page, context, baseUrl, pageErrors, consoleMessages, close: () => context.close() };
}

export async function openApp({
  hostOptions = {},
  viewport = { width: 1440, height: 994 },
  deviceScaleFactor = 1,
  clock = null,
} = {}) {
  if (!existsSync(join(DIST_DIR, 'index.html'))) {
    throw new Error(`${DIST_DIR}/index.html is missing: build the page first (npm run build)`);
  }
  const opened = await newPage({ viewport, deviceScaleFactor });
  const { page, baseUrl } = opened;
  const host = createHostController(page, hostOptions);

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
  return { ...opened, host };
}

export async function withApp(options, body) {
  const app = await openApp(options);
  try {
    return await body(app);
  } finally {
    await app.close();
  }
}
