// The feature-wish form: at least ten characters (UTF-16 units) of wish, an optional phone.
import { errorText } from '../utils.js';

const MIN_WISH_LENGTH = 10;

export function createWishService(ctx, { notice }) {
  const { elements } = ctx;
  // One submission at a time, also across closing and reopening the form.
  let busy = false;
  // Counts openings and closings, so a late answer can tell whether its form is still shown.
  let session = 0;

  function renderSubmitButton() {
    if (elements.wishSubmitButton) elements.wishSubmitButton.disabled = busy;
  }

  function resetWishForm() {
    session += 1;
    if (elements.wishFeatureInput) elements.wishFeatureInput.value = '';
    if (elements.wishPhoneInput) elements.wishPhoneInput.value = '';
    renderSubmitButton();
  }

  function openWishModal() {
    resetWishForm();
    elements.wishModal?.classList.remove('hidden');
  }

  function closeWishModal() {
    resetWishForm();
    elements.wishModal?.classList.add('hidden');
  }

  async function submitWish() {
    if (busy) return;
    // String.prototype.trim also removes the no-break space and U+3000.
    const wish = (elements.wishFeatureInput?.value ?? '').trim();
    const phone = (elements.wishPhoneInput?.value ?? '').trim();
    if (wish.length < MIN_WISH_LENGTH) return;

    const sentFrom = session;
    busy = true;
    renderSubmitButton();
    let failed = false;
    let failure;
    try {
      await ctx.apis.SubmitWish(wish, phone);
    } catch (error) {
      failed = true;
      failure = error;
    }
    busy = false;
    renderSubmitButton();
    // The user is told either way; the form is touched only if it is still the one sent from,
    // never one that was closed and reopened (and typed into) meanwhile.
    if (failed) {
      notice.error(`提交失败：${errorText(failure)}`);
      return;
    }
    notice.success('感谢你的反馈，功能心愿已提交！');
    if (session === sentFrom) closeWishModal();
  }

  return { openWishModal, closeWishModal, submitWish };
}
