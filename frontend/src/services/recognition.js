// Invoice recognition as the page sees it: the host reads each invoice's QR code (an XML's own
// data for an XML invoice) and checks its fields; this writes the outcome into the file's record
// and logs it. Never throws.

// The outcome part of a host reading ({recognized, invoiceType, ..., recognitionError,
// consoleDetail}) into the record of one file (a member of a queue entry).
export function createRecognizer(ctx) {
  const { state } = ctx;

  function applyRecognition(member, reading) {
    const record = reading && typeof reading === 'object' ? reading : {};
    member.recognitionError = '';
    member.qrRawText = '';
    if (record.recognized === true) {
      member.invoiceType = String(record.invoiceType ?? '');
      member.invoiceCode = String(record.invoiceCode ?? '');
      member.invoiceDate = String(record.invoiceDate ?? '');
      member.invoiceNumber = String(record.invoiceNumber ?? '');
      const amount = Number(record.invoiceAmount);
      member.invoiceAmount = Number.isFinite(amount) ? amount : null;
      // Totals are summed in whole fen, as the host counted them.
      member.invoiceAmountFen = Number.isSafeInteger(record.invoiceAmountFen)
        ? record.invoiceAmountFen
        : null;
      member.invoiceCheckCode = String(record.invoiceCheckCode ?? '');
      member.invoiceKind = String(record.invoiceKind ?? '');
      member.qrRawText = String(record.qrText ?? '');
      if (record.pageless === true) console.info(`[发票数据读取成功] ${member.name}`, member.invoiceNumber);
      else console.info(`[二维码识别成功] ${member.name}`, member.qrRawText);
    } else {
      const message = String(record.recognitionError || '未识别到发票二维码');
      member.invoiceType = '';
      member.invoiceCode = '';
      member.invoiceDate = '';
      member.invoiceNumber = '';
      member.invoiceAmount = null;
      member.invoiceAmountFen = null;
      member.invoiceCheckCode = '';
      member.invoiceKind = '';
      member.recognitionError = message;
      const label =
        record.tripSheetTotal != null
          ? '行程单'
          : record.pageless === true
            ? '发票数据读取失败'
            : '二维码识别失败';
      console.warn(`[${label}] ${member.name}`, String(record.consoleDetail || message));
    }
    // What the host could not draw of the file, or fields the file states that differ from
    // its code's.
    for (const note of Array.isArray(record.notes) ? record.notes : []) {
      console.warn(`[文件提示] ${member.name}`, String(note));
    }
    const recognized =
      member.invoiceDate !== '' || member.invoiceNumber !== '' || member.invoiceAmount !== null;
    member.recognitionStatus = recognized ? 'ready' : 'unrecognized';
  }

  return { applyRecognition };
}
