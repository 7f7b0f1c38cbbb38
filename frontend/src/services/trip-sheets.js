// Pure rules of ride-hailing trip sheets (行程单): a sheet belongs to the one invoice of its
// platform whose total is the sheet's to the fen. Nothing here touches the state.
import { countedAmount, isTripSheet } from './invoice-kinds.js';

function fen(value) {
  return Math.round(value * 100);
}

function invoiceTotals(entry) {
  const totals = [];
  const counted = countedAmount(entry);
  if (counted) totals.push(fen(counted.amount));
  if (typeof entry.invoiceAmount === 'number') totals.push(fen(entry.invoiceAmount));
  return totals;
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
      (invoice) => invoice.platform === platform && invoiceTotals(invoice).includes(fen(total)),
    );
    return candidates.length === 1 ? { sheet, invoice: candidates[0] } : null;
  });
  const claims = new Map();
  for (const pair of chosen) {
    if (pair) claims.set(pair.invoice, (claims.get(pair.invoice) || 0) + 1);
  }
  return chosen.filter((pair) => pair && claims.get(pair.invoice) === 1);
}
