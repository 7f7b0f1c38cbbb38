import { afterEach, describe, expect, test } from 'vitest';
import { createApis } from '../../src/host.js';
import { createState } from '../../src/state.js';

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
    const App = { OpenInvoiceFiles: () => Promise.reject('读取文件失败: gone') };
    for (const [op] of calls) App[op] = record(op);
    globalThis.window = { fpHost: { App } };
    const apis = createApis();
    for (const [op, args] of calls) await apis[op](...args);
    expect(seen).toEqual(calls);
    await expect(apis.OpenInvoiceFiles()).rejects.toBe('读取文件失败: gone');
  });
});

describe('application state', () => {
  // Services write into the state's lists and records in place, so a second state (a test's
  // own, or a restarted page) must share none of them.
  test('each state owns its lists and its updater record', () => {
    const first = createState();
    const second = createState();
    first.files.push({ name: 'a.pdf' });
    first.previewPages.push({ src: 'sheet/1', orientation: 'portrait' });
    first.updater.hasUpdate = true;
    expect(second.files).toEqual([]);
    expect(second.previewPages).toEqual([]);
    expect(second.updater.hasUpdate).toBe(false);
  });
});
