import { afterEach, describe, expect, test } from 'vitest';
import { createApis } from '../../src/host.js';
import { createState } from '../../src/state.js';
import { createConstants } from '../../src/constants.js';

describe('host operation wrappers', () => {
  afterEach(() => {
    delete globalThis.window;
  });

  test.each([
    ['CheckAppUpdate', [], '检查更新接口未就绪，请重启应用'],
    ['StartAppUpdate', ['https://example.invalid/p.exe'], '启动更新接口未就绪，请重启应用'],
  ])('%s fails at once when the host lacks it', async (op, args, text) => {
    globalThis.window = { fpHost: { App: {} } };
    await expect(createApis()[op](...args)).rejects.toThrow(text);
  });

  test('the update wrappers also fail when there is no host at all', async () => {
    globalThis.window = {};
    await expect(createApis().CheckAppUpdate()).rejects.toThrow('检查更新接口未就绪，请重启应用');
  });

  test('arguments pass through unchanged and a host rejection stays a plain string', async () => {
    const seen = [];
    const record = (op) => (...args) => {
      seen.push([op, args]);
      return Promise.resolve(null);
    };
    const calls = [
      ['SaveGeneratedFile', ['QUJD', 'a.pdf', 'pdf']],
      ['BuildSheets', [['id-1', 'id-2'], 'quad', false]],
      ['PrintPreviewWindow', ['doc-1']],
      ['SaveSheetDocument', ['doc-1', 'Merivon-2024-05-01.pdf']],
    ];
    const App = { LoadInvoiceFiles: () => Promise.reject('读取文件信息失败: gone') };
    for (const [op] of calls) App[op] = record(op);
    globalThis.window = { fpHost: { App } };
    const apis = createApis();
    for (const [op, args] of calls) await apis[op](...args);
    expect(seen).toEqual(calls);
    await expect(apis.LoadInvoiceFiles(['/x'])).rejects.toBe('读取文件信息失败: gone');
  });
});

describe('initial state and constants', () => {
  test('state starts empty with the default layout', () => {
    const state = createState();
    expect(state).toMatchObject({
      files: [],
      queueFilter: 'all',
      previewPages: [],
      previewDocument: '',
      previewZoom: 1,
      layoutMode: 'dual',
      showDivider: true,
      dragFileId: null,
      dragDirty: false,
      isDownloading: false,
      isPrinting: false,
      isExporting: false,
      isRecognizing: false,
      isUploading: false,
      uploadTotal: 0,
      uploadDone: 0,
    });
    expect(state.updater).toEqual({
      checking: false,
      hasUpdate: false,
      forceUpdate: false,
      latestVersion: '',
      changelog: '',
      downloadUrl: '',
      message: '',
      updating: false,
      percentage: 0,
      phase: '',
      progressMessage: '',
      completed: false,
      failed: false,
    });
    expect(createState().files).not.toBe(state.files);
  });

  test('QR scan regions, in the order they are tried', () => {
    const c = createConstants();
    expect(c.QR_SCAN_REGIONS.map((r) => [r.left, r.top, r.width, r.height])).toEqual([
      [0, 0, 0.42, 0.42],
      [0, 0, 0.5, 0.5],
      [0, 0, 0.58, 0.46],
    ]);
  });
});
