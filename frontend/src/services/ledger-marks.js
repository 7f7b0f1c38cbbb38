// Pure rules of what the ledger tells about an entry: the amber line on its row ("已于
// 2026-11-03 打印", the latest event), the tooltip with every event, whether it counts as
// processed, and the workbook's "历史" text. The host sends each identity's events latest
// first. Nothing here touches the state or the document.

const EVENT_WORDS = Object.freeze({
  printed: '打印',
  saved: '存入PDF',
  exported: '导出表格',
  reimbursed: '报销',
  unreimbursed: '取消报销',
});

function eventWord(kind) {
  return EVENT_WORDS[kind] || String(kind ?? '');
}

// "已于 2026-11-03 打印", or "已于 2026-11-03 由 {用户名} 打印" for a colleague's event.
export function ledgerEventText(event) {
  const e = event || {};
  const who = e.colleague && e.user ? `由 ${e.user} ` : '';
  return `已于 ${String(e.date ?? '')} ${who}${eventWord(e.kind)}`;
}

// The event with what it says beside its kind: printer and sheets, the file's name, the note.
export function ledgerEventDetail(event) {
  const e = event || {};
  const parts = [];
  if (e.printer) parts.push(`打印机 ${e.printer}`);
  if (Number.isInteger(e.sheets)) parts.push(`${e.sheets} 张`);
  if (e.fileName) parts.push(e.fileName);
  if (e.note) parts.push(`备注：${e.note}`);
  return parts.length ? `${ledgerEventText(e)}（${parts.join('，')}）` : ledgerEventText(e);
}

export function entryLedgerEvents(entry, marks) {
  const key = entry && entry.ledgerKey ? String(entry.ledgerKey) : '';
  const events = key && marks ? marks[key] : null;
  return Array.isArray(events) ? events : [];
}

// The row's mark: the latest event, the rest in the tooltip; null when the ledger has none.
export function ledgerMark(entry, marks) {
  const events = entryLedgerEvents(entry, marks);
  if (events.length === 0) return null;
  return { text: ledgerEventText(events[0]), title: events.map(ledgerEventDetail).join('\n') };
}

export function isProcessedEntry(entry, marks) {
  return entryLedgerEvents(entry, marks).length > 0;
}

// The workbook's "历史": the latest event, empty when there is none.
export function latestLedgerText(entry, marks) {
  const events = entryLedgerEvents(entry, marks);
  return events.length ? ledgerEventText(events[0]) : '';
}

// The identities of the entries, each once, to ask the host about.
export function ledgerKeys(files) {
  const keys = new Set();
  for (const entry of Array.isArray(files) ? files : []) {
    if (entry && entry.ledgerKey) keys.add(String(entry.ledgerKey));
  }
  return Array.from(keys);
}
