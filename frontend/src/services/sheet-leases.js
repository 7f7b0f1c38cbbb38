// Holds on image sources (object URLs) that a print or a PDF download is still reading.
//
// Contract for whoever releases sources (revokePageSources): release an owned object URL with
// `revokeSource(src)` instead of URL.revokeObjectURL. A source nobody holds is revoked at once;
// a held source is revoked when its last hold ends, so a rebuild or a clear that finishes while
// a print or download runs never pulls an image out from under it. Each URL is revoked at most once.

export function createSourceLeases(revoke = (src) => URL.revokeObjectURL(src)) {
  const holdCounts = new Map();
  const waiting = new Set();

  function revokeSource(src) {
    const key = String(src);
    if (holdCounts.has(key)) {
      waiting.add(key);
      return;
    }
    revoke(key);
  }

  // Takes sheet or page records ({src}) or plain source texts; returns the release function,
  // which may be called any number of times and acts once.
  function holdSources(items) {
    const held = [];
    for (const item of Array.isArray(items) ? items : []) {
      const src = item && typeof item === 'object' ? item.src : item;
      if (src == null) continue;
      const key = String(src);
      holdCounts.set(key, (holdCounts.get(key) || 0) + 1);
      held.push(key);
    }
    let released = false;
    return function release() {
      if (released) return;
      released = true;
      for (const key of held) {
        const left = (holdCounts.get(key) || 1) - 1;
        if (left > 0) {
          holdCounts.set(key, left);
          continue;
        }
        holdCounts.delete(key);
        if (waiting.delete(key)) revoke(key);
      }
    };
  }

  function isSourceHeld(src) {
    return holdCounts.has(String(src));
  }

  return { holdSources, revokeSource, isSourceHeld };
}

const shared = createSourceLeases();

export const holdSources = shared.holdSources;
export const revokeSource = shared.revokeSource;
export const isSourceHeld = shared.isSourceHeld;
