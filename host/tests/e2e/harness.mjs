// Drives e2e_app (the real program with test seams) from outside, the way a user meets it:
// native drops and dialog answers through the program's control channel (JSON lines on its
// standard input/output), clicks, keys and row drags as trusted input through the DevTools
// protocol of the page (raw CDP over the remote-debugging port). State is read from the DOM.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(here, '../../..');
export const FRONTEND = join(REPO, 'frontend');
// Libraries (xlsx, qrcode, pngjs, jpeg-js, ws) come from the page's own node_modules, declared
// in its package.json.
export const requireFrontend = createRequire(join(FRONTEND, 'package.json'));
// Node 22 has a WebSocket of its own; node 20 takes the ws package's, which has the same events.
const WebSocketImpl = globalThis.WebSocket ?? requireFrontend('ws');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The e2e_app to run: $E2E_APP (set by CTest), else the first build folder that has one.
export function appPath() {
  if (process.env.E2E_APP) return process.env.E2E_APP;
  for (const dir of [process.env.E2E_BUILD_DIR, join(REPO, 'build')]) {
    const candidate = dir && join(dir, 'host/tests/e2e/e2e_app');
    if (candidate && existsSync(candidate)) return candidate;
  }
  throw new Error('e2e_app not found: set E2E_APP or E2E_BUILD_DIR');
}

// The product's own executable (for a second start beside e2e_app, and the batch command):
// $E2E_PROGRAM (set by CTest), else the one beside e2e_app's build folder.
export function programPath() {
  if (process.env.E2E_PROGRAM) return process.env.E2E_PROGRAM;
  return resolve(dirname(appPath()), '../../../tovrel-invoice-print');
}

// The environment a program of the tests runs in: offscreen, no GPU, no sandbox as root.
export function programEnv(extra = {}) {
  const env = {
    ...process.env,
    QT_QPA_PLATFORM: 'offscreen',
    QTWEBENGINE_CHROMIUM_FLAGS: `${process.env.QTWEBENGINE_CHROMIUM_FLAGS || ''} --disable-gpu --disable-logging`.trim(),
    ...extra,
  };
  // Chromium's sandbox cannot run as root; only test scripts ever set this.
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return env;
}

// Runs the product to its end: { code, signal, stdout, stderr }. After `timeout` ms it is killed
// (signal SIGKILL then): a start that should have handed over and opened a window instead.
export function runProgram(args, { cwd, env = {}, input, timeout = 120000 } = {}) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(programPath(), args, { cwd, env: programEnv(env), stdio: ['pipe', 'pipe', 'pipe'] });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('close', () => clearTimeout(timer));
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('close', (code, signal) => resolveRun({ code, signal, stdout, stderr }));
    child.stdin.end(input);
  });
}

export function vendorServicePath() {
  if (process.env.E2E_VENDOR_SERVICE) return process.env.E2E_VENDOR_SERVICE;
  const app = appPath();
  return resolve(dirname(app), '../../../tools/vendor-service/vendor-service');
}

export function tempDir(prefix = 'fp-e2e-') {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function getJson(url) {
  return new Promise((resolveJson, reject) => {
    http
      .get(url, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () => {
          try {
            resolveJson(JSON.parse(body));
          } catch (error) {
            reject(error);
          }
        });
      })
      .on('error', reject);
  });
}

export async function waitUntil(check, { timeout = 30000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// One DevTools session on the page target.
class Cdp {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    socket.addEventListener('message', (event) => {
      const message = JSON.parse(typeof event.data === 'string' ? event.data : event.data.toString());
      if (message.id && this.pending.has(message.id)) {
        const { resolveCall, rejectCall } = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) rejectCall(new Error(`${message.error.message} ${message.error.data || ''}`));
        else resolveCall(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    });
    socket.addEventListener('close', () => {
      for (const { rejectCall } of this.pending.values()) rejectCall(new Error('DevTools connection closed'));
      this.pending.clear();
    });
  }

  static async connect(url) {
    const socket = new WebSocketImpl(url);
    await new Promise((resolveOpen, reject) => {
      socket.addEventListener('open', () => resolveOpen());
      socket.addEventListener('error', (e) => reject(new Error(`DevTools connection failed: ${e.message || e}`)));
    });
    return new Cdp(socket);
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolveCall, rejectCall) => {
      this.pending.set(id, { resolveCall, rejectCall });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  once(method, timeout = 10000) {
    return new Promise((resolveEvent, reject) => {
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`timed out waiting for ${method}`));
      }, timeout);
      const listener = (message) => {
        if (message.method !== method) return;
        clearTimeout(timer);
        this.listeners.delete(listener);
        resolveEvent(message.params);
      };
      this.listeners.add(listener);
    });
  }

  close() {
    try {
      this.socket.close();
    } catch {
      // already closed
    }
  }
}

// Recorders installed once the page runs: notices and the update dialog's progress lines come
// and go on timers, so every one that appears is kept for the test to read. The host's answers
// to operation calls are kept too ({ ok, value }, value as the JSON text the host sent), and its
// listings of dropped or picked files (the "invoice:listed" events, as JSON text), taken from
// the web channel after the page has been handed them: a test waits on one of those where
// nothing else on the page changes.
const RECORDERS = `(() => {
  if (window.__e2e) return true;
  const rec = (window.__e2e = { notices: [], progress: [], answers: [], listings: [] });
  const transport = qt.webChannelTransport;
  const deliver = transport.onmessage;
  transport.onmessage = (message) => {
    deliver(message);
    const data = JSON.parse(message.data);
    const args = data.args || [];
    // callSettled(id, ok, payload) is the only signal whose second argument is a flag.
    if (data.type === 1 && args.length === 3 && typeof args[1] === 'boolean') {
      rec.answers.push({ ok: args[1], value: args[2] });
    }
    // hostEvent(name, payloadJson)
    if (data.type === 1 && args.length === 2 && args[0] === 'invoice:listed') {
      rec.listings.push(args[1]);
    }
  };
  const host = document.getElementById('global-notice-host');
  new MutationObserver((changes) => {
    for (const change of changes) for (const node of change.addedNodes) {
      if (node.nodeType === 1) rec.notices.push({ cls: node.className, text: node.textContent });
    }
  }).observe(host, { childList: true });
  const line = document.getElementById('update-progress-text');
  new MutationObserver(() => {
    const text = line.textContent;
    if (rec.progress[rec.progress.length - 1] === text) return;
    rec.progress.push(text);
    console.info('[e2e-progress] ' + text);
  }).observe(line, { childList: true, characterData: true, subtree: true });
  return true;
})()`;

const PAGE_READY =
  "document.querySelector('.custom-select-trigger--layout') !== null && " +
  "typeof window.fpHost === 'object' && typeof window.fpHost.App.OpenInvoiceFiles === 'function'";

export class RunningApp {
  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.events = [];
    this.waiters = new Set();
    this.answers = new Map();
    this.nextId = 1;
    this.stderrTail = [];
    this.exited = new Promise((resolveExit) => {
      child.on('exit', (code, signal) => resolveExit({ code, signal }));
    });
    let buffer = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 1);
        this.onLine(line);
      }
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      this.stderrTail.push(...chunk.split('\n'));
      if (this.stderrTail.length > 300) this.stderrTail.splice(0, this.stderrTail.length - 300);
    });
    child.stdin.on('error', () => {});
  }

  onLine(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.id !== undefined && this.answers.has(message.id)) {
      const settle = this.answers.get(message.id);
      this.answers.delete(message.id);
      settle(message);
      return;
    }
    if (message.event) {
      this.events.push(message);
      for (const waiter of this.waiters) waiter(message);
    }
  }

  // A command on the control channel; resolves with the program's answer.
  command(cmd, fields = {}) {
    const id = this.nextId++;
    return new Promise((resolveAnswer, reject) => {
      const timer = setTimeout(() => reject(new Error(`no answer to ${cmd}`)), 15000);
      this.answers.set(id, (answer) => {
        clearTimeout(timer);
        if (answer.ok === false) reject(new Error(answer.error));
        else resolveAnswer(answer);
      });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, ...fields })}\n`);
    });
  }

  // The first event (from `since` on) that matches.
  waitEvent(match, { timeout = 30000, since = 0 } = {}) {
    const matches = typeof match === 'function' ? match : (e) => e.event === match;
    const found = this.events.slice(since).find(matches);
    if (found) return Promise.resolve(found);
    return new Promise((resolveEvent, reject) => {
      const timer = setTimeout(() => {
        this.waiters.delete(waiter);
        reject(new Error(`timed out waiting for event ${match}`));
      }, timeout);
      const waiter = (event) => {
        if (!matches(event)) return;
        clearTimeout(timer);
        this.waiters.delete(waiter);
        resolveEvent(event);
      };
      this.waiters.add(waiter);
    });
  }

  consoleLines() {
    return this.events.filter((e) => e.event === 'console').map((e) => e.text);
  }

  async connectPage({ timeout = 60000 } = {}) {
    const target = await waitUntil(
      async () => {
        try {
          const targets = await getJson(`http://127.0.0.1:${this.port}/json/list`);
          return targets.find((t) => t.type === 'page' && t.webSocketDebuggerUrl);
        } catch {
          return null;
        }
      },
      { timeout, interval: 100, what: 'the page target' },
    );
    this.cdp = await Cdp.connect(target.webSocketDebuggerUrl);
    await waitUntil(() => this.evaluate(PAGE_READY).catch(() => false), {
      timeout,
      interval: 100,
      what: 'the page to start',
    });
    await this.evaluate(RECORDERS);
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.cdp.send('Runtime.evaluate', {
      expression,
      returnByValue: true,
      awaitPromise: true,
    });
    if (exceptionDetails) {
      throw new Error(`page script failed: ${exceptionDetails.exception?.description || exceptionDetails.text}`);
    }
    return result.value;
  }

  waitFor(expression, { timeout = 30000, interval = 100, what = expression } = {}) {
    return waitUntil(() => this.evaluate(expression), { timeout, interval, what });
  }

  // The centre of the element in viewport coordinates, scrolled into view first as a user
  // would scroll to it.
  async centerOf(selector) {
    const point = await this.evaluate(`(() => {
      const el = document.querySelector(${JSON.stringify(selector)});
      if (!el) return null;
      el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
    })()`);
    if (!point) throw new Error(`no element ${selector}`);
    if (!(point.w > 0 && point.h > 0)) throw new Error(`element ${selector} is not shown`);
    return point;
  }

  async mouse(type, x, y, extra = {}) {
    await this.cdp.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1, ...extra });
  }

  async click(selector) {
    const { x, y } = await this.centerOf(selector);
    await this.mouse('mouseMoved', x, y, { button: 'none' });
    await this.mouse('mousePressed', x, y, { buttons: 1 });
    await this.mouse('mouseReleased', x, y, { buttons: 0 });
  }

  // A key press; modifiers: { ctrl, shift, alt }.
  async key(key, { ctrl = false, shift = false, alt = false } = {}) {
    const modifiers = (alt ? 1 : 0) | (ctrl ? 2 : 0) | (shift ? 8 : 0);
    const upper = key.length === 1 ? key.toUpperCase() : key;
    const base = {
      key,
      code: key.length === 1 ? `Key${upper}` : key,
      windowsVirtualKeyCode: key.length === 1 ? upper.charCodeAt(0) : { Escape: 27, Enter: 13, ' ': 32 }[key] || 0,
      modifiers,
    };
    await this.cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
    await this.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  }

  // Presses on one element, drags onto another and lets go: the page's HTML drag and drop
  // with a real drag started by the mouse (the drag itself is carried through CDP, since the
  // offscreen platform has no native drag loop).
  async drag(fromSelector, toSelector) {
    const from = await this.centerOf(fromSelector);
    await this.cdp.send('Input.setInterceptDrags', { enabled: true });
    try {
      const intercepted = this.cdp.once('Input.dragIntercepted');
      await this.mouse('mouseMoved', from.x, from.y, { button: 'none' });
      await this.mouse('mousePressed', from.x, from.y, { buttons: 1 });
      for (let step = 1; step <= 5; step += 1) {
        await this.mouse('mouseMoved', from.x, from.y + step * 3, { buttons: 1 });
      }
      const { data } = await intercepted;
      const to = await this.centerOf(toSelector);
      await this.cdp.send('Input.dispatchDragEvent', { type: 'dragEnter', x: to.x, y: to.y, data });
      await this.cdp.send('Input.dispatchDragEvent', { type: 'dragOver', x: to.x, y: to.y, data });
      await this.cdp.send('Input.dispatchDragEvent', { type: 'drop', x: to.x, y: to.y, data });
      await this.mouse('mouseReleased', to.x, to.y, { buttons: 0 });
    } finally {
      await this.cdp.send('Input.setInterceptDrags', { enabled: false });
    }
  }

  // A native drop of files and folders on the window.
  drop(paths) {
    return this.command('drop', { paths });
  }

  // The answer to the next native dialog: the chosen paths, or none (cancel).
  answerDialog(paths = []) {
    return this.command('answer', { paths });
  }

  notices() {
    return this.evaluate('window.__e2e.notices');
  }

  async close({ timeout = 30000 } = {}) {
    await this.command('close').catch(() => {});
    return this.waitExit({ timeout });
  }

  async waitExit({ timeout = 30000 } = {}) {
    let timer;
    const late = new Promise((r) => (timer = setTimeout(() => r(null), timeout)));
    const result = await Promise.race([this.exited, late]);
    clearTimeout(timer);
    if (!result) throw new Error('the program did not end');
    this.cdp?.close();
    return result;
  }

  async kill() {
    this.cdp?.close();
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}

// A vendor service on loopback that takes every connection and drops it at once: the program's
// start-up update check fails there instead of reaching the built-in vendor address. Counts the
// connections it was sent.
async function unreachableVendor() {
  const service = { contacts: 0 };
  const server = net.createServer((socket) => {
    service.contacts += 1;
    socket.destroy();
  });
  server.unref();
  await new Promise((resolveListen, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', resolveListen);
  });
  service.baseUrl = `http://127.0.0.1:${server.address().port}`;
  service.close = () => new Promise((resolveClose) => server.close(() => resolveClose()));
  return service;
}

// Starts e2e_app (or a copy of it) with the given flags and waits until its page runs. Without a
// --service-url among the flags it is given the loopback address of unreachableVendor(), kept as
// app.vendor: tests and benches send nothing off this machine.
export async function launchApp({
  exe = appPath(),
  args = [],
  configHome,
  tmpDir,
  runtimeDir,
  cwd,
  env = {},
  connect = true,
} = {}) {
  let vendor = null;
  if (!args.includes('--service-url')) {
    vendor = await unreachableVendor();
    args = [...args, '--service-url', vendor.baseUrl];
  }
  const port = await freePort();
  const childEnv = programEnv({ QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, ...env });
  if (configHome) childEnv.XDG_CONFIG_HOME = configHome;
  // The user's runtime folder holds the socket later starts hand their files to: a launch of its
  // own unless a test shares one on purpose, so programs of parallel tests never meet.
  let ownRuntime = null;
  if (!runtimeDir) {
    ownRuntime = tempDir('fp-e2e-run-');
    runtimeDir = ownRuntime.path;
  }
  childEnv.XDG_RUNTIME_DIR = runtimeDir;
  if (tmpDir) childEnv.TMPDIR = tmpDir;
  const child = spawn(exe, args, { cwd, env: childEnv, stdio: ['pipe', 'pipe', 'pipe'] });
  const app = new RunningApp(child, port);
  app.vendor = vendor;
  app.runtimeDir = runtimeDir;
  if (vendor) app.exited.then(() => vendor.close());
  if (ownRuntime) app.exited.then(() => ownRuntime.remove());
  try {
    await Promise.race([
      app.waitEvent('started', { timeout: 60000 }),
      app.exited.then(({ code }) => {
        throw new Error(`e2e_app ended at start (${code}): ${app.stderrTail.slice(-20).join('\n')}`);
      }),
    ]);
    if (connect) await app.connectPage();
  } catch (error) {
    await app.kill();
    throw error;
  }
  return app;
}

// The stand-in vendor service as a child process; resolves once it listens.
export async function startVendorService(args = []) {
  const child = spawn(vendorServicePath(), ['--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.setEncoding('utf8');
  const info = await new Promise((resolveInfo, reject) => {
    const timer = setTimeout(() => reject(new Error(`vendor-service did not start: ${out}`)), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const listening = /listening on (\S+)/.exec(out);
      if (listening) {
        clearTimeout(timer);
        const offer = /offering (\S+) at (\S+) sha256 (\S+)/.exec(out);
        resolveInfo({
          baseUrl: listening[1],
          offer: offer && { version: offer[1], url: offer[2], sha256: offer[3] },
        });
      }
    });
    child.on('exit', (code) => reject(new Error(`vendor-service ended (${code}): ${out}`)));
  });
  return {
    ...info,
    stop: () => new Promise((r) => (child.exitCode !== null ? r() : (child.on('exit', r), child.kill('SIGTERM')))),
  };
}
