// The history window "历史记录": searches the ledger page by page (the host runs the queries
// off the window thread), marks and unmarks the selected invoices 已报销 with a note, deletes
// them after a second click that confirms, exports the found list as a workbook, and keeps the
// team ledger's settings. Every host failure is one notice; the list stays as it was.
import { errorText, escapeHtml } from '../utils.js';
import { formatInvoiceAmount } from './queue-model.js';
import { ledgerEventDetail, ledgerEventText } from './ledger-marks.js';
import { invoiceTypeName } from './invoice-workbook.js';

const HISTORY_COLUMNS = Object.freeze([
  '发票类型',
  '发票代码',
  '发票号码',
  '开票日期',
  '金额',
  '销售方名称',
  '购买方名称',
  '文件名',
  '历史',
]);

// How the host writes each column's cells: the amount as a number, the date as a date.
const HISTORY_KINDS = Object.freeze({ 金额: 'amount', 开票日期: 'date' });

function yuanOf(entry) {
  return Number.isSafeInteger(entry.invoiceAmountFen) ? entry.invoiceAmountFen / 100 : null;
}

export function historyRowCells(entry) {
  const events = Array.isArray(entry.events) ? entry.events : [];
  const yuan = yuanOf(entry);
  return [
    invoiceTypeName(entry.invoiceType),
    String(entry.invoiceCode ?? ''),
    String(entry.invoiceNumber ?? ''),
    String(entry.invoiceDate ?? ''),
    yuan === null ? '' : yuan,
    String(entry.seller ?? ''),
    String(entry.buyer ?? ''),
    String(entry.fileName ?? ''),
    events.map(ledgerEventDetail).join('\n'),
  ];
}

// The found list as the host's workbook writer takes it: one sheet, header frozen with a filter.
export function historyWorkbook(list) {
  return {
    sheets: [
      {
        name: '历史记录',
        columns: HISTORY_COLUMNS.map((head) => ({ head, kind: HISTORY_KINDS[head] || 'text' })),
        rows: list.map((entry) => historyRowCells(entry).map((cell) => (cell === '' ? null : cell))),
        filter: true,
        totals: null,
      },
    ],
  };
}

export function createHistoryService(ctx, { notice }) {
  const { elements: el } = ctx;
  let page = 1;
  let total = 0;
  let pageSize = 50;
  let entries = [];
  let busy = false;
  let confirmingDelete = false;

  function query(pageText) {
    return [
      el.historyNumber.value,
      el.historySeller.value,
      el.historyDateFrom.value,
      el.historyDateTo.value,
      el.historyMinAmount.value,
      el.historyMaxAmount.value,
      pageText,
    ];
  }

  function selectedKeys() {
    return Array.from(el.historyList.querySelectorAll('input.history-pick:checked')).map(
      (box) => box.dataset.key,
    );
  }

  function resetDelete() {
    confirmingDelete = false;
    el.historyDeleteButton.textContent = '删除所选';
  }

  function renderList() {
    const rows = entries.map((entry) => {
      const events = Array.isArray(entry.events) ? entry.events : [];
      const yuan = yuanOf(entry);
      const lines = events
        .map((e) => `<div class="history-event" title="${escapeHtml(ledgerEventDetail(e))}">${escapeHtml(ledgerEventText(e))}</div>`)
        .join('');
      return (
        `<tr class="history-row" data-key="${escapeHtml(entry.identity)}">` +
        `<td><input type="checkbox" class="history-pick" data-key="${escapeHtml(entry.identity)}" /></td>` +
        `<td>${escapeHtml(entry.invoiceNumber || '--')}</td>` +
        `<td>${escapeHtml(entry.invoiceDate || '--')}</td>` +
        `<td class="amount">${escapeHtml(yuan === null ? '--' : `${formatInvoiceAmount(yuan)}元`)}</td>` +
        `<td>${escapeHtml(entry.seller || '--')}</td>` +
        `<td class="file">${escapeHtml(entry.fileName || '')}</td>` +
        `<td class="events">${lines}</td>` +
        '</tr>'
      );
    });
    el.historyList.innerHTML = rows.length
      ? rows.join('')
      : '<tr><td colspan="7" class="history-empty">没有找到记录</td></tr>';
    el.historyAll.checked = false;
    const pages = Math.max(1, Math.ceil(total / pageSize));
    el.historyPageText.textContent = `第 ${page} / ${pages} 页，共 ${total} 张`;
    el.historyPrevButton.disabled = page <= 1;
    el.historyNextButton.disabled = page >= pages;
  }

  async function renderInfo() {
    try {
      const info = await ctx.apis.LedgerInfo();
      const team = info.team ? ` · 团队台账：${info.team}` : '';
      el.historyInfo.textContent = `历史记录共 ${info.count} 张发票 · 数据库：${info.path}${team}`;
    } catch (error) {
      el.historyInfo.textContent = `历史记录不可用：${errorText(error)}`;
    }
  }

  // Runs one host action at a time; a failure is one notice.
  async function guarded(work) {
    if (busy) return;
    busy = true;
    try {
      await work();
    } catch (error) {
      notice.error(errorText(error));
    } finally {
      busy = false;
    }
  }

  function search(toPage = 1) {
    return guarded(async () => {
      const found = await ctx.apis.SearchLedger(...query(String(toPage)));
      page = toPage;
      total = Number(found.total) || 0;
      pageSize = Number(found.pageSize) || pageSize;
      entries = Array.isArray(found.entries) ? found.entries : [];
      resetDelete();
      renderList();
    });
  }

  async function refresh() {
    await search(page);
    await renderInfo();
  }

  function mark(reimbursed) {
    const keys = selectedKeys();
    if (!keys.length) {
      notice.warning('请先选择要标记的发票');
      return Promise.resolve();
    }
    return guarded(async () => {
      await ctx.apis.MarkLedgerReimbursed(keys, el.historyNote.value, reimbursed);
      notice.success(reimbursed ? `已标记 ${keys.length} 张为已报销` : `已取消 ${keys.length} 张的报销标记`);
    }).then(refresh);
  }

  function remove() {
    const keys = selectedKeys();
    if (!keys.length) {
      notice.warning('请先选择要删除的记录');
      return Promise.resolve();
    }
    if (!confirmingDelete) {
      confirmingDelete = true;
      el.historyDeleteButton.textContent = `确认删除 ${keys.length} 条`;
      return Promise.resolve();
    }
    resetDelete();
    return guarded(async () => {
      await ctx.apis.DeleteLedgerInvoices(keys);
      notice.success(`已删除 ${keys.length} 条记录`);
    }).then(refresh);
  }

  function exportList() {
    return guarded(async () => {
      const found = await ctx.apis.SearchLedger(...query('all'));
      const list = Array.isArray(found.entries) ? found.entries : [];
      const day = new Date().toISOString().slice(0, 10);
      // No files of the queue: nothing for the ledger to record.
      await ctx.apis.SaveWorkbook(JSON.stringify(historyWorkbook(list)), `历史记录-${day}.xlsx`, []);
    });
  }

  async function loadTeam() {
    try {
      const team = await ctx.apis.LoadTeamLedger();
      el.teamHost.value = team.host || '';
      el.teamPort.value = team.port ? String(team.port) : '5432';
      el.teamDatabase.value = team.database || '';
      el.teamUser.value = team.user || '';
      el.teamSslmode.value = team.sslmode || 'prefer';
    } catch (error) {
      notice.error(errorText(error));
    }
  }

  function saveTeam() {
    return guarded(async () => {
      await ctx.apis.SaveTeamLedger(
        el.teamHost.value,
        el.teamPort.value,
        el.teamDatabase.value,
        el.teamUser.value,
        el.teamSslmode.value,
      );
      notice.success(el.teamHost.value.trim() ? '团队台账设置已保存' : '已关闭团队台账');
    }).then(renderInfo);
  }

  function open() {
    el.historyModal.classList.remove('hidden');
    page = 1;
    refresh();
  }

  function close() {
    el.historyModal.classList.add('hidden');
    resetDelete();
  }

  function wire(on) {
    on(el.historyButton, 'click', open);
    on(el.historyCloseButton, 'click', close);
    on(el.historySearchButton, 'click', () => search(1).then(renderInfo));
    on(el.historyPrevButton, 'click', () => search(Math.max(1, page - 1)));
    on(el.historyNextButton, 'click', () => search(page + 1));
    on(el.historyMarkButton, 'click', () => mark(true));
    on(el.historyUnmarkButton, 'click', () => mark(false));
    on(el.historyDeleteButton, 'click', remove);
    on(el.historyExportButton, 'click', exportList);
    on(el.historyAll, 'change', () => {
      for (const box of el.historyList.querySelectorAll('input.history-pick')) {
        box.checked = el.historyAll.checked;
      }
      resetDelete();
    });
    on(el.historyList, 'change', resetDelete);
    on(el.teamToggleButton, 'click', () => {
      const hidden = el.teamForm.classList.toggle('hidden');
      if (!hidden) loadTeam();
    });
    on(el.teamSaveButton, 'click', saveTeam);
  }

  return { open, close, search, wire };
}
