// Short self-dismissing messages stacked at the top right; they cannot be clicked.

const KINDS = new Set(['success', 'error', 'warning', 'info']);
const DEFAULT_DURATION = 2600;
const LEAVE_MS = 220;

function normalizeKind(kind) {
  const text = kind == null ? '' : String(kind).trim();
  return KINDS.has(text) ? text : 'info';
}

export function createNoticeService(ctx) {
  const timers = new Map();
  let counter = 0;

  function host() {
    return ctx.elements.noticeHost || null;
  }

  function dismissNotice(id) {
    if (timers.has(id)) {
      clearTimeout(timers.get(id));
      timers.delete(id);
    }
    const container = host();
    if (!container) return;
    const element = Array.from(container.children).find((child) => child.dataset.id === id);
    if (!element) return;
    element.classList.add('is-leaving');
    setTimeout(() => element.remove(), LEAVE_MS);
  }

  function show(kind, message, duration = DEFAULT_DURATION) {
    const text = (message == null ? '' : String(message)).trim();
    const container = host();
    if (!text || !container) return;

    // The counter keeps ids unique within one millisecond.
    const id = `notice-${Date.now()}-${counter}`;
    counter += 1;

    const element = document.createElement('div');
    element.className = `global-notice is-${normalizeKind(kind)}`;
    element.dataset.id = id;
    element.textContent = text;
    container.appendChild(element);

    const ms = Number(duration);
    if (ms > 0) timers.set(id, setTimeout(() => dismissNotice(id), ms));
  }

  return {
    show,
    success: (message, duration) => show('success', message, duration),
    error: (message, duration) => show('error', message, duration),
    warning: (message, duration) => show('warning', message, duration),
    info: (message, duration) => show('info', message, duration),
  };
}
