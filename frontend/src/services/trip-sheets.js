// Pure rules of ride-hailing trip sheets (行程单): a sheet belongs to the one invoice of its
// platform whose total is the sheet's to the fen. Nothing here touches the state.
import { countedAmount, isTripSheet } from './invoice-kinds.js';

function fen(value) {
  return Math.round(value * 100);
}

// What the rider paid: 价税合计 where known, else the code's amount. A classic invoice's
// amount without tax is no trip sheet's total.
function invoiceTotal(entry) {
  const counted = countedAmount(entry);
  return counted ? fen(counted.amount) : null;
}

// An invoice a trip sheet may join: recognised, of a platform, with no trip sheet yet.
function isOpenInvoice(entry) {
  return (
    entry.recognitionStatus === 'ready' &&
    !isTripSheet(entry) &&
    !entry.pairedTripSheet &&
    Boolean(entry.platform)
  );
}

// [{sheet, invoice}] for each lone trip sheet with exactly one candidate invoice that no other
// sheet also claims; where there are several, none is chosen and the user drags.
export function tripSheetPairs(entries) {
  const sheets = entries.filter(isTripSheet);
  const invoices = entries.filter(isOpenInvoice);
  const chosen = sheets.map((sheet) => {
    const { platform, total } = sheet.tripSheet;
    const candidates = invoices.filter(
      (invoice) => invoice.platform === platform && invoiceTotal(invoice) === fen(total),
    );
    return candidates.length === 1 ? { sheet, invoice: candidates[0] } : null;
  });
  const claims = new Map();
  for (const pair of chosen) {
    if (pair) claims.set(pair.invoice, (claims.get(pair.invoice) || 0) + 1);
  }
  return chosen.filter((pair) => pair && claims.get(pair.invoice) === 1);
}
