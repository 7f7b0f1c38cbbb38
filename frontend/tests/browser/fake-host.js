// The stand-in for the host runtime, injected into the page before any page script runs
// (Playwright addInitScript). It mirrors window.fpHost: App operations that return
// promises and reject with plain strings, runtime.EventsOn / WindowSetAlwaysOnTop /
// OnFileDrop. Everything the page does with it is reported to the test process through
// the binding window.__fakeHostBinding(kind, payload); answers come back the same way.
//
// This function is serialised into the page: it must not use anything from its module.

export const HOST_OPERATIONS = [
  'OpenInvoiceFiles',
  'LoadInvoiceFiles',
  'ReleaseInvoiceFiles',
  'SaveGeneratedFile',
  'BuildSheets',
  'PrintPreviewWindow',
  'SaveSheetDocument',
  'CheckAppUpdate',
  'StartAppUpdate',
  'SubmitWish',
];

export function installFakeHost(options) {
  const settings = options || {};
  if (settings.noHost) return;
  const missing = new Set(settings.missing || []);

  const send = (kind, payload) => window.__fakeHostBinding(kind, payload);
  const listeners = new Map();
  let dropHandler = null;

  const App = {};
  for (const op of settings.operations) {
    if (missing.has(op)) continue;
    App[op] = (...args) =>
      send('call', { op, args }).then((answer) => {
        if (answer && answer.ok) return answer.value;
        // The real host rejects with the error text itself, not an Error object.
        throw answer ? answer.error : 'fake host: no answer';
      });
  }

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
    drop(paths, x, y) {
      if (!dropHandler) return Promise.reject(new Error('no file-drop handler registered'));
      return Promise.resolve(dropHandler(x, y, paths));
    },
    hasDropHandler: () => dropHandler !== null,
  };
}
