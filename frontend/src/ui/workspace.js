// The workspace's status lines, drawn from the state alone: the tab counts and the totals
// under the queue, the upload line and the toolbar (its buttons' busy labels and the sort
// controls). Whatever changes the state calls render() afterwards; the queue rows and the
// preview have renderers of their own.
import {
  formatInvoiceAmount,
  summarizeQueue,
  summaryExtras,
  toolbarState,
  uploadLine,
} from '../services/queue-model.js';

function setButton(button, disabled, label) {
  button.disabled = disabled;
  const labelElement = button.querySelector('.btn-label');
  if (labelElement) labelElement.textContent = label;
}

export function createWorkspaceView({ state, elements }) {
  function renderCounts() {
    const s = summarizeQueue(state.files, state.ledgerMarks);
    elements.fileCount.textContent = String(state.files.length);
    elements.duplicateCount.textContent = String(s.duplicateCount);
    elements.unrecognizedCount.textContent = String(s.unrecognizedCount);
    elements.processedCount.textContent = String(s.processedCount);
    elements.processedSummaryCount.textContent = String(s.processedCount);
    elements.recognizedCount.textContent = String(s.recognizedCount);
    elements.recognizedAmount.textContent = `${formatInvoiceAmount(s.recognizedAmount)}元`;
    elements.normalCount.textContent = String(s.normalCount);
    elements.normalAmount.textContent = `${formatInvoiceAmount(s.normalAmount)}元`;
    elements.specialCount.textContent = String(s.specialCount);
    elements.specialAmount.textContent = `${formatInvoiceAmount(s.specialAmount)}元`;
    const shown = summaryExtras(s);
    elements.trainGroup.classList.toggle('hidden', !shown.train);
    elements.trainCount.textContent = String(s.trainCount);
    elements.trainAmount.textContent = `${formatInvoiceAmount(s.trainAmount)}元`;
    elements.airGroup.classList.toggle('hidden', !shown.air);
    elements.airCount.textContent = String(s.airCount);
    elements.airAmount.textContent = `${formatInvoiceAmount(s.airAmount)}元`;
    elements.totalWithTaxGroup.classList.toggle('hidden', !shown.totalWithTax);
    elements.totalWithTax.textContent = `${formatInvoiceAmount(s.recognizedTotalWithTax)}元`;
  }

  function renderUploadLine() {
    const line = uploadLine(state);
    const sub = elements.uploadSub;
    sub.textContent = line.text;
    sub.classList.toggle('busy', line.busy);
    sub.classList.toggle('empty', line.empty);
  }

  function renderToolbar() {
    const t = toolbarState(state);
    setButton(elements.downloadButton, t.downloadDisabled, t.downloadLabel);
    setButton(elements.printButton, t.printDisabled, t.printLabel);
    setButton(elements.exportDataButton, t.exportDisabled, t.exportLabel);
    elements.sortField.disabled = t.sortDisabled;
    elements.unrecognizedPlacement.disabled = t.sortDisabled;
  }

  function render() {
    renderCounts();
    renderUploadLine();
    renderToolbar();
  }

  return { render };
}
