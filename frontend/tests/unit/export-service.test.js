import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../src/utils.js', async (importOriginal) => ({
  ...(await importOriginal()),
  bytesToBase64: vi.fn(async (bytes) => Buffer.from(bytes).toString('base64')),
}));

const { createExportService } = await import('../../src/services/export.js');
const { createPreviewPrint } = await import('../../src/services/preview-print.js');

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const SHEETS = [{ src: 'sheet/a', orientation: 'portrait' }];

function makeContext(state = {}, whenSettled = () => null) {
  const ctx = {
    state: {
      files: [],
      previewPages: [],
      previewDocument: '',
      isDownloading: false,
      isPrinting: false,
      isExporting: false,
      ...state,
    },
    apis: {
      SaveGeneratedFile: vi.fn(async () => undefined),
      SaveWorkbook: vi.fn(async () => undefined),
      SaveSheetDocument: vi.fn(async () => null),
      PrintPreviewWindow: vi.fn(async () => null),
    },
    deps: {},
    render: vi.fn(),
  };
  const notice = { error: vi.fn() };
  const service = {
    ...createExportService(ctx, { notice, whenSettled }),
    ...createPreviewPrint(ctx, { notice, whenSettled }),
  };
  return { ctx, notice, service };
}

// The two sheet outputs: the host saves or prints the document the preview shows.
const OUTPUTS = [
  {
    name: 'download',
    run: (service) => service.downloadPreview(),
    op: 'SaveSheetDocument',
    flag: 'isDownloading',
    args: (document) => [document, 'Merivon-2024-05-01.pdf'],
  },
  {
    name: 'print',
    run: (service) => service.printPreview(),
    op: 'PrintPreviewWindow',
    flag: 'isPrinting',
    args: (document) => [document],
  },
];

describe.each(OUTPUTS)('sheet $name', ({ run, op, flag, args }) => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-02T00:30:00+08:00'));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('hands the shown document to the host, busy until it answers', async () => {
    const { ctx, notice, service } = makeContext({ previewPages: SHEETS, previewDocument: 'doc-7' });
    const answer = deferred();
    ctx.apis[op].mockReturnValue(answer.promise);
    const flags = [];
    ctx.render.mockImplementation(() => flags.push(ctx.state[flag]));

    const done = run(service);
    expect(ctx.state[flag]).toBe(true);
    // A rebuild installing another document meanwhile changes nothing of this call.
    ctx.state.previewDocument = 'doc-8';
    answer.resolve(null);
    await done;

    expect(ctx.apis[op].mock.calls).toEqual([args('doc-7')]);
    expect(flags).toEqual([true, false]);
    expect(notice.error).not.toHaveBeenCalled();
  });

  it('waits for the settled preview while files are read, then hands over that document', async () => {
    const settled = deferred();
    const { ctx, service } = makeContext({ previewPages: SHEETS, previewDocument: 'doc-part' }, () => settled.promise);
    const done = run(service);
    await Promise.resolve();
    expect(ctx.state[flag]).toBe(true);
    expect(ctx.apis[op]).not.toHaveBeenCalled();
    ctx.state.previewDocument = 'doc-all';
    settled.resolve();
    await done;
    expect(ctx.apis[op].mock.calls).toEqual([args('doc-all')]);
    expect(ctx.state[flag]).toBe(false);
  });

  it('refuses without sheets and while any output job runs', async () => {
    const cases = [
      { previewPages: [] },
      { previewPages: SHEETS, isDownloading: true },
      { previewPages: SHEETS, isPrinting: true },
      { previewPages: SHEETS, isExporting: true },
    ];
    for (const state of cases) {
      const { ctx, notice, service } = makeContext({ previewDocument: 'doc', ...state });
      await run(service);
      expect(ctx.apis[op], JSON.stringify(state)).not.toHaveBeenCalled();
      expect(ctx.render).not.toHaveBeenCalled();
    }
  });

  it('shows the host\'s failure text and frees the button', async () => {
    for (const failure of ['打开保存对话框失败: 无显示', new Error('宿主接口未就绪，请重启应用')]) {
      const { ctx, notice, service } = makeContext({ previewPages: SHEETS, previewDocument: 'doc' });
      ctx.apis[op].mockRejectedValue(failure);
      const flags = [];
      ctx.render.mockImplementation(() => flags.push(ctx.state[flag]));
      await run(service);
      expect(notice.error.mock.calls).toEqual([[typeof failure === 'string' ? failure : failure.message]]);
      // Drawn busy, then free again.
      expect(flags).toEqual([true, false]);
    }
  });
});

describe('invoice list export', () => {
  const entry = { name: 'a.pdf', invoiceType: '04', invoiceNumber: '0012', invoiceAmount: 12.5 };

  it('refuses to start with an empty queue or while another output job runs', async () => {
    const cases = [
      { files: [] },
      { files: [entry], isExporting: true },
      { files: [entry], isDownloading: true },
      { files: [entry], isPrinting: true },
    ];
    for (const state of cases) {
      const { ctx, notice, service } = makeContext(state);
      await service.exportInvoiceData();
      expect(ctx.apis.SaveWorkbook, JSON.stringify(state)).not.toHaveBeenCalled();
      expect(ctx.render).not.toHaveBeenCalled();
    }
  });

  it('exports during an intake batch and leaves the entries untouched', async () => {
    const files = [{ ...entry }];
    const { ctx, notice, service } = makeContext({ files, isUploading: true });
    await service.exportInvoiceData();
    const [tables, name, fileIds] = ctx.apis.SaveWorkbook.mock.calls[0];
    expect(fileIds).toEqual([]);
    expect(name).toMatch(/^\d{4}年\d{2}月\d{2}日_总额12\.50元_发票统计\.xlsx$/);
    const [list] = JSON.parse(tables).sheets;
    expect(list.name).toBe('发票统计');
    expect(list.rows[0][4]).toBe('0012');
    expect(list.rows[0][5]).toBe(12.5);
    expect(ctx.state.files).toEqual([entry]);
    expect(ctx.state.isExporting).toBe(false);
  });

  it('names every file of the listed invoices, so the host records them as exported', async () => {
    const files = [
      { ...entry, ledgerKey: 'digital:1', members: [{ hostFileId: 'f1' }, { hostFileId: 'f2' }] },
      { ...entry, invoiceNumber: '0013', members: [{ hostFileId: 'f3' }] },
    ];
    const marks = { 'digital:1': [{ kind: 'reimbursed', date: '2026-11-05', user: 'a' }] };
    const { ctx, service } = makeContext({ files, ledgerMarks: marks });
    await service.exportInvoiceData();
    const [tables, , fileIds] = ctx.apis.SaveWorkbook.mock.calls[0];
    expect(fileIds).toEqual(['f1', 'f2', 'f3']);
    const [list] = JSON.parse(tables).sheets;
    const history = list.columns.findIndex((column) => column.head === '历史');
    expect(history).toBe(list.columns.length - 1);
    expect(list.rows.map((row) => row[history])).toEqual(['已于 2026-11-05 报销', null]);
  });

  // The host writes the workbook and words its writer's failures itself.
  it('reports a writer failure and clears the flag', async () => {
    const { ctx, notice, service } = makeContext({ files: [entry] });
    ctx.apis.SaveWorkbook.mockRejectedValue('发票统计表生成失败，请重试');
    const flags = [];
    ctx.render.mockImplementation(() => flags.push(ctx.state.isExporting));
    await service.exportInvoiceData();
    expect(notice.error).toHaveBeenCalledWith('发票统计表生成失败，请重试');
    // Drawn busy, then free again.
    expect(flags).toEqual([true, false]);
  });
});
