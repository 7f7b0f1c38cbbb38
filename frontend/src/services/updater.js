// The update dialog: the start-up check, the installation request and the progress the
// host reports through its events.

const DEFAULT_MESSAGE = '发现新版本，建议立即更新';
const NO_PACKAGE_MESSAGE = '更新包地址缺失，暂时无法更新';

function asText(value) {
  return value == null ? '' : String(value);
}

function failureText(error, fallback) {
  if (error && typeof error === 'object' && typeof error.message === 'string' && error.message) {
    return error.message;
  }
  if (error != null && typeof error !== 'object' && String(error) !== '') return String(error);
  return fallback;
}

function payloadMessage(payload) {
  const text = asText(payload && payload.message);
  return text.trim() === '' ? '' : text;
}

function clampPercent(value) {
  const number = Number(value);
  if (!Number.isFinite(number)) return 0;
  return Math.min(100, Math.max(0, number));
}

export function createUpdaterService(ctx) {
  const { state, elements } = ctx;
  const updater = state.updater;

  function setHidden(element, hidden) {
    if (element) element.classList.toggle('hidden', hidden);
  }

  // While an installation runs, or once its installer has started, a further click would
  // start a second download and a second installer writing the same executable.
  function renderNowButton() {
    if (elements.updateNowButton) {
      elements.updateNowButton.disabled = updater.updating || updater.completed || !updater.downloadUrl;
    }
  }

  // A mandatory update holds the window only while it can still be installed: with no package,
  // or after an attempt failed, the user may put it off (it is offered again at the next start).
  function canClose() {
    if (!updater.forceUpdate) return true;
    return !updater.updating && !updater.completed && (updater.failed || !updater.downloadUrl);
  }

  function renderButtons() {
    renderNowButton();
    setHidden(elements.updateLaterButton, !canClose());
  }

  function renderUpdateModal() {
    if (!elements.updateModal) return;
    elements.updateTitle.textContent = updater.forceUpdate ? '发现新版本（必须更新）' : '发现新版本';
    elements.updateVersion.textContent = updater.latestVersion || '--';
    elements.updateMessage.textContent = updater.message || DEFAULT_MESSAGE;
    elements.updateChangelog.textContent = updater.changelog || '暂无更新说明';
    setHidden(elements.updateProgressWrap, true);
    renderButtons();
    setHidden(elements.updateModal, false);
    if (!updater.downloadUrl) renderUpdateProgress(0, NO_PACKAGE_MESSAGE);
  }

  function renderUpdateProgress(percent, text) {
    if (!elements.updateModal) return;
    const rounded = Math.round(clampPercent(percent));
    setHidden(elements.updateModal, false);
    setHidden(elements.updateProgressWrap, false);
    elements.updateProgressText.textContent = `${rounded}% · ${text}`;
    elements.updateProgressBarInner.style.width = `${rounded}%`;
    renderButtons();
  }

  async function bootstrapUpdateCheck() {
    updater.checking = true;
    try {
      const result = await ctx.apis.CheckAppUpdate();
      if (!result || !result.hasUpdate) return;
      updater.hasUpdate = true;
      updater.forceUpdate = Boolean(result.forceUpdate);
      updater.latestVersion = asText(result.latestVersion);
      updater.changelog = asText(result.changelog);
      updater.downloadUrl = asText(result.downloadUrl).trim();
      updater.message = asText(result.message) || DEFAULT_MESSAGE;
      renderUpdateModal();
    } catch (error) {
      console.warn('检查更新失败', error);
    } finally {
      updater.checking = false;
    }
  }

  function closeModal() {
    if (!canClose()) return;
    setHidden(elements.updateModal, true);
  }

  async function startUpdate() {
    if (!updater.downloadUrl) return;
    if (updater.updating || updater.completed) return;
    updater.updating = true;
    updater.completed = false;
    updater.failed = false;
    renderUpdateProgress(3, '正在准备更新');
    try {
      await ctx.apis.StartAppUpdate(updater.downloadUrl);
    } catch (error) {
      updater.updating = false;
      updater.failed = true;
      renderUpdateProgress(updater.percentage || 0, failureText(error, '启动更新失败'));
    }
  }

  function applyProgress(payload) {
    const record = payload || {};
    updater.percentage = clampPercent(record.percentage);
    updater.progressMessage = payloadMessage(record) || '正在更新';
    updater.phase = asText(record.phase);
    renderUpdateProgress(updater.percentage, updater.progressMessage);
  }

  function applyCompleted(payload) {
    updater.completed = true;
    updater.updating = false;
    renderUpdateProgress(100, payloadMessage(payload) || '更新完成，请重启应用');
  }

  function applyFailed(payload) {
    updater.updating = false;
    updater.failed = true;
    renderUpdateProgress(updater.percentage || 0, payloadMessage(payload) || '更新失败，请稍后重试');
  }

  return { bootstrapUpdateCheck, closeModal, startUpdate, applyProgress, applyCompleted, applyFailed };
}
