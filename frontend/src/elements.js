// Every element the services use, looked up once at start. The script runs after the
// document is parsed, so all of them exist.

const IDS = {
  uploadDropzone: 'upload-dropzone',
  uploadSub: 'upload-sub',
  fileCount: 'file-count',
  duplicateCount: 'duplicate-count',
  unrecognizedCount: 'unrecognized-count',
  queue: 'queue',
  recognizedCount: 'recognized-count',
  recognizedAmount: 'recognized-amount',
  normalCount: 'normal-count',
  normalAmount: 'normal-amount',
  specialCount: 'special-count',
  specialAmount: 'special-amount',
  sortField: 'sort-field',
  unrecognizedPlacement: 'unrecognized-placement',
  clearButton: 'clear-button',
  pageCount: 'page-count',
  pageList: 'page-list',
  emptyBox: 'empty-box',
  zoomText: 'zoom-text',
  fitToggle: 'fit-toggle',
  zoomOut: 'zoom-out',
  zoomIn: 'zoom-in',
  downloadButton: 'download-button',
  printButton: 'print-button',
  exportDataButton: 'export-data-button',
  openWishButton: 'open-wish-btn',
  wishModal: 'wish-modal',
  wishFeatureInput: 'wish-feature-input',
  wishPhoneInput: 'wish-phone-input',
  wishCloseButton: 'wish-close-btn',
  wishSubmitButton: 'wish-submit-btn',
  wishCancelButton: 'wish-cancel-btn',
  globalDropOverlay: 'global-drop-overlay',
  serviceEntryButton: 'service-entry-btn',
  serviceCard: 'service-card',
  serviceCardCloseButton: 'service-card-close-btn',
  updateModal: 'update-modal',
  updateTitle: 'update-title',
  updateVersion: 'update-version',
  updateMessage: 'update-message',
  updateChangelog: 'update-changelog',
  updateNowButton: 'update-now-btn',
  updateLaterButton: 'update-later-btn',
  updateProgressWrap: 'update-progress-wrap',
  updateProgressText: 'update-progress-text',
  updateProgressBarInner: 'update-progress-bar-inner',
  noticeHost: 'global-notice-host',
};

export function createElements(doc = document) {
  const elements = {};
  for (const [key, id] of Object.entries(IDS)) elements[key] = doc.getElementById(id);
  elements.invoiceTabs = Array.from(doc.querySelectorAll('.invoice-tab'));
  // Not in the element map proper, but needed by the spine's own wiring.
  elements.layoutSelect = doc.getElementById('layout-select');
  return elements;
}
