// Library accessors. The page draws, prints and writes nothing itself any more: the host lays
// out the sheets and writes the merged PDF and the workbook, so no library is loaded here.
export function createDeps() {
  return {};
}
