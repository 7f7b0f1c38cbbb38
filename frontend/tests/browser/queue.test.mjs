// The invoice queue in chromium: rows, statuses, filters, summary, toolbar, removal,
// sorting, row dragging and the drag hint.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openModulePage } from './module-page.mjs';

const TIMEOUT = 120_000;

// Opens the module page with a real queue service over `entries` (partial entry records)
// and leaves window.q = { ctx, support } for the test body.
async function openQueue(entries, options = {}) {
  const app = await openModulePage(options);
  await app.page.evaluate(async (list) => {
    const support = await import('/tests/browser/module-support.js');
    const ctx = support.makeContext({ realQueue: true });
    ctx.state.files = list.map((fields, index) => ({
      localFileId: `id-${index}`,
      name: `f${index}.pdf`,
      previewStatus: 'ready',
      pages: [],
      invoiceType: '04',
      invoiceCode: '',
      invoiceDate: '2024-01-01',
      invoiceNumber: '',
      invoiceAmount: 1,
      invoiceCheckCode: '',
      qrRawText: '',
      previewError: '',
      recognitionError: '',
      recognitionStatus: 'ready',
      ...fields,
    }));
    ctx.renderAll();
    // A row's look as the user sees it, by its text colour: red for a duplicate, faded for an
    // incomplete entry, plain otherwise.
    const looks = { 'rgb(217, 45, 32)': 'red', 'rgba(29, 41, 57, 0.5)': 'faded', 'rgb(29, 41, 57)': 'plain' };
    const lookOf = (row) => looks[getComputedStyle(row).color] ?? getComputedStyle(row).color;
    window.q = { ctx, support, lookOf };
  }, entries);
  return app;
}

function rowsOf(page) {
  return page.evaluate(() => {
    const { lookOf } = window.q;
    return Array.from(document.querySelectorAll('#queue .queue-item')).map((row) => ({
      id: row.dataset.fileId,
      look: lookOf(row),
      cells: Array.from(row.querySelectorAll('.queue-cell')).map((cell) => cell.textContent),
      error: row.querySelector('.error-line') ? row.querySelector('.error-line').textContent : null,
    }));
  });
}

function texts(page, ids) {
  return page.evaluate((list) => list.map((id) => document.getElementById(id).textContent), ids);
}

test('duplicates, cells and removal', { timeout: TIMEOUT }, async () => {
  const app = await openQueue([
    { name: 'x1.pdf', invoiceNumber: '12345678901234567890', invoiceAmount: 1234.5, invoiceType: '01' },
    { name: 'x2.pdf', invoiceNumber: '12345678901234567890', invoiceAmount: -0.5, invoiceType: '' },
    { name: 'y.pdf', invoiceNumber: '1234', invoiceAmount: 7, invoiceType: '10' },
  ]);
  const { page } = app;
  try {
    assert.deepEqual(await rowsOf(page), [
      { id: 'id-0', look: 'red', cells: ['x1.pdf', '专票', '567890', '2024-01-01', '1,234.50元', '重复', ''], error: null },
      { id: 'id-1', look: 'red', cells: ['x2.pdf', '--红字', '567890', '2024-01-01', '-0.50元', '重复', ''], error: null },
      { id: 'id-2', look: 'plain', cells: ['y.pdf', '普票', '1234', '2024-01-01', '7.00元', '正常', ''], error: null },
    ]);
    assert.deepEqual(await texts(page, ['file-count', 'duplicate-count', 'unrecognized-count']), ['3', '2', '0']);

    // read in the same task as the click, before the scheduled rebuild can run
    const after = await page.evaluate(() => {
      const { lookOf } = window.q;
      document.querySelector('[data-file-id="id-0"] .remove-btn').click();
      return {
        counts: ['file-count', 'duplicate-count'].map((id) => document.getElementById(id).textContent),
        rows: Array.from(document.querySelectorAll('#queue .queue-item')).map((row) => [
          row.dataset.fileId,
          lookOf(row),
          row.querySelector('.status').textContent,
        ]),
      };
    });
    assert.deepEqual(after.counts, ['2', '0']);
    assert.deepEqual(after.rows, [
      ['id-1', 'red', '重复'],
      ['id-2', 'plain', '正常'],
    ]);
    const state = await page.evaluate(() => [window.q.ctx.calls.schedules, window.q.ctx.state.files.length]);
    assert.deepEqual(state, [1, 2]);
    // the rebuild's full re-render brings the former duplicate back to normal
    await page.waitForFunction(() => document.querySelector('[data-file-id="id-1"] .status').textContent === '正常');
    assert.deepEqual((await rowsOf(page)).map((row) => [row.look, row.cells[5]]), [
      ['plain', '正常'],
      ['plain', '正常'],
    ]);

    // removing the last entries brings back the empty-state card
    await page.click('[data-file-id="id-1"] .remove-btn');
    await page.click('[data-file-id="id-2"] .remove-btn');
    const empty = await page.evaluate(() => ({
      card: Boolean(document.querySelector('#queue .queue-empty-card')),
      tableEmpty: document.querySelector('.table-card').classList.contains('is-empty'),
      areaEmpty: document.querySelector('.invoice-area').classList.contains('is-empty'),
    }));
    assert.deepEqual(empty, { card: true, tableEmpty: true, areaEmpty: true });
  } finally {
    await app.close();
  }
});

test('statuses, warn rows, error line and markup in names', { timeout: TIMEOUT }, async () => {
  const app = await openQueue([
    { name: '<img src=x onerror="window.pwned=1">&amp;.pdf', recognitionStatus: 'pending', previewStatus: 'pending', invoiceDate: '', invoiceAmount: null },
    { name: 'fail.pdf', previewStatus: 'failed', previewError: '<b>Invalid PDF structure.</b>', recognitionStatus: 'unrecognized', invoiceDate: '', invoiceAmount: null },
    { name: 'noamount.pdf', invoiceNumber: '55', invoiceAmount: null },
  ]);
  const { page } = app;
  try {
    const rows = await rowsOf(page);
    assert.deepEqual(rows[0].cells.slice(0, 6), ['<img src=x onerror="window.pwned=1">&amp;.pdf', '普票', '--', '--', '--', '处理中']);
    assert.equal(rows[0].look, 'plain');
    assert.deepEqual(rows[1].cells.slice(4, 6), ['--', '未识别']);
    assert.equal(rows[1].look, 'faded');
    assert.equal(rows[1].error, '预览失败：<b>Invalid PDF structure.</b>');
    assert.deepEqual([rows[2].look, rows[2].cells[5]], ['faded', '正常']);
    const markup = await page.evaluate(() => ({
      images: document.querySelectorAll('#queue img').length,
      bold: document.querySelectorAll('#queue b').length,
      pwned: window.pwned === 1,
      title: document.querySelector('#queue .queue-cell.name').getAttribute('title'),
      errorTitle: document.querySelector('#queue .error-line').getAttribute('title'),
    }));
    assert.deepEqual(markup, {
      images: 0,
      bold: 0,
      pwned: false,
      title: '<img src=x onerror="window.pwned=1">&amp;.pdf',
      errorTitle: '<b>Invalid PDF structure.</b>',
    });
  } finally {
    await app.close();
  }
});

test('summary, filters, upload line and toolbar', { timeout: TIMEOUT }, async () => {
  const app = await openQueue([
    { invoiceType: '01', invoiceAmount: 100, invoiceNumber: '1' },
    { invoiceType: '04', invoiceAmount: 50.5, invoiceNumber: '2' },
    { recognitionStatus: 'unrecognized', invoiceAmount: null, invoiceDate: '', invoiceType: '' },
  ]);
  const { page } = app;
  try {
    assert.deepEqual(
      await texts(page, ['recognized-count', 'recognized-amount', 'normal-count', 'normal-amount', 'special-count', 'special-amount', 'unrecognized-count', 'duplicate-count']),
      ['2', '150.50元', '1', '50.50元', '1', '100.00元', '1', '0'],
    );
    const filtered = await page.evaluate(() => {
      const { ctx } = window.q;
      const out = {};
      for (const filter of ['duplicate', 'unrecognized', 'all']) {
        ctx.state.queueFilter = filter;
        ctx.services.queue.renderQueue();
        out[filter] = {
          rows: document.querySelectorAll('#queue .queue-item').length,
          tip: document.querySelector('#queue .queue-empty-tip')?.textContent ?? null,
          active: ctx.elements.invoiceTabs.map((tab) => tab.classList.contains('active')),
        };
      }
      return out;
    });
    assert.deepEqual(filtered, {
      duplicate: { rows: 0, tip: '当前筛选暂无发票', active: [false, true, false] },
      unrecognized: { rows: 1, tip: null, active: [false, false, true] },
      all: { rows: 3, tip: null, active: [true, false, false] },
    });

    const lines = await page.evaluate(() => {
      const { ctx } = window.q;
      const read = () => {
        ctx.render();
        const sub = ctx.elements.uploadSub;
        return [sub.textContent, sub.classList.contains('busy'), sub.classList.contains('empty')];
      };
      const out = [];
      Object.assign(ctx.state, { isUploading: true, uploadDone: 1, uploadTotal: 3 });
      out.push(read());
      Object.assign(ctx.state, { isUploading: false, uploadDone: 0, uploadTotal: 0 });
      ctx.state.files = ctx.state.files.concat(ctx.state.files.slice(0, 2).map((e, i) => ({ ...e, localFileId: `more${i}` })));
      out.push(read());
      const saved = ctx.state.files;
      ctx.state.files = [];
      out.push(read());
      ctx.state.files = saved;
      return out;
    });
    assert.deepEqual(lines, [
      ['正在处理 1/3 个文件...', true, false],
      ['已上传5/5个文件', false, false],
      ['或点击选择本地文件（支持多选）', false, true],
    ]);

    const toolbar = await page.evaluate(() => {
      const { ctx } = window.q;
      const read = () => {
        ctx.render();
        const e = ctx.elements;
        return [e.downloadButton, e.printButton, e.exportDataButton, e.sortField]
          .map((el) => (el.disabled ? 'off' : 'on') + (el.querySelector('.btn-label') ? `:${el.querySelector('.btn-label').textContent}` : ''));
      };
      const out = [read()];
      ctx.state.previewPages = [{ src: 'sheet/x', orientation: 'portrait' }];
      out.push(read());
      ctx.state.isExporting = true;
      out.push(read());
      return out;
    });
    assert.deepEqual(toolbar, [
      ['off:下载PDF', 'off:一键打印', 'on:导出表格', 'on'],
      ['on:下载PDF', 'on:一键打印', 'on:导出表格', 'on'],
      ['off:下载PDF', 'off:一键打印', 'off:导出中...', 'on'],
    ]);
  } finally {
    await app.close();
  }
});

test('sorting by both chains schedules a rebuild', { timeout: TIMEOUT }, async () => {
  const app = await openQueue([
    { name: 'P', invoiceDate: '2024-02-01', invoiceType: '04', invoiceNumber: '1' },
    { name: 'Q', invoiceDate: '2024-01-15', invoiceType: '01', invoiceNumber: '2' },
    { name: 'R', invoiceDate: '', invoiceNumber: '', recognitionStatus: 'unrecognized' },
    { name: 'S', invoiceDate: '2024-01-15', invoiceType: '04', invoiceNumber: '3' },
  ]);
  try {
    const out = await app.page.evaluate(() => {
      const { ctx } = window.q;
      const names = () => ctx.state.files.map((e) => e.name).join('');
      ctx.services.queue.applySort();
      const dateOnly = names();
      ctx.elements.sortField.value = 'type-date';
      ctx.services.queue.applySort();
      return [dateOnly, names(), ctx.calls.schedules];
    });
    assert.deepEqual(out, ['SQPR', 'SPQR', 2]);
  } finally {
    await app.close();
  }
});

// Drags from the left of one row's name onto the middle of another's: onto its own row the
// pointer still moves far enough to start a drag.
async function dragRow(page, fromId, toId) {
  const from = page.locator(`[data-file-id="${fromId}"] .queue-cell.name`);
  const to = page.locator(`[data-file-id="${toId}"] .queue-cell.name`);
  const box = await to.boundingBox();
  await from.dragTo(to, {
    sourcePosition: { x: 2, y: 2 },
    targetPosition: { x: box.width / 2, y: box.height / 2 },
  });
}

test('dragging rows reorders the queue; a drag that moves nothing schedules no rebuild', { timeout: TIMEOUT }, async () => {
  const entries = ['A', 'B', 'C', 'D'].map((name, i) => ({ name, invoiceNumber: String(i + 1) }));
  const app = await openQueue(entries);
  const { page } = app;
  const order = () => page.evaluate(() => window.q.ctx.state.files.map((e) => e.name).join(''));
  const schedules = () => page.evaluate(() => window.q.ctx.calls.schedules);
  try {
    await dragRow(page, 'id-0', 'id-2');
    assert.equal(await order(), 'BCAD');
    await page.evaluate(() => window.q.support.waitFor(() => window.q.ctx.state.dragFileId === null));
    assert.equal(await schedules(), 1);
    const afterDrag = await page.evaluate(() => ({
      dragging: document.querySelectorAll('.queue-item.dragging').length,
      bodyDragging: document.body.classList.contains('queue-dragging'),
      dismissed: document.body.classList.contains('drag-hint-dismissed'),
      dirty: window.q.ctx.state.dragDirty,
    }));
    assert.deepEqual(afterDrag, { dragging: 0, bodyDragging: false, dismissed: true, dirty: false });

    // back to A, B, C, D, then D onto B
    await page.evaluate(() => {
      const { ctx } = window.q;
      ctx.state.files = ['A', 'B', 'C', 'D'].map((name) => ctx.state.files.find((e) => e.name === name));
      ctx.services.queue.renderQueue();
    });
    const ids = await page.evaluate(() => window.q.ctx.state.files.map((e) => e.localFileId));
    await dragRow(page, ids[3], ids[1]);
    assert.equal(await order(), 'ADBC');
    assert.equal(await schedules(), 2);

    // a drag onto its own row moves nothing: no rebuild, the row stays the one drawn (a mark on
    // it survives) and loses its drag look
    await page.evaluate(() => {
      document.querySelector('#queue .queue-item').dataset.beforeDrag = 'yes';
    });
    await dragRow(page, ids[0], ids[0]);
    assert.equal(await order(), 'ADBC');
    assert.equal(await schedules(), 2);
    const firstRow = await page.evaluate(() => {
      const row = document.querySelector('#queue .queue-item');
      return {
        id: row.dataset.fileId,
        marked: row.dataset.beforeDrag === 'yes',
        dragging: document.querySelectorAll('.queue-item.dragging').length,
      };
    });
    assert.deepEqual(firstRow, { id: ids[0], marked: true, dragging: 0 });
  } finally {
    await app.close();
  }
});

test('the drag hint sits above a row, below one at the top, and inside a narrow window', { timeout: TIMEOUT }, async () => {
  const entries = Array.from({ length: 6 }, (_, i) => ({ name: `row${i}`, invoiceNumber: String(i) }));
  for (const width of [1200, 200]) {
    const app = await openQueue(entries, { viewport: { width, height: 800 } });
    const { page } = app;
    try {
      const result = await page.evaluate(() => {
        const rows = document.querySelectorAll('#queue .queue-item');
        const hover = (row) => {
          const rect = row.getBoundingClientRect();
          row.querySelector('.queue-cell').dispatchEvent(new MouseEvent('mouseover', { bubbles: true, clientX: rect.left + 5, clientY: rect.top + 5 }));
          document.querySelector('#queue').dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: rect.left + 5, clientY: rect.top + 5 }));
          const tip = document.querySelector('.drag-tooltip');
          return {
            left: parseFloat(tip.style.left),
            top: parseFloat(tip.style.top),
            rowTop: rect.top,
            rowBottom: rect.bottom,
            rowCentre: rect.left + rect.width / 2,
            visible: tip.classList.contains('visible') && getComputedStyle(tip).visibility === 'visible',
            active: row.classList.contains('row-active'),
          };
        };
        window.scrollTo(0, 0);
        return { first: hover(rows[0]), later: hover(rows[4]) };
      });
      const { first, later } = result;
      assert.ok(first.rowTop < 29, `first row at ${first.rowTop}`);
      assert.equal(first.top, first.rowBottom, 'below the top row');
      assert.equal(later.top, later.rowTop - 29, 'above a lower row');
      assert.equal(first.visible, true);
      assert.equal(first.active, true);
      if (width === 200) assert.equal(first.left, 83);
      else assert.equal(first.left, Math.min(Math.max(first.rowCentre, 117), width - 117));
    } finally {
      await app.close();
    }
  }
});

test('a long queue draws only the rows in view; scrolling brings the others', { timeout: TIMEOUT }, async () => {
  const count = 2000;
  const entries = Array.from({ length: count }, (_, i) => ({ name: `f${i}.pdf`, invoiceNumber: String(10000 + i) }));
  // The first and the last are duplicates of each other: told whatever rows are drawn.
  entries[count - 1].invoiceNumber = entries[0].invoiceNumber;
  const app = await openQueue(entries);
  const { page } = app;
  // The queue scrolls in a box as tall as in the workspace's frame (this page has only the rows' styles).
  await page.evaluate(() => {
    Object.assign(document.getElementById('queue').style, { height: '600px', overflow: 'auto' });
    window.q.ctx.renderAll();
  });
  const drawn = () =>
    page.evaluate(() => Array.from(document.querySelectorAll('#queue .queue-item'), (row) => Number(row.dataset.fileId.slice(3))));
  const scrollTo = (fraction) =>
    page.evaluate((f) => {
      const queue = document.getElementById('queue');
      queue.scrollTop = f * queue.scrollHeight;
    }, fraction);
  try {
    const first = await drawn();
    assert.equal(first[0], 0);
    assert.ok(first.length < 200, `${first.length} rows drawn`);
    assert.deepEqual(await texts(page, ['file-count', 'duplicate-count']), [String(count), '2']);
    const sizes = await page.evaluate(() => {
      const queue = document.getElementById('queue');
      return { list: queue.scrollHeight, row: queue.querySelector('.queue-item').offsetHeight };
    });
    assert.ok(sizes.list > 0.9 * count * sizes.row, 'the list keeps the height of all its rows');

    await scrollTo(1);
    await page.waitForFunction((last) => document.querySelector(`[data-file-id="id-${last}"]`), count - 1, { timeout: 10_000 });
    const end = await drawn();
    assert.ok(end.length < 200);
    assert.equal(end[end.length - 1], count - 1);
    assert.deepEqual(
      (await rowsOf(page)).slice(-1).map((row) => [row.look, row.cells[5]]),
      [['red', '重复']],
    );

    await scrollTo(0.5);
    await page.waitForFunction(() => document.querySelector('[data-file-id="id-1000"]'), null, { timeout: 10_000 });
    // A redraw (a reading arriving) keeps the rows in view where they are.
    const before = await drawn();
    await page.evaluate(() => window.q.ctx.renderAll());
    assert.deepEqual(await drawn(), before);
  } finally {
    await app.close();
  }
});

// Readings come many a second: a redraw refills only the rows whose looks changed and leaves
// the others, element and all, where they are. A new order, a removal and a duplicate made by a
// reading still show.
test('a redraw refills only the rows that changed, and follows order, removal and duplicates', { timeout: TIMEOUT }, async () => {
  const entries = ['A', 'B', 'C', 'D'].map((name, i) => ({ name, invoiceNumber: String(i + 1) }));
  const app = await openQueue(entries);
  const { page } = app;
  // Each drawn row's content marked; after a step, the names in order, starred where the row
  // was drawn anew.
  const step = (change) =>
    page.evaluate((body) => {
      const { ctx } = window.q;
      document.querySelectorAll('#queue .queue-item .file-name').forEach((name) => {
        name.dataset.kept = 'yes';
      });
      new Function('ctx', body)(ctx);
      ctx.services.queue.renderQueue();
      return Array.from(document.querySelectorAll('#queue .queue-item')).map(
        (row) => {
          const name = row.querySelector('.file-name');
          return `${name.textContent}${name.dataset.kept === 'yes' ? '' : '*'}`;
        },
      );
    }, change);
  try {
    const steps = [
      ['nothing changed', '', ['A', 'B', 'C', 'D']],
      ['one reading', `ctx.state.files[2].name = 'C2'`, ['A', 'B', 'C2*', 'D']],
      ['a new order', `const f = ctx.state.files; ctx.state.files = [f[3], f[0], f[1], f[2]]`, ['D', 'A', 'B', 'C2']],
      ['a removal', `ctx.state.files = ctx.state.files.filter((e) => e.name !== 'A')`, ['D', 'B', 'C2']],
      // D now has B's number: both rows turn duplicate.
      ['a duplicate', `ctx.state.files[0].invoiceNumber = '2'`, ['D*', 'B*', 'C2']],
    ];
    for (const [what, change, rows] of steps) {
      assert.deepEqual(await step(change), rows, what);
    }
    const statuses = (await rowsOf(page)).map((row) => row.look);
    assert.deepEqual(statuses, ['red', 'red', 'plain']);
  } finally {
    await app.close();
  }
});
