// The controls of what goes to the printer: the layout select, the switches beside it, the
// summary sheet's header fields and the custom layout dialog. Each change is kept in the
// host's preferences and rebuilds the sheets.
import { errorText, escapeHtml } from '../utils.js';
import {
  CUSTOM_LAYOUT,
  LAYOUT_PRESETS,
  SHEET_KINDS,
  TICKET_PRESET,
  normalizeCustomLayout,
  normalizePrintSettings,
} from './print-settings.js';

const SWITCHES = [
  ['switchCutLines', 'cutLines'],
  ['switchNumbering', 'numbering'],
  ['switchByKind', 'byKind'],
  ['switchSummary', 'withSummary'],
];
const HEADER_FIELDS = [
  ['summaryTitle', 'title'],
  ['summaryPerson', 'person'],
  ['summaryDepartment', 'department'],
  ['summaryPurpose', 'purpose'],
];

// refreshLayoutSelect: shows a value set in code on the styled select.
export function createPrintControls(ctx, { notice, scheduleRebuild, refreshLayoutSelect = () => {} }) {
  const { state, elements } = ctx;
  // The layout chosen before the dialog opened, put back when it is cancelled.
  let layoutBeforeDialog = null;

  function currentSettings() {
    return { ...state.printSettings, layout: state.layoutMode };
  }

  async function save() {
    try {
      await ctx.apis.SavePrintSettings(JSON.stringify(currentSettings()));
    } catch (error) {
      notice.error(`保存打印设置失败: ${errorText(error)}`);
    }
  }

  function changed() {
    renderPrintControls();
    scheduleRebuild();
    save();
  }

  function renderPrintControls() {
    const settings = state.printSettings;
    elements.layoutSelect.value = state.layoutMode;
    refreshLayoutSelect();
    for (const [element, key] of SWITCHES) elements[element].checked = settings[key];
    for (const [element, key] of HEADER_FIELDS) {
      // Not while the user types in it.
      if (document.activeElement !== elements[element]) {
        elements[element].value = settings.summaryHeader[key];
      }
    }
    elements.summaryHeader.classList.toggle('hidden', !settings.withSummary);
  }

  // The remembered settings; the defaults when there are none or they cannot be read.
  async function loadSettings() {
    let kept = null;
    try {
      kept = await ctx.apis.LoadPrintSettings();
    } catch (error) {
      notice.error(`读取打印设置失败: ${errorText(error)}`);
    }
    if (kept && typeof kept === 'object') {
      const settings = normalizePrintSettings(kept);
      state.layoutMode = settings.layout;
      const { layout, ...rest } = settings;
      state.printSettings = rest;
    }
    renderPrintControls();
    if (state.files.length) scheduleRebuild();
  }

  function chooseLayout(value) {
    if (value === CUSTOM_LAYOUT) {
      openLayoutDialog();
      return;
    }
    if (!LAYOUT_PRESETS.some((preset) => preset.id === value)) return;
    state.layoutMode = value;
    changed();
  }

  function setSwitch(key, on) {
    state.printSettings = { ...state.printSettings, [key]: Boolean(on) };
    changed();
  }

  function setHeaderField(key, value) {
    const header = { ...state.printSettings.summaryHeader, [key]: String(value).trim() };
    state.printSettings = { ...state.printSettings, summaryHeader: header };
    changed();
  }

  function kindChoices(selected) {
    const choices = [...LAYOUT_PRESETS, TICKET_PRESET, { id: CUSTOM_LAYOUT, label: '自定义（上方设置）' }];
    return choices
      .map(
        (choice) =>
          `<option value="${escapeHtml(choice.id)}"${choice.id === selected ? ' selected' : ''}>${escapeHtml(choice.label)}</option>`,
      )
      .join('');
  }

  function openLayoutDialog() {
    layoutBeforeDialog = state.layoutMode === CUSTOM_LAYOUT ? CUSTOM_LAYOUT : state.layoutMode;
    const custom = state.printSettings.custom;
    elements.layoutPaper.value = custom.paper;
    elements.layoutOrientation.value = custom.landscape ? 'landscape' : 'portrait';
    elements.layoutRows.value = String(custom.rows);
    elements.layoutColumns.value = String(custom.columns);
    elements.layoutMargin.value = String(custom.margin);
    elements.layoutGap.value = String(custom.gap);
    elements.layoutFit.value = custom.fit;
    elements.layoutLine.value = custom.line;
    elements.layoutTurn.checked = custom.turn;
    elements.layoutNumbering.checked = custom.numbering;
    elements.layoutKinds.innerHTML = SHEET_KINDS.map(
      (kind) =>
        `<label class="layout-kind">${escapeHtml(kind.label)}<select data-kind="${escapeHtml(kind.id)}">${kindChoices(
          state.printSettings.kindLayouts[kind.id],
        )}</select></label>`,
    ).join('');
    elements.layoutError.classList.add('hidden');
    elements.layoutModal.classList.remove('hidden');
  }

  // Every number checked before anything is kept: a clear message, nothing half applied.
  function readDialog() {
    const number = (element, name, min, max, whole) => {
      const value = Number(element.value);
      if (element.value.trim() === '' || !Number.isFinite(value) || value < min || value > max || (whole && !Number.isInteger(value))) {
        throw new Error(`${name}应为 ${min} 到 ${max} 之间的${whole ? '整数' : '数字'}`);
      }
      return value;
    };
    return normalizeCustomLayout({
      paper: elements.layoutPaper.value,
      landscape: elements.layoutOrientation.value === 'landscape',
      rows: number(elements.layoutRows, '行数', 1, 6, true),
      columns: number(elements.layoutColumns, '列数', 1, 6, true),
      margin: number(elements.layoutMargin, '页边距', 0, 50, false),
      gap: number(elements.layoutGap, '间距', 0, 50, false),
      fit: elements.layoutFit.value,
      line: elements.layoutLine.value,
      turn: elements.layoutTurn.checked,
      numbering: elements.layoutNumbering.checked,
    });
  }

  function applyLayoutDialog() {
    let custom;
    try {
      custom = readDialog();
    } catch (error) {
      elements.layoutError.textContent = errorText(error);
      elements.layoutError.classList.remove('hidden');
      return;
    }
    const kindLayouts = { ...state.printSettings.kindLayouts };
    for (const select of elements.layoutKinds.querySelectorAll('select[data-kind]')) {
      kindLayouts[select.dataset.kind] = select.value;
    }
    state.printSettings = { ...state.printSettings, custom, kindLayouts };
    state.layoutMode = CUSTOM_LAYOUT;
    layoutBeforeDialog = null;
    elements.layoutModal.classList.add('hidden');
    changed();
  }

  function closeLayoutDialog() {
    if (elements.layoutModal.classList.contains('hidden')) return;
    elements.layoutModal.classList.add('hidden');
    if (layoutBeforeDialog !== null) state.layoutMode = layoutBeforeDialog;
    layoutBeforeDialog = null;
    renderPrintControls();
  }

  return {
    loadSettings,
    renderPrintControls,
    chooseLayout,
    setSwitch,
    setHeaderField,
    openLayoutDialog,
    applyLayoutDialog,
    closeLayoutDialog,
    switches: SWITCHES,
    headerFields: HEADER_FIELDS,
  };
}
