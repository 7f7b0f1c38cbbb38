// The stand-in for the host runtime, injected into the page before any page script runs
// (Playwright addInitScript). It mirrors window.fpHost: App operations that return
// promises and reject with plain strings, runtime.EventsOn / WindowSetAlwaysOnTop /
// OnFileDrop. Everything the page does with it is reported to the test process through
// the binding window.__fakeHostBinding(kind, payload); answers come back the same way.
//
// This function is serialised into the page: it must not use anything from its module.

export const HOST_OPERATIONS = [
  'OpenInvoiceFiles',
  'ReleaseInvoiceFiles',
  'SaveGeneratedFile',
  'BuildSheets',
  'PinSheetDocument',
  'PrintPreviewWindow',
  'SaveSheetDocument',
  'SaveWorkbook',
  'LoadPrintSettings',
  'SavePrintSettings',
  'CheckAppUpdate',
  'StartAppUpdate',
  'SubmitWish',
  'LedgerMarks',
  'SearchLedger',
  'MarkLedgerReimbursed',
  'DeleteLedgerInvoices',
  'LedgerInfo',
  'LoadTeamLedger',
  'SaveTeamLedger',
];

export function installFakeHost(options) {
  const settings = options || {};
  if (settings.noHost) return;
  const missing = new Set(settings.missing || []);

  const send = (kind, payload) => window.__fakeHostBinding(kind, payload);
  const listeners = new Map();
  let dropHandler = null;
  // Calls are numbered so that settle() can tell which answers the page already holds.
  let calls = 0;
  const delivered = new Set();

  const App = {};
  for (const op of settings.operations) {
    if (missing.has(op)) continue;
    App[op] = (...args) => {
      const seq = (calls += 1);
      return send('call', { op, args, seq }).then((answer) => {
        delivered.add(seq);
        if (answer && answer.ok) return answer.value;
        // The real host rejects with the error text itself, not an Error object.
        throw answer ? answer.error : 'fake host: no answer';
      });
    };
  }

  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

  const runtime = {
    EventsOn(name, handler) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      send('eventsOn', { name });
      return () => listeners.get(name).delete(handler);
    },
    WindowSetAlwaysOnTop(flag) {
      send('alwaysOnTop', { flag });
    },
    OnFileDrop(handler, useDropTarget) {
      dropHandler = handler;
      send('onFileDrop', { useDropTarget });
    },
  };

  window.fpHost = { App, runtime };
  window.__fakeHost = {
    emit(name, payload) {
      for (const handler of Array.from(listeners.get(name) || [])) handler(payload);
    },
    // Runs the handlers of a host event; resolves once what they return has.
    emitAndWait(name, payload) {
      return Promise.all(Array.from(listeners.get(name) || []).map((handler) => handler(payload)));
    },
    drop(paths, x, y) {
      if (!dropHandler) return Promise.reject(new Error('no file-drop handler registered'));
      return Promise.resolve(dropHandler(x, y, paths));
    },
    hasDropHandler: () => dropHandler !== null,
    // Once the answers to the calls numbered `answered` are here, two task turns let what they
    // started run, with any zero-delay timers it set; a round trip then flushes the binding, so
    // every call made meanwhile has reached the test first.
    async settle(answered) {
      for (let turns = 0; !answered.every((seq) => delivered.has(seq)); turns += 1) {
        if (turns > 10_000) throw new Error('fake host: answers never arrived');
        await nextTask();
      }
      await nextTask();
      await nextTask();
      await send('settle', {});
    },
  };
}
