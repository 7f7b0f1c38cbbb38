import { deflateSync, inflateSync } from 'node:zlib';
import { jsPDF as RealJsPDF } from 'jspdf';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as XLSX from 'xlsx';

vi.mock('../../src/utils.js', async (importOriginal) => ({
  ...(await importOriginal()),
  imageToPngDataUrl: vi.fn(),
  loadImage: vi.fn(async () => {
    throw new Error('加载预览图片失败');
  }),
  bytesToBase64: vi.fn(async (bytes) => Buffer.from(bytes).toString('base64')),
}));

const utils = await import('../../src/utils.js');
const { createExportService } = await import('../../src/services/export.js');
const { revokeSource } = await import('../../src/services/sheet-leases.js');
const { normalizePreviewPage } = await import('../../src/services/preview-compose.js');
const { formatInvoiceAmount, isNumericInvoiceAmount } = await import('../../src/services/queue-model.js');

function pngDataUrl(width, height) {
  const header = Buffer.alloc(33);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(header, 0);
  header.writeUInt32BE(13, 8);
  header.write('IHDR', 12, 'latin1');
  header.writeUInt32BE(width, 16);
  header.writeUInt32BE(height, 20);
  return `data:image/png;base64,${header.toString('base64')}`;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
}

// A complete PNG of `rows` (arrays of byte values, unfiltered). Level 0 keeps the image data
// stored as is, so equal leading rows give equal leading bytes.
function pngBytes(width, rows, { colorType = 2, bitDepth = 8, interlace = 0 } = {}) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(rows.length, 4);
  ihdr.set([bitDepth, colorType, 0, 0, interlace], 8);
  const raw = Buffer.concat(rows.map((row) => Buffer.from([0, ...row])));
  return new Uint8Array(
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      pngChunk('IHDR', ihdr),
      pngChunk('IDAT', deflateSync(raw, { level: 0 })),
      pngChunk('IEND', Buffer.alloc(0)),
    ]),
  );
}

const rgbRow = (width, [r, g, b]) => Array.from({ length: width }, () => [r, g, b]).flat();

// XMLHttpRequest serving the bytes of `files` (URL → Uint8Array); any other URL fails the
// way a revoked object URL does.
function fakeXhr(files, requested) {
  return class {
    open(method, url) {
      this.url = url;
    }
    send() {
      requested.push(this.url);
      setTimeout(() => {
        const bytes = files.get(this.url);
        if (!bytes) {
          this.onerror?.();
          return;
        }
        this.response = bytes.slice().buffer;
        this.onload?.();
      }, 0);
    }
  };
}

function deferred() {
  let resolve;
  const promise = new Promise((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

function fakeJsPDF(record) {
  return class {
    constructor(options) {
      record.push(['new', options]);
    }
    addPage(...args) {
      record.push(['addPage', ...args]);
    }
    addImage(...args) {
      record.push(['addImage', ...args]);
    }
    output(type) {
      record.push(['output', type]);
      return new Uint8Array([37, 80, 68, 70]).buffer;
    }
  };
}

function makeContext(state = {}) {
  const pdfCalls = [];
  const ctx = {
    state: {
      files: [],
      previewPages: [],
      isDownloading: false,
      isPrinting: false,
      isExporting: false,
      ...state,
    },
    apis: { SaveGeneratedFile: vi.fn(async () => undefined) },
    deps: { loadJsPDF: async () => fakeJsPDF(pdfCalls), loadXLSX: async () => XLSX },
    services: {
      preview: { normalizePreviewPage },
      queue: { renderToolbarState: vi.fn(), formatInvoiceAmount, isNumericInvoiceAmount },
      notice: { error: vi.fn() },
    },
  };
  return { ctx, pdfCalls, service: createExportService(ctx) };
}

describe('merged PDF download', () => {
  let revoked;
  beforeEach(() => {
    revoked = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-02T00:30:00+08:00'));
  });
  afterEach(() => {
    vi.useRealTimers();
    revoked.mockRestore();
    utils.imageToPngDataUrl.mockReset();
    utils.loadImage.mockReset();
  });

  it('draws every sheet of one list on its own A4 page, even while a rebuild replaces the list', async () => {
    const sheets = [
      { src: 'blob:sheet-1', orientation: 'landscape', ownsSrc: true },
      { src: 'blob:page-2', orientation: 'portrait', ownsSrc: false },
    ];
    const { ctx, pdfCalls, service } = makeContext({ previewPages: sheets });
    const firstImage = deferred();
    utils.imageToPngDataUrl.mockImplementation((src) =>
      src === 'blob:sheet-1' ? firstImage.promise : Promise.resolve(pngDataUrl(1200, 600)),
    );

    const done = service.downloadPreview();
    expect(ctx.state.isDownloading).toBe(true);
    // A rebuild finishes now: it installs new sheets and releases the old ones.
    ctx.state.previewPages = [{ src: 'blob:new', orientation: 'portrait', ownsSrc: true }];
    revokeSource('blob:sheet-1');
    revokeSource('blob:page-2');
    expect(revoked).not.toHaveBeenCalled();

    firstImage.resolve(pngDataUrl(4961, 3508));
    await done;

    expect(revoked.mock.calls.map((call) => call[0]).sort()).toEqual(['blob:page-2', 'blob:sheet-1']);
    expect(pdfCalls).toEqual([
      ['new', { orientation: 'landscape', unit: 'mm', format: 'a4', compress: true }],
      ['addImage', pngDataUrl(4961, 3508), 'PNG', 0, 0, 297, 210, 'sheet-1', 'FAST'],
      ['addPage', 'a4', 'portrait'],
      ['addImage', pngDataUrl(1200, 600), 'PNG', 0, 0, 210, 105, 'sheet-2', 'FAST'],
      ['output', 'arraybuffer'],
    ]);
    expect(ctx.apis.SaveGeneratedFile).toHaveBeenCalledWith('JVBERg==', 'Merivon-2024-05-01.pdf', 'pdf');
    expect(ctx.state.isDownloading).toBe(false);
    expect(ctx.services.queue.renderToolbarState).toHaveBeenCalledTimes(2);
    expect(ctx.services.notice.error).not.toHaveBeenCalled();
  });

  describe('with readable sheet bytes', () => {
    let requested;
    const files = new Map();
    beforeEach(() => {
      requested = [];
      files.clear();
      vi.stubGlobal('XMLHttpRequest', fakeXhr(files, requested));
    });
    afterEach(() => {
      vi.unstubAllGlobals();
    });

    it('hands plain 8-bit RGB and RGBA sheet PNGs over as their own bytes, anything else redrawn', async () => {
      const rgb = pngBytes(6, [rgbRow(6, [255, 255, 255]), rgbRow(6, [0, 0, 0])]);
      const rgba = pngBytes(2, [[1, 2, 3, 255, 4, 5, 6, 255]], { colorType: 6 });
      files.set('blob:rgb', rgb);
      files.set('blob:rgba', rgba);
      files.set('blob:gray', pngBytes(3, [[0, 1, 2]], { colorType: 0 }));
      files.set('blob:deep', pngBytes(1, [[0, 0, 0, 0, 0, 0]], { bitDepth: 16 }));
      files.set('blob:interlaced', pngBytes(3, [rgbRow(3, [9, 9, 9])], { interlace: 1 }));
      files.set('blob:jpeg', new Uint8Array([0xff, 0xd8, 0xff, 0xe0, ...new Array(40).fill(0)]));
      const srcs = ['rgb', 'rgba', 'gray', 'deep', 'interlaced', 'jpeg', 'revoked'].map((name) => `blob:${name}`);
      const { ctx, pdfCalls } = makeContext({
        previewPages: srcs.map((src) => ({ src, orientation: 'portrait', ownsSrc: true })),
      });
      utils.imageToPngDataUrl.mockResolvedValue(pngDataUrl(210, 297));
      await createExportService(ctx).downloadPreview();

      expect(ctx.services.notice.error).not.toHaveBeenCalled();
      expect(requested).toEqual(srcs);
      const images = pdfCalls.filter((call) => call[0] === 'addImage');
      expect(images[0]).toEqual(['addImage', rgb, 'PNG', 0, 0, 210, 70, 'sheet-1', 'FAST']);
      expect(images[1]).toEqual(['addImage', rgba, 'PNG', 0, 0, 210, 105, 'sheet-2', 'FAST']);
      expect(images.slice(2).map((call) => [call[1], call[7]])).toEqual(
        [3, 4, 5, 6, 7].map((n) => [pngDataUrl(210, 297), `sheet-${n}`]),
      );
      expect(utils.imageToPngDataUrl.mock.calls.map((call) => call[0])).toEqual(srcs.slice(2));
    });

    it('writes opaque sheets as their decoded RGB pixels, anything else the PNG way', async () => {
      // The page decodes `pixels` (src → [width, height, RGBA bytes]); other sources fail to load.
      const pixels = new Map([
        ['blob:opaque', [2, 1, [10, 20, 30, 255, 5, 250, 0, 255]]],
        ['blob:translucent', [1, 1, [1, 2, 3, 128]]],
      ]);
      utils.loadImage.mockImplementation(async (src) => {
        if (!pixels.has(src)) throw new Error('加载预览图片失败');
        const [naturalWidth, naturalHeight] = pixels.get(src);
        return { src, naturalWidth, naturalHeight };
      });
      let drawn = null;
      const context = {
        drawImage: (image) => {
          drawn = image.src;
        },
        getImageData: (x, y, width, height) => ({
          width,
          height,
          data: new Uint8ClampedArray(pixels.get(drawn)[2]),
        }),
      };
      vi.stubGlobal('document', { createElement: () => ({ getContext: () => context }) });
      const translucent = pngBytes(1, [[1, 2, 3, 128]], { colorType: 6 });
      const unreadable = pngBytes(1, [[7, 8, 9]]);
      files.set('blob:translucent', translucent);
      files.set('blob:unreadable', unreadable);
      const srcs = ['blob:opaque', 'blob:translucent', 'blob:unreadable'];
      const previewPages = srcs.map((src) => ({ src, orientation: 'portrait', ownsSrc: true }));

      const { ctx, pdfCalls } = makeContext({ previewPages });
      ctx.deps.loadJsPDF = async () => Object.assign(fakeJsPDF(pdfCalls), { API: {} });
      await createExportService(ctx).downloadPreview();
      expect(ctx.services.notice.error).not.toHaveBeenCalled();
      expect(requested).toEqual(srcs.slice(1));
      const images = pdfCalls.filter((call) => call[0] === 'addImage');
      expect(images.map((call) => [call[2], call[7], call[8]])).toEqual([
        ['RGB8', 'sheet-1', 'FAST'],
        ['PNG', 'sheet-2', 'FAST'],
        ['PNG', 'sheet-3', 'FAST'],
      ]);
      expect(images[0].slice(3, 7)).toEqual([0, 0, 210, 105]);
      expect([...inflateSync(images[0][1])]).toEqual([1, 10, 20, 30, 251, 230, 226]);
      expect(images.slice(1).map((call) => call[1])).toEqual([translucent, unreadable]);

      // The real writer takes the mix: one soft mask, for the translucent sheet only.
      const real = makeContext({ previewPages });
      real.ctx.deps.loadJsPDF = async () => RealJsPDF;
      await createExportService(real.ctx).downloadPreview();
      expect(real.ctx.services.notice.error).not.toHaveBeenCalled();
      const pdf = Buffer.from(real.ctx.apis.SaveGeneratedFile.mock.calls[0][0], 'base64').toString('latin1');
      expect(pdf.match(/\/Subtype \/Image/g)).toHaveLength(4);
      expect(pdf.match(/\/SMask/g)).toHaveLength(1);
      expect(pdf).toContain('/Predictor 11 /Colors 3 /BitsPerComponent 8 /Columns 2');
    });

    it('gives each page its own image even when two sheets begin with the same bytes', async () => {
      // Identical upper halves, different last rows: the PDF writer's own image key would be
      // the same for both.
      const top = Array.from({ length: 15 }, () => rgbRow(16, [255, 255, 255]));
      files.set('blob:a', pngBytes(16, [...top, rgbRow(16, [255, 0, 0])]));
      files.set('blob:b', pngBytes(16, [...top, rgbRow(16, [0, 0, 255])]));
      const { ctx } = makeContext({
        previewPages: [{ src: 'blob:a' }, { src: 'blob:b' }],
      });
      ctx.deps.loadJsPDF = async () => RealJsPDF;
      await createExportService(ctx).downloadPreview();

      expect(ctx.services.notice.error).not.toHaveBeenCalled();
      const pdf = Buffer.from(ctx.apis.SaveGeneratedFile.mock.calls[0][0], 'base64').toString('latin1');
      const images = pdf.match(/\/Subtype \/Image/g) || [];
      expect(images).toHaveLength(2);
      expect(pdf).toMatch(/\/Width 16\s*\n?\/Height 16/);
      expect(pdf).toContain('/FlateDecode');
      expect(pdf).not.toContain('/SMask');
    });
  });

  it('does nothing without sheets or while a download runs', async () => {
    for (const state of [{ previewPages: [] }, { previewPages: [{ src: 'blob:x' }], isDownloading: true }]) {
      const { ctx, service } = makeContext(state);
      await service.downloadPreview();
      expect(ctx.apis.SaveGeneratedFile).not.toHaveBeenCalled();
      expect(ctx.services.queue.renderToolbarState).not.toHaveBeenCalled();
    }
  });

  it('reports a failure once, releases its hold and clears the flag', async () => {
    const cases = [
      [{ previewPages: [{ orientation: 'portrait' }] }, '预览页面数据无效'],
      [{ previewPages: [{ src: 'blob:gone' }] }, '加载预览图片失败'],
    ];
    utils.imageToPngDataUrl.mockRejectedValue(new Error('加载预览图片失败'));
    for (const [state, message] of cases) {
      const { ctx, service } = makeContext(state);
      await service.downloadPreview();
      expect(ctx.services.notice.error).toHaveBeenCalledWith(message);
      expect(ctx.state.isDownloading).toBe(false);
      expect(ctx.apis.SaveGeneratedFile).not.toHaveBeenCalled();
    }
    revokeSource('blob:gone');
    expect(revoked).toHaveBeenCalledWith('blob:gone');

    const { ctx, service } = makeContext({ previewPages: [{ src: 'blob:ok' }] });
    utils.imageToPngDataUrl.mockResolvedValue(pngDataUrl(10, 10));
    ctx.apis.SaveGeneratedFile.mockRejectedValue('打开保存对话框失败: 无显示');
    await service.downloadPreview();
    expect(ctx.services.notice.error).toHaveBeenCalledWith('打开保存对话框失败: 无显示');
    expect(ctx.state.isDownloading).toBe(false);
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
      const { ctx, service } = makeContext(state);
      await service.exportInvoiceData();
      expect(ctx.apis.SaveGeneratedFile, JSON.stringify(state)).not.toHaveBeenCalled();
      expect(ctx.services.queue.renderToolbarState).not.toHaveBeenCalled();
    }
  });

  it('exports during an intake batch and leaves the entries untouched', async () => {
    const files = [{ ...entry }];
    const { ctx, service } = makeContext({ files, isUploading: true });
    await service.exportInvoiceData();
    const [base64, name, kind] = ctx.apis.SaveGeneratedFile.mock.calls[0];
    expect(kind).toBe('xlsx');
    expect(name).toMatch(/^\d{4}年\d{2}月\d{2}日_总额12\.50元_发票统计\.xlsx$/);
    const sheet = XLSX.read(Buffer.from(base64, 'base64'), { type: 'buffer' }).Sheets['发票统计'];
    expect(sheet.E2).toMatchObject({ t: 's', v: '0012' });
    expect(sheet.F2).toMatchObject({ t: 'n', v: 12.5 });
    expect(ctx.state.files).toEqual([entry]);
    expect(ctx.state.isExporting).toBe(false);
  });

  it('reports a writer failure and clears the flag', async () => {
    const { ctx, service } = makeContext({ files: [entry] });
    ctx.deps.loadXLSX = async () => {
      throw new Error('表格组件加载失败: offline');
    };
    await service.exportInvoiceData();
    expect(ctx.services.notice.error).toHaveBeenCalledWith('表格组件加载失败: offline');
    expect(ctx.state.isExporting).toBe(false);
    expect(ctx.services.queue.renderToolbarState).toHaveBeenCalledTimes(2);
  });
});
