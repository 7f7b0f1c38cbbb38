// The invoice queue: its rows and filter tabs, sorting, drag reordering and removal. The counts,
// the upload line and the toolbar are the workspace view's (ctx.render).
import { escapeHtml } from '../utils.js';
import { isRedLetter, redLetterPairs, totalLineText } from './invoice-kinds.js';
import { ledgerMark } from './ledger-marks.js';
import {
  filterEntries,
  filterIndex,
  findDuplicateNumbers,
  formatInvoiceAmount,
  invoiceNumberTail,
  invoiceTypeLabel,
  isNumericInvoiceAmount,
  moveFile,
  placeTooltip,
  queueRowClass,
  queueStatusText,
  rowWindow,
  sortInvoiceFiles,
} from './queue-model.js';

// Past this many rows only those in view (and ROW_MARGIN more either side) are drawn, between
// two spacers that keep the list its height: a bundle of thousands redraws as fast as a few.
export const WINDOWED_FROM = 400;
const ROW_MARGIN = 30;
const ROW_HEIGHT_GUESS = 64;

const TRANSPARENT_PIXEL =
  'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

const TRASH_ICON =
  '<svg class="remove-icon" width="24" height="24" viewBox="0 0 24 24" aria-hidden="true"' +
  ' focusable="false"><path fill="none" stroke="#98a2b3" stroke-width="1.6"' +
  ' stroke-linecap="round" stroke-linejoin="round"' +
  ' d="M4.5 7h15M9.5 7V5.2c0-.7.5-1.2 1.2-1.2h2.6c.7 0 1.2.5 1.2 1.2V7M6.5 7l.8 11.6c.1 1' +
  ' .9 1.9 1.9 1.9h5.6c1 0 1.8-.8 1.9-1.9L17.5 7M10.2 10.5v6M13.8 10.5v6"/></svg>';

function amountText(value) {
  return isNumericInvoiceAmount(value) ? `${formatInvoiceAmount(value)}元` : '--';
}

// The formats an entry holds, as its tag reads ("PDF · OFD · XML"); a picture has none.
export function formatTagText(formats) {
  return (Array.isArray(formats) ? formats : []).filter((format) => format !== '图片').join(' · ');
}

function mismatchLineText(fields) {
  return `数据与二维码不一致：${fields.join('、')}`;
}

// The file name, and under it the formats' tag and the seller when known: the name keeps the
// cell's width. The tooltip names every file of the entry.
function nameCellTemplate(entry) {
  const name = escapeHtml(entry.name);
  const title = escapeHtml(
    Array.isArray(entry.members) ? entry.members.map((member) => member.name).join('\n') : entry.name,
  );
  const tag = entry.pairedTripSheet ? '发票 · 行程单' : formatTagText(entry.formats);
  const seller = entry.seller && entry.seller.name ? escapeHtml(entry.seller.name) : '';
  const sub =
    (tag ? `<span class="format-tag">${escapeHtml(tag)}</span>` : '') +
    (seller ? `<span class="seller-line" title="${seller}">${seller}</span>` : '');
  return (
    `<div class="queue-cell name" title="${title}">` +
    `<div class="file-name">${name}</div>` +
    (sub ? `<div class="name-sub">${sub}</div>` : '') +
    '</div>'
  );
}

// The ledger's amber line: the latest event, every event in its tooltip.
function ledgerTemplate(entry, marks) {
  const mark = ledgerMark(entry, marks);
  if (!mark) return '';
  return `<div class="meta-line ledger-line" title="${escapeHtml(mark.title)}">${escapeHtml(mark.text)}</div>`;
}

// The amount, and under a classic invoice's the total with tax when it differs.
function amountCellTemplate(entry) {
  const total = totalLineText(entry);
  return (
    `<div class="queue-cell amount">${escapeHtml(amountText(entry.invoiceAmount))}` +
    (total ? `<div class="total-line">${escapeHtml(total)}</div>` : '') +
    '</div>'
  );
}

function typeCellTemplate(entry) {
  const red = isRedLetter(entry) ? '<span class="red-tag">红字</span>' : '';
  return `<div class="queue-cell">${escapeHtml(invoiceTypeLabel(entry))}${red}</div>`;
}

// A red-letter invoice and its original name each other: "冲销原发票 No.{number}" under the red one,
// "已被红字发票 {number} 冲销" under the original.
export function redPairLineText(entry, partner) {
  if (!partner) return '';
  const number = String(partner.invoiceNumber ?? '').trim();
  return isRedLetter(entry) ? `冲销原发票 No.${number}` : `已被红字发票 No.${number} 冲销`;
}

// `marks`: the ledger's events by identity.
export function queueRowTemplate(entry, duplicates, partner = null, marks = {}) {
  const number = invoiceNumberTail(entry.invoiceNumber);
  const pairLine = redPairLineText(entry, partner);
  return (
    nameCellTemplate(entry) +
    typeCellTemplate(entry) +
    `<div class="queue-cell">${escapeHtml(number || '--')}</div>` +
    `<div class="queue-cell">${escapeHtml(entry.invoiceDate || '--')}</div>` +
    amountCellTemplate(entry) +
    `<div class="queue-cell status">${escapeHtml(queueStatusText(entry, duplicates))}</div>` +
    '<div class="queue-cell actions">' +
    `<button type="button" class="remove-btn delete-btn" aria-label="删除" title="删除">${TRASH_ICON}</button>` +
    '</div>' +
    previewErrorTemplate(entry) +
    mismatchTemplate(entry) +
    (pairLine ? `<div class="meta-line red-line">${escapeHtml(pairLine)}</div>` : '') +
    ledgerTemplate(entry, marks)
  );
}

// An XML alone has no pages: said on the error line, though it is no failure. One that could
// not be read says why instead.
export function previewErrorTemplate(entry) {
  if (entry.previewStatus === 'pageless') {
    if (!entry.invoiceNumber && entry.recognitionError) {
      const why = escapeHtml(entry.recognitionError);
      return `<div class="meta-line error-line" title="${why}">${why}</div>`;
    }
    return '<div class="meta-line error-line pageless">无版式文件，不参与打印</div>';
  }
  if (entry.previewStatus !== 'failed' || !entry.previewError) return '';
  const error = escapeHtml(entry.previewError);
  return `<div class="meta-line error-line" title="${error}">预览失败：${error}</div>`;
}

function mismatchTemplate(entry) {
  if (!Array.isArray(entry.mismatches) || entry.mismatches.length === 0) return '';
  return `<div class="meta-line warn-line">${escapeHtml(mismatchLineText(entry.mismatches))}</div>`;
}

// releaseEntries(entries): the intake takes entries out of state.files and lets the host drop
// them; scheduleRebuild(): the preview follows a changed order or a removal.
export function createQueueService(ctx, { releaseEntries, scheduleRebuild }) {
  const { state, elements } = ctx;
  const doc = document;

  const tooltip = doc.createElement('div');
  tooltip.className = 'drag-tooltip';
  tooltip.textContent = '可按住拖动，调整发票顺序';
  doc.body.appendChild(tooltip);

  const dragImage = new Image();
  dragImage.src = TRANSPARENT_PIXEL;

  let rowHeight = ROW_HEIGHT_GUESS;
  let rowHeightMeasured = false;

  function rows() {
    return Array.from(elements.queue.querySelectorAll('.queue-item'));
  }

  function setActiveRow(row) {
    for (const other of rows()) {
      if (other !== row) other.classList.remove('row-active');
    }
    if (row) row.classList.add('row-active');
    tooltip.classList.toggle('visible', Boolean(row));
  }

  function rowAt(x, y) {
    const hit = doc.elementFromPoint(x, y);
    const row = hit && hit.closest ? hit.closest('.queue-item') : null;
    return row && elements.queue.contains(row) ? row : null;
  }

  function markActiveRow(x, y) {
    setActiveRow(rowAt(x, y));
  }

  function placeDragTooltip(row) {
    const rect = row.getBoundingClientRect();
    const { left, top } = placeTooltip(
      rect,
      tooltip.offsetWidth,
      tooltip.offsetHeight,
      window.innerWidth,
      window.innerHeight,
    );
    tooltip.style.left = `${left}px`;
    tooltip.style.top = `${top}px`;
  }

  function setEmptyLook(empty) {
    elements.tableCard.classList.toggle('is-empty', empty);
    elements.invoiceArea.classList.toggle('is-empty', empty);
  }

  function showEmptyCard() {
    elements.queue.appendChild(elements.queueEmptyTemplate.content.cloneNode(true));
  }

  function startRowDrag(event, row, entry) {
    state.dragFileId = entry.localFileId;
    state.dragDirty = false;
    row.classList.add('dragging');
    doc.body.classList.add('queue-dragging', 'drag-hint-dismissed');
    markActiveRow(event.clientX, event.clientY);
    const transfer = event.dataTransfer;
    if (transfer) {
      transfer.setDragImage(dragImage, 0, 0);
      transfer.effectAllowed = 'move';
      transfer.setData('text/plain', entry.localFileId);
    }
  }

  function dragOverRow(event, entry, dropIndex) {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
    if (state.dragFileId === null || state.dragFileId === entry.localFileId) return;
    markActiveRow(event.clientX, event.clientY);
    const from = state.files.findIndex((file) => file.localFileId === state.dragFileId);
    if (from < 0 || from === dropIndex) return;
    const moved = moveFile(state.files, from, dropIndex);
    if (!moved) return;
    state.files = moved;
    state.dragDirty = true;
    renderQueue();
  }

  // Ends the current row drag once: the row it started on reports the end (also after
  // the row was redrawn away); the document's drag end is a fallback.
  function finishRowDrag(row) {
    if (row) row.classList.remove('dragging');
    doc.body.classList.remove('queue-dragging');
    if (state.dragFileId === null) return;
    state.dragFileId = null;
    if (state.dragDirty) {
      state.dragDirty = false;
      scheduleRebuild();
    } else {
      renderQueue();
    }
  }

  // Only the row goes: the other rows keep their looks until the rebuild redraws them all.
  function removeEntry(entry, row) {
    releaseEntries([entry]);
    row.remove();
    if (state.files.length === 0) {
      elements.queue.replaceChildren();
      showEmptyCard();
      setEmptyLook(true);
    }
    ctx.render();
    scheduleRebuild();
  }

  // The rows drawn, by entry, with the looks they were drawn with: a redraw refills only the
  // rows whose looks changed and moves none that keeps its place, so a reading redraws its own
  // row, not the list (a list of hundreds redrawn whole at every reading kept the window busy).
  let drawn = new Map();
  const spacers = { before: null, after: null };

  function forgetRows() {
    drawn = new Map();
    elements.queue.replaceChildren();
  }

  function fillRow(drawnRow, entry, looks, html) {
    const { row } = drawnRow;
    row.className = looks;
    row.innerHTML = html;
    Object.assign(drawnRow, { looks, html });
    const removeButton = row.querySelector('.remove-btn');
    removeButton.addEventListener('click', (event) => {
      event.stopPropagation();
      removeEntry(entry, row);
    });
  }

  function spacer(which, rows) {
    if (!spacers[which]) {
      spacers[which] = doc.createElement('div');
      spacers[which].className = 'queue-spacer';
    }
    spacers[which].style.height = `${rows * rowHeight}px`;
    return spacers[which];
  }

  // The entry's row, drawn anew only where its looks changed; `dropIndex` is where a row
  // dragged over it goes.
  function rowFor(entry, duplicates, dropIndex, partner) {
    const looks = queueRowClass(entry, duplicates);
    const html = queueRowTemplate(entry, duplicates, partner, state.ledgerMarks);
    const kept = drawn.get(entry);
    if (kept) {
      kept.dropIndex = dropIndex;
      if (kept.looks !== looks || kept.html !== html) fillRow(kept, entry, looks, html);
      return kept;
    }
    const row = doc.createElement('div');
    const made = { row, dropIndex, looks: '', html: '' };
    row.dataset.fileId = entry.localFileId;
    row.draggable = true;
    fillRow(made, entry, looks, html);
    row.addEventListener('dragstart', (event) => startRowDrag(event, row, entry));
    row.addEventListener('dragover', (event) => dragOverRow(event, entry, made.dropIndex));
    row.addEventListener('drop', (event) => {
      event.preventDefault();
      doc.body.classList.remove('queue-dragging');
    });
    row.addEventListener('dragend', () => finishRowDrag(row));
    return made;
  }

  // The list's children made `nodes`, in order, moving only what is out of place.
  function placeChildren(box, nodes) {
    let at = box.firstChild;
    for (const node of nodes) {
      if (node === at) {
        at = at.nextSibling;
        continue;
      }
      box.insertBefore(node, at);
    }
    while (at) {
      const next = at.nextSibling;
      at.remove();
      at = next;
    }
  }

  function renderQueue() {
    const activeRow = elements.queue.querySelector('.queue-item.row-active');
    const activeId = activeRow ? activeRow.dataset.fileId : null;

    const duplicates = findDuplicateNumbers(state.files);
    const redPairs = redLetterPairs(state.files);
    const shown = filterEntries(state.files, state.queueFilter, duplicates, state.ledgerMarks);

    const active = filterIndex(state.queueFilter);
    elements.invoiceTabs.forEach((tab, index) => tab.classList.toggle('active', index === active));

    const empty = state.files.length === 0;
    setEmptyLook(empty);
    if (empty) {
      tooltip.classList.remove('visible');
      forgetRows();
      showEmptyCard();
      return;
    }
    if (shown.length === 0) {
      tooltip.classList.remove('visible');
      forgetRows();
      const box = doc.createElement('div');
      box.className = 'queue-empty';
      const tip = doc.createElement('div');
      tip.className = 'queue-empty-tip';
      tip.textContent = '当前筛选暂无发票';
      box.appendChild(tip);
      elements.queue.appendChild(box);
      return;
    }

    const windowed = shown.length > WINDOWED_FROM;
    // Read only where needed: it lays the page out there and then.
    const { first, last } = windowed
      ? rowWindow(shown.length, elements.queue.scrollTop, elements.queue.clientHeight, rowHeight, ROW_MARGIN)
      : { first: 0, last: shown.length };
    const positions = new Map(state.files.map((entry, index) => [entry, index]));
    const nodes = [];
    if (first > 0) nodes.push(spacer('before', first));
    let restored = null;
    const built = [];
    const nowDrawn = new Map();
    for (const entry of shown.slice(first, last)) {
      const drawnRow = rowFor(entry, duplicates, positions.get(entry), redPairs.get(entry));
      nowDrawn.set(entry, drawnRow);
      const { row } = drawnRow;
      if (activeId !== null && entry.localFileId === activeId) restored = row;
      built.push(row);
      nodes.push(row);
    }
    drawn = nowDrawn;
    if (last < shown.length) nodes.push(spacer('after', shown.length - last));
    placeChildren(elements.queue, nodes);
    if (windowed && !rowHeightMeasured && built.length > 0) {
      // Measured once, from the first rows drawn: the spacers then stay put while scrolling.
      rowHeightMeasured = true;
      rowHeight = built.reduce((sum, row) => sum + row.offsetHeight, 0) / built.length || rowHeight;
      renderQueue();
      return;
    }
    if (restored) {
      setActiveRow(restored);
      placeDragTooltip(restored);
    } else {
      tooltip.classList.remove('visible');
    }
  }

  function applySort() {
    if (state.files.length === 0) return;
    state.files = sortInvoiceFiles(
      state.files,
      elements.sortField.value,
      elements.unrecognizedPlacement.value,
    );
    scheduleRebuild();
  }

  // Pointer over the list: highlight the row under it and show the hint above that row.
  elements.queue.addEventListener('mouseover', (event) => {
    const row = event.target.closest ? event.target.closest('.queue-item') : null;
    if (row && elements.queue.contains(row)) placeDragTooltip(row);
  });
  elements.queue.addEventListener('mousemove', (event) => {
    markActiveRow(event.clientX, event.clientY);
    const row = rowAt(event.clientX, event.clientY);
    if (row) placeDragTooltip(row);
  });
  elements.queue.addEventListener('mouseleave', () => setActiveRow(null));
  // A windowed list draws the rows scrolled into view, once per frame.
  let scrollFrame = 0;
  elements.queue.addEventListener('scroll', () => {
    if (scrollFrame || state.files.length <= WINDOWED_FROM) return;
    scrollFrame = requestAnimationFrame(() => {
      scrollFrame = 0;
      renderQueue();
    });
  });

  doc.addEventListener('dragover', (event) => {
    if (state.dragFileId !== null) {
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
    }
    markActiveRow(event.clientX, event.clientY);
  });
  doc.addEventListener('drop', () => {
    doc.body.classList.remove('queue-dragging');
  });
  doc.addEventListener('dragend', () => finishRowDrag(null));

  return { renderQueue, applySort };
}
