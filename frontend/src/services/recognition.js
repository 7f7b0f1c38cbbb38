// Invoice QR recognition: finds the QR code in the top-left of an entry's first page image
// and writes the invoice fields into the entry. Recognition never throws; every failure
// ends up in the entry.
import { errorText, loadImage } from '../utils.js';
import { scanRegionRect } from './page-geometry.js';

const DECODER_LOAD_FAILED = '二维码组件加载失败';

// Decimal notation with optional sign, fraction and exponent; nothing else (no hex,
// no thousands separators, no currency signs).
const DECIMAL_NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

export function normalizeInvoiceDate(value) {
  const text = String(value ?? '').trim();
  if (!text) throw new Error('开票日期不能为空');
  if (!/^[0-9]{8}$/.test(text)) return text;
  const year = text.slice(0, 4);
  const month = text.slice(4, 6);
  const day = text.slice(6, 8);
  const m = Number(month);
  const d = Number(day);
  if (m < 1 || m > 12 || d < 1 || d > 31) throw new Error('开票日期不是有效日期');
  return `${year}-${month}-${day}`;
}

export function parseInvoiceAmount(value) {
  const text = String(value ?? '').trim();
  if (!text || !DECIMAL_NUMBER.test(text)) throw new Error('发票金额格式不正确');
  const amount = Number(text);
  if (!Number.isFinite(amount)) throw new Error('发票金额格式不正确');
  return amount;
}

function requiredField(value, label) {
  const text = String(value ?? '').trim();
  if (!text) throw new Error(`${label}不能为空`);
  return text;
}

// Payload: 0 version, 1 type, 2 code, 3 number, 4 amount, 5 date, 6 check code, 7+ unused.
// Checks run in the order type, code, date, number, amount, check code so that the first
// failing one names the error.
export function parseInvoiceQr(text) {
  const qrText = String(text ?? '');
  const fields = qrText.split(',').map((field) => field.trim());
  if (fields.length < 6) throw new Error('发票二维码字段数量不足');
  const invoiceType = fields[1];
  const invoiceCode = fields[2];
  const invoiceDate = normalizeInvoiceDate(fields[5]);
  const invoiceNumber = requiredField(fields[3], '发票号码');
  const invoiceAmount = parseInvoiceAmount(fields[4]);
  const invoiceCheckCode = fields.length > 6 ? fields[6] : '';
  return {
    invoiceType,
    invoiceCode,
    invoiceDate,
    invoiceNumber,
    invoiceAmount,
    invoiceCheckCode,
    qrText,
  };
}

// Pixels of one scan region, on white so that transparent parts of a PNG read as paper.
export function cropScanRegion(image, region) {
  const imageWidth = image.naturalWidth || image.width;
  const imageHeight = image.naturalHeight || image.height;
  const rect = scanRegionRect(imageWidth, imageHeight, region);
  const canvas = document.createElement('canvas');
  canvas.width = rect.width;
  canvas.height = rect.height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error('无法创建识别画布');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, rect.width, rect.height);
  context.drawImage(
    image,
    rect.x,
    rect.y,
    rect.width,
    rect.height,
    0,
    0,
    rect.width,
    rect.height,
  );
  const pixels = context.getImageData(0, 0, rect.width, rect.height);
  canvas.width = 0;
  canvas.height = 0;
  return { data: pixels.data, width: rect.width, height: rect.height };
}

export function createRecognizer(ctx) {
  const { state, constants } = ctx;

  async function loadDecoder() {
    let decoder;
    try {
      decoder = await ctx.deps.loadJsQR();
    } catch (error) {
      const message = errorText(error);
      throw new Error(
        message.includes(DECODER_LOAD_FAILED) ? message : `${DECODER_LOAD_FAILED}: ${message}`,
      );
    }
    if (decoder && typeof decoder.default === 'function') decoder = decoder.default;
    if (typeof decoder !== 'function') throw new Error(DECODER_LOAD_FAILED);
    return decoder;
  }

  // The first region that yields any text decides, even if that text is no invoice
  // payload: later regions are not tried.
  async function scanInvoiceQr(src) {
    if (!src) throw new Error('缺少可识别的页面图像');
    const decode = await loadDecoder();
    const image = await loadImage(src);
    for (const region of constants.QR_SCAN_REGIONS) {
      const crop = cropScanRegion(image, region);
      const result = decode(crop.data, crop.width, crop.height);
      if (result && result.data) return result.data;
    }
    throw new Error('未识别到发票二维码');
  }

  function redraw() {
    ctx.services.queue.renderQueue();
    ctx.services.queue.renderToolbarState();
  }

  async function recognizeInvoice(entry, options = {}) {
    const deferRender = Boolean(options.deferRender);
    entry.recognitionStatus = 'recognizing';
    entry.qrRawText = '';
    entry.recognitionError = '';
    state.isRecognizing = true;
    if (!deferRender) redraw();

    try {
      const firstPage = Array.isArray(entry.pages) ? entry.pages[0] : null;
      const text = await scanInvoiceQr(firstPage ? firstPage.src : '');
      const result = parseInvoiceQr(text);
      entry.invoiceType = result.invoiceType;
      entry.invoiceCode = result.invoiceCode;
      entry.invoiceDate = result.invoiceDate;
      entry.invoiceNumber = result.invoiceNumber;
      entry.invoiceAmount = result.invoiceAmount;
      entry.invoiceCheckCode = result.invoiceCheckCode;
      entry.qrRawText = result.qrText;
      console.info(`[二维码识别成功] ${entry.name}`, result.qrText);
    } catch (error) {
      const message = errorText(error);
      entry.invoiceType = '';
      entry.invoiceCode = '';
      entry.invoiceDate = '';
      entry.invoiceNumber = '';
      entry.invoiceAmount = null;
      entry.invoiceCheckCode = '';
      entry.recognitionError = message;
      console.warn(`[二维码识别失败] ${entry.name}`, message);
      if (message.includes(DECODER_LOAD_FAILED)) ctx.services.notice.error(message);
    }

    const recognized =
      entry.invoiceDate !== '' || entry.invoiceNumber !== '' || entry.invoiceAmount !== null;
    entry.recognitionStatus = recognized ? 'ready' : 'unrecognized';
    state.isRecognizing = state.files.some((file) => file.recognitionStatus === 'recognizing');
    if (!deferRender) redraw();
  }

  return { recognizeInvoice, scanInvoiceQr, cropScanRegion };
}
