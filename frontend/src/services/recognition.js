// Invoice recognition as the page sees it: the host reads each invoice's QR code and checks its
// fields; this writes the outcome into the entry and logs it. Never throws.

// The outcome part of a host reading ({recognized, invoiceType, ..., recognitionError,
// consoleDetail}) into the entry.
export function createRecognizer(ctx) {
  const { state } = ctx;

  function applyRecognition(entry, reading) {
    const record = reading && typeof reading === 'object' ? reading : {};
    entry.recognitionError = '';
    entry.qrRawText = '';
    if (record.recognized === true) {
      entry.invoiceType = String(record.invoiceType ?? '');
      entry.invoiceCode = String(record.invoiceCode ?? '');
      entry.invoiceDate = String(record.invoiceDate ?? '');
      entry.invoiceNumber = String(record.invoiceNumber ?? '');
      const amount = Number(record.invoiceAmount);
      entry.invoiceAmount = Number.isFinite(amount) ? amount : null;
      // Totals are summed in whole fen, as the host counted them.
      entry.invoiceAmountFen = Number.isSafeInteger(record.invoiceAmountFen)
        ? record.invoiceAmountFen
        : null;
      entry.invoiceCheckCode = String(record.invoiceCheckCode ?? '');
      entry.qrRawText = String(record.qrText ?? '');
      console.info(`[二维码识别成功] ${entry.name}`, entry.qrRawText);
    } else {
      const message = String(record.recognitionError || '未识别到发票二维码');
      entry.invoiceType = '';
      entry.invoiceCode = '';
      entry.invoiceDate = '';
      entry.invoiceNumber = '';
      entry.invoiceAmount = null;
      entry.invoiceAmountFen = null;
      entry.invoiceCheckCode = '';
      entry.recognitionError = message;
      console.warn(`[二维码识别失败] ${entry.name}`, String(record.consoleDetail || message));
    }
    // What the host could not draw of the file, or fields the file states that differ from
    // its code's.
    for (const note of Array.isArray(record.notes) ? record.notes : []) {
      console.warn(`[文件提示] ${entry.name}`, String(note));
    }
    const recognized =
      entry.invoiceDate !== '' || entry.invoiceNumber !== '' || entry.invoiceAmount !== null;
    entry.recognitionStatus = recognized ? 'ready' : 'unrecognized';
    state.isRecognizing = state.files.some((file) => file.recognitionStatus === 'recognizing');
  }

  return { applyRecognition };
}
