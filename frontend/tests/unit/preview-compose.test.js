import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createState } from '../../src/state.js';
import {
  createComposition,
  FILL_INTERVAL_MS,
  FILL_PACE,
  normalizePreviewPage,
  toSheetDocument,
} from '../../src/services/preview-compose.js';
import { createMember, entryFields } from '../../src/services/invoice-group.js';

describe('normalizePreviewPage', () => {
  it.each([
    [{ src: 'sheet/a', orientation: 'landscape', key: 'a' }, { src: 'sheet/a', orientation: 'landscape' }],
    [{ src: 'sheet/a', orientation: 'Landscape' }, { src: 'sheet/a', orientation: 'portrait' }],
    [{ src: 'sheet/a' }, { src: 'sheet/a', orientation: 'portrait' }],
    [{ src: 42, orientation: 'portrait' }, { src: '42', orientation: 'portrait' }],
    [{ src: undefined }, { src: 'undefined', orientation: 'portrait' }],
  ])('%j gives %j', (page, expected) => {
    expect(normalizePreviewPage(page)).toEqual(expected);
  });

  it.each([null, undefined, 'sheet/a', 7, {}, { orientation: 'landscape' }])('%j is invalid', (page) => {
    expect(() => normalizePreviewPage(page)).toThrow('预览页面数据无效');
  });
});

describe('toSheetDocument', () => {
  it.each([
    [
      { document: 'd1', sheets: [{ src: 'sheet/k1', orientation: 'landscape' }, { src: 'sheet/k2' }] },
      {
        document: 'd1',
        sheets: [
          { src: 'sheet/k1', orientation: 'landscape' },
          { src: 'sheet/k2', orientation: 'portrait' },
        ],
        failed: [],
        order: [],
      },
    ],
    [{ document: 'd2', sheets: [] }, { document: 'd2', sheets: [], failed: [], order: [] }],
    [{ sheets: [] }, { document: '', sheets: [], failed: [], order: [] }],
    [
      { document: 'd3', sheets: [], failed: [{ id: 'a', error: 'x' }, { error: 'no id' }, null] },
      { document: 'd3', sheets: [], failed: [{ id: 'a', error: 'x' }], order: [] },
    ],
    // Paper other than A4 keeps its proportions; the print order comes as ids.
    [
      { document: 'd4', sheets: [{ src: 's', orientation: 'landscape', width: 595.3, height: 419.5 }], order: ['b', 'a'] },
      { document: 'd4', sheets: [{ src: 's', orientation: 'landscape', ratio: 595.3 / 419.5 }], failed: [], order: ['b', 'a'] },
    ],
  ])('%j gives %j', (answer, expected) => {
    expect(toSheetDocument(answer)).toEqual(expected);
  });

  it.each([null, undefined, 'd', {}, { document: 'd' }, { document: 'd', sheets: 'x' }, { sheets: [{}] }])(
    '%j is invalid',
    (answer) => {
      expect(() => toSheetDocument(answer)).toThrow('预览页面数据无效');
    },
  );
});

// The host's BuildSheets, held open until the test answers: one sheet per ready id, its key
// made of the id, the layout and the divider.
function scriptedHost() {
  const calls = [];
  let running = 0;
  let mostRunning = 0;
  // The page's options are JSON; the layout they name is what the tests follow.
  function BuildSheets(ids, options, divider) {
    const layout = JSON.parse(options).layout;
    const call = { args: [ids, layout, divider] };
    running += 1;
    mostRunning = Math.max(mostRunning, running);
    call.promise = new Promise((resolve, reject) => {
      const done = () => {
        running -= 1;
      };
      call.answer = (document = `doc-${calls.indexOf(call) + 1}`, failed = []) => {
        done();
        resolve({
          document,
          sheets: ids.map((id) => ({ src: `sheet/${id}-${layout}-${divider}`, orientation: 'portrait' })),
          failed,
        });
      };
      call.fail = (text) => {
        done();
        reject(text);
      };
    });
    calls.push(call);
    return call.promise;
  }
  const pins = [];
  const PinSheetDocument = async (name) => {
    pins.push(name);
  };
  return { calls, pins, BuildSheets: vi.fn(BuildSheets), PinSheetDocument, mostRunning: () => mostRunning };
}

function entry(id, previewStatus = 'ready') {
  return { hostFileId: id, previewStatus, pages: [] };
}

function setup(files) {
  const host = scriptedHost();
  const ctx = {
    state: createState(),
    apis: { BuildSheets: host.BuildSheets, PinSheetDocument: host.PinSheetDocument },
    renderAll: vi.fn(),
  };
  ctx.state.files = files;
  const notices = [];
  const notice = { error: (text) => notices.push(text) };
  const composition = createComposition(ctx, { notice });
  return { ctx, host, composition, notices };
}

// Lets timers and promise callbacks run for `count` turns of the event loop.
async function turns(count) {
  for (let i = 0; i < count; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

// Lets timers and promise callbacks run until the scripted host has `count` calls.
async function untilCalls(host, count) {
  for (let i = 0; i < 100 && host.calls.length < count; i += 1) await turns(1);
  expect(host.calls.length).toBe(count);
}

const shownSources = (ctx) => ctx.state.previewPages.map((sheet) => sheet.src);

describe('rebuilding through the host', () => {
  let warn;
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    warn.mockRestore();
  });

  it('asks for the ready entries in queue order up to the first still read, with the layout and divider, and installs the answer', async () => {
    const { ctx, host, composition } = setup([
      entry('b'),
      entry('a'),
      entry('f', 'failed'),
      entry('c'),
      entry('p', 'pending'),
      entry('d'),
    ]);
    ctx.state.layoutMode = 'quad';
    ctx.state.showDivider = false;
    const done = composition.rebuildPreview();
    await untilCalls(host, 1);
    host.calls[0].answer('doc-x');
    await done;
    expect(host.calls[0].args).toEqual([['b', 'a', 'c'], 'quad', false]);
    expect(ctx.state.previewPages).toEqual([
      { src: 'sheet/b-quad-false', orientation: 'portrait' },
      { src: 'sheet/a-quad-false', orientation: 'portrait' },
      { src: 'sheet/c-quad-false', orientation: 'portrait' },
    ]);
    expect(ctx.state.previewDocument).toBe('doc-x');
    expect(ctx.renderAll).toHaveBeenCalledTimes(1);
  });

  it('turns the calls of one handler into one rebuild', async () => {
    const { ctx, host, composition } = setup([entry('a')]);
    for (let i = 0; i < 5; i += 1) composition.scheduleRebuild();
    expect(host.calls.length).toBe(0);
    await untilCalls(host, 1);
    host.calls[0].answer();
    await turns(10);
    expect(host.calls.length).toBe(1);
    expect(ctx.renderAll).toHaveBeenCalledTimes(1);
  });

  it('runs one build at a time: requests during a build make one more build, the latest installed', async () => {
    const { ctx, host, composition } = setup([entry('a'), entry('b')]);
    const done = composition.rebuildPreview();
    await untilCalls(host, 1);
    // Sorted, then the layout changed, while the first build runs.
    ctx.state.files = ctx.state.files.slice().reverse();
    composition.scheduleRebuild();
    ctx.state.layoutMode = 'single';
    composition.rebuildPreview();
    await turns(3);
    expect(host.calls.length).toBe(1);

    host.calls[0].answer();
    await untilCalls(host, 2);
    expect(host.calls[1].args).toEqual([['b', 'a'], 'single', true]);
    expect(ctx.renderAll).not.toHaveBeenCalled();
    host.calls[1].answer();
    await done;
    await turns(3);

    expect(host.calls.length).toBe(2);
    expect(host.mostRunning()).toBe(1);
    expect(shownSources(ctx)).toEqual(['sheet/b-single-true', 'sheet/a-single-true']);
    expect(ctx.state.previewDocument).toBe('doc-2');
    expect(ctx.renderAll).toHaveBeenCalledTimes(1);
  });

  it('drops a result whose entries left meanwhile and catches up', async () => {
    const cases = [
      ['a removal that asks for nothing', (state) => (state.files = state.files.slice(1)), [['b'], 'dual', true]],
      ['a clear', (state) => (state.files = []), [[], 'dual', true]],
      ['a failed preview', (state) => (state.files[0].previewStatus = 'failed'), [['b'], 'dual', true]],
    ];
    for (const [name, change, expected] of cases) {
      const { ctx, host, composition } = setup([entry('a'), entry('b')]);
      const done = composition.rebuildPreview();
      await untilCalls(host, 1);
      change(ctx.state);
      host.calls[0].answer();
      await untilCalls(host, 2);
      expect(host.calls[1].args, name).toEqual(expected);
      expect(ctx.state.previewPages, name).toEqual([]);
      host.calls[1].answer();
      await done;
      expect(shownSources(ctx), name).toEqual(expected[0].map((id) => `sheet/${id}-dual-true`));
      expect(ctx.renderAll, name).toHaveBeenCalledTimes(1);
    }
  });

  it('keeps a result when entries only became ready meanwhile', async () => {
    const { ctx, host, composition } = setup([entry('a'), entry('b', 'pending')]);
    const done = composition.rebuildPreview();
    await untilCalls(host, 1);
    ctx.state.files[1].previewStatus = 'ready';
    host.calls[0].answer();
    await done;
    expect(host.calls.length).toBe(1);
    expect(shownSources(ctx)).toEqual(['sheet/a-dual-true']);
  });

  it('logs a failed build, keeps the sheets shown and builds again when asked', async () => {
    const failures = [
      ['文档生成失败: 磁盘已满', '文档生成失败: 磁盘已满'],
      [new Error('宿主接口未就绪，请重启应用'), '宿主接口未就绪，请重启应用'],
    ];
    for (const [failure, text] of failures) {
      const { ctx, host, composition } = setup([entry('a')]);
      ctx.state.previewPages = [{ src: 'sheet/old', orientation: 'portrait' }];
      ctx.state.previewDocument = 'doc-old';
      warn.mockClear();
      const done = composition.rebuildPreview();
      await untilCalls(host, 1);
      host.calls[0].fail(failure);
      await done;
      expect(warn.mock.calls).toEqual([['[预览生成失败] 合并预览', text]]);
      expect(shownSources(ctx)).toEqual(['sheet/old']);
      expect(ctx.state.previewDocument).toBe('doc-old');

      const again = composition.rebuildPreview();
      await untilCalls(host, 2);
      host.calls[1].answer();
      await again;
      expect(shownSources(ctx)).toEqual(['sheet/a-dual-true']);
    }
  });

  it('a malformed answer is a failed build', async () => {
    const { ctx, composition } = setup([entry('a')]);
    ctx.apis.BuildSheets = async () => ({ document: 'd' });
    await composition.rebuildPreview();
    expect(warn.mock.calls).toEqual([['[预览生成失败] 合并预览', '预览页面数据无效']]);
    expect(ctx.state.previewDocument).toBe('');
  });

  it('pins each document before it shows it, and none it does not show', async () => {
    const { ctx, host, composition } = setup([entry('a'), entry('b')]);
    const done = composition.rebuildPreview();
    await untilCalls(host, 1);
    ctx.state.layoutMode = 'single';
    composition.rebuildPreview();
    host.calls[0].answer('first');
    await untilCalls(host, 2);
    ctx.state.files = ctx.state.files.slice(1);
    composition.rebuildPreview();
    host.calls[1].answer('with a removed entry');
    await untilCalls(host, 3);
    host.calls[2].answer('last');
    await done;
    expect(host.pins).toEqual(['last']);
    expect(ctx.state.previewDocument).toBe('last');
  });

  it('asks for nothing when the laid-out entries are as shown, and again once a build was passed over', async () => {
    const { ctx, host, composition } = setup([entry('a'), entry('b', 'pending'), entry('c', 'pending')]);
    const first = composition.rebuildPreview();
    await untilCalls(host, 1);
    host.calls[0].answer();
    await first;
    // c is read, b is not: the entries laid out are still a alone.
    ctx.state.files[2].previewStatus = 'ready';
    await composition.rebuildPreview();
    expect(host.calls.length).toBe(1);
    ctx.state.layoutMode = 'quad';
    const done = composition.rebuildPreview();
    await untilCalls(host, 2);
    ctx.state.files = ctx.state.files.slice(1);
    host.calls[1].answer();
    // Passed over (a left meanwhile): the host is told of the empty queue all the same.
    await untilCalls(host, 3);
    expect(host.calls[2].args).toEqual([[], 'quad', true]);
    host.calls[2].answer();
    await done;
  });

  it('shows a build overtaken only by further readings, which the next build adds to', async () => {
    const { ctx, host, composition } = setup([entry('a'), entry('b', 'pending'), entry('c', 'pending')]);
    const done = composition.rebuildPreview();
    await untilCalls(host, 1);
    ctx.state.files[1].previewStatus = 'ready';
    composition.scheduleFill();
    await turns(3);
    host.calls[0].answer();
    await untilCalls(host, 2);
    expect(ctx.state.previewDocument).toBe('doc-1');
    expect(shownSources(ctx)).toEqual(['sheet/a-dual-true']);
    expect(host.calls[1].args).toEqual([['a', 'b'], 'dual', true]);
    ctx.state.files[2].previewStatus = 'ready';
    composition.scheduleRebuild();
    await turns(3);
    host.calls[1].answer();
    await untilCalls(host, 3);
    expect(ctx.state.previewDocument).toBe('doc-2');
    host.calls[2].answer();
    await done;
    expect(shownSources(ctx)).toEqual(['sheet/a-dual-true', 'sheet/b-dual-true', 'sheet/c-dual-true']);
    expect(host.pins).toEqual(['doc-1', 'doc-2', 'doc-3']);
  });

  it('fills in at most once per interval while readings come, the first at once', async () => {
    vi.useFakeTimers();
    try {
      const { ctx, host, composition } = setup([entry('a'), entry('b', 'pending'), entry('c', 'pending')]);
      composition.scheduleFill();
      await vi.advanceTimersByTimeAsync(0);
      expect(host.calls.length).toBe(1);
      host.calls[0].answer();
      await vi.advanceTimersByTimeAsync(0);
      // Two readings soon after: one build for both, once the interval since the first is over.
      ctx.state.files[1].previewStatus = 'ready';
      composition.scheduleFill();
      ctx.state.files[2].previewStatus = 'ready';
      composition.scheduleFill();
      await vi.advanceTimersByTimeAsync(FILL_INTERVAL_MS - 10);
      expect(host.calls.length).toBe(1);
      await vi.advanceTimersByTimeAsync(10);
      expect(host.calls.length).toBe(2);
      expect(host.calls[1].args[0]).toEqual(['a', 'b', 'c']);
      host.calls[1].answer();
      // The queue's own changes do not wait for the pace, and take a waiting fill with them.
      ctx.state.files = ctx.state.files.slice().reverse();
      composition.scheduleFill();
      composition.scheduleRebuild();
      await vi.advanceTimersByTimeAsync(0);
      expect(host.calls.length).toBe(3);
      host.calls[2].answer();
      await vi.advanceTimersByTimeAsync(0);
      expect(composition.whenSettled()).toBeNull();
      await composition.whenBuilt();
    } finally {
      vi.useRealTimers();
    }
  });

  it('paces the filling by the last build: no sooner than a few times its length', async () => {
    vi.useFakeTimers();
    try {
      const { ctx, host, composition } = setup([entry('a'), entry('b', 'pending'), entry('c', 'pending')]);
      const slow = 1000;
      composition.scheduleFill();
      await vi.advanceTimersByTimeAsync(0);
      await vi.advanceTimersByTimeAsync(slow);
      host.calls[0].answer();
      await vi.advanceTimersByTimeAsync(0);
      ctx.state.files[1].previewStatus = 'ready';
      composition.scheduleFill();
      await vi.advanceTimersByTimeAsync(FILL_PACE * slow - slow - 10);
      expect(host.calls.length).toBe(1);
      await vi.advanceTimersByTimeAsync(10);
      expect(host.calls.length).toBe(2);
      host.calls[1].answer();
      await composition.whenBuilt();
    } finally {
      vi.useRealTimers();
    }
  });

  it('asks for no empty document before anything was shown, and for one once something was', async () => {
    const { ctx, host, composition } = setup([entry('a', 'pending'), entry('b')]);
    await composition.rebuildPreview();
    expect(host.calls.length).toBe(0);
    ctx.state.files[0].previewStatus = 'ready';
    const shown = composition.rebuildPreview();
    await untilCalls(host, 1);
    host.calls[0].answer();
    await shown;
    ctx.state.files = [];
    const cleared = composition.rebuildPreview();
    await untilCalls(host, 2);
    expect(host.calls[1].args).toEqual([[], 'dual', true]);
    host.calls[1].answer();
    await cleared;
  });

  it('redraws only the sheets for a document filled in while files are read, everything once settled', async () => {
    const { ctx, host, composition } = setup([entry('a'), entry('b', 'pending')]);
    ctx.renderSheets = vi.fn();
    const first = composition.rebuildPreview();
    await untilCalls(host, 1);
    host.calls[0].answer();
    await first;
    expect([ctx.renderSheets.mock.calls.length, ctx.renderAll.mock.calls.length]).toEqual([1, 0]);
    ctx.state.files[1].previewStatus = 'ready';
    const second = composition.rebuildPreview();
    await untilCalls(host, 2);
    host.calls[1].answer();
    await second;
    expect([ctx.renderSheets.mock.calls.length, ctx.renderAll.mock.calls.length]).toEqual([1, 1]);
  });

  it('is settled once nothing is read, built or asked for', async () => {
    const { ctx, host, composition } = setup([entry('a'), entry('b', 'pending')]);
    expect(composition.whenSettled()).not.toBeNull();
    let settled = false;
    composition.whenSettled().then(() => (settled = true));
    composition.scheduleRebuild();
    await untilCalls(host, 1);
    host.calls[0].answer();
    await turns(3);
    expect(settled).toBe(false);
    expect(shownSources(ctx)).toEqual(['sheet/a-dual-true']);

    ctx.state.files[1].previewStatus = 'ready';
    composition.scheduleFill();
    await untilCalls(host, 2);
    await turns(3);
    expect(settled).toBe(false);
    host.calls[1].answer();
    await turns(3);
    expect(settled).toBe(true);
    expect(shownSources(ctx)).toEqual(['sheet/a-dual-true', 'sheet/b-dual-true']);
    expect(composition.whenSettled()).toBeNull();
  });

  it('fails the entries a page of which could not be placed, tells the user and lays out the rest', async () => {
    const a = { ...entry('a'), name: 'a.pdf' };
    const b = { ...entry('b'), name: 'b.pdf' };
    const { ctx, host, composition, notices } = setup([a, b]);
    const done = composition.rebuildPreview();
    await untilCalls(host, 1);
    host.calls[0].answer('with-blank', [{ id: 'a', error: '页面无法读取' }]);
    await untilCalls(host, 2);
    expect(host.calls[1].args[0]).toEqual(['b']);
    host.calls[1].answer('without');
    await done;
    expect(a.previewStatus).toBe('failed');
    expect(a.previewError).toBe('页面无法读取');
    expect(notices).toEqual(['以下文件无法放入预览，已从打印中移除：a.pdf']);
    expect(warn).toHaveBeenCalledWith('[预览生成失败] a.pdf', '页面无法读取');
    expect(ctx.state.previewDocument).toBe('without');
    expect(host.pins).toEqual(['without']);
  });
  it('lays out an invoice from its OFD when its PDF cannot be placed, and fails it when neither can', async () => {
    const file = (id, format) => ({
      ...createMember(id, `inv.${format.toLowerCase()}`),
      format,
      previewStatus: 'ready',
      pages: [{ fileName: `inv.${format.toLowerCase()}`, pageNo: 1, width: 1, height: 1 }],
    });
    const members = [file('o', 'OFD'), file('p', 'PDF')];
    const invoice = { members, ...entryFields(members) };
    const { host, composition, notices } = setup([invoice]);
    const done = composition.rebuildPreview();
    await untilCalls(host, 1);
    expect(host.calls[0].args[0]).toEqual(['p']);
    host.calls[0].answer('with-blank', [{ id: 'p', error: '页面无法读取' }]);
    await untilCalls(host, 2);
    expect(host.calls[1].args[0]).toEqual(['o']);
    expect(notices).toEqual([]);
    host.calls[1].answer('still-blank', [{ id: 'o', error: 'OFD页面无法读取' }]);
    await untilCalls(host, 3);
    expect(host.calls[2].args[0]).toEqual([]);
    host.calls[2].answer('empty');
    await done;
    expect([invoice.previewStatus, invoice.previewError]).toEqual(['failed', '页面无法读取']);
    expect(notices).toEqual(['以下文件无法放入预览，已从打印中移除：inv.pdf']);
    expect(warn.mock.calls).toEqual([
      ['[预览生成失败] inv.pdf', '页面无法读取'],
      ['[预览生成失败] inv.ofd', 'OFD页面无法读取'],
    ]);
  });
});
