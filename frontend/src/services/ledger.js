// The ledger's marks on the queue: after readings and whenever the host says the ledger
// changed (an event recorded, a mark set, colleagues' events arrived), the identities of the
// queue's entries are looked up once and the rows redrawn. One look-up at a time; a change
// during one asks again after it.
import { errorText } from '../utils.js';
import { ledgerKeys } from './ledger-marks.js';

export function createLedgerService(ctx, { notice }) {
  const { state } = ctx;
  let running = false;
  let again = false;

  async function refreshMarks() {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        const keys = ledgerKeys(state.files);
        const marks = keys.length ? await ctx.apis.LedgerMarks(keys) : {};
        state.ledgerMarks = marks && typeof marks === 'object' ? marks : {};
        ctx.renderAll();
      } while (again);
    } catch (error) {
      notice.error(`读取历史记录失败: ${errorText(error)}`);
    } finally {
      running = false;
    }
  }

  // The host's notices of the ledger: a write kept for a retry, a damaged file set aside, the
  // team server out of reach or back.
  function applyNotice(payload) {
    const message = String((payload && payload.message) || '');
    if (!message) return;
    const level = String(payload.level || 'info');
    const show = notice[level] || notice.info;
    show(message);
  }

  return { refreshMarks, applyNotice };
}
