// The feature-wish form: at least ten characters (UTF-16 units) of wish, an optional phone.
import { errorText } from '../utils.js';

const MIN_WISH_LENGTH = 10;

export function createWishService(ctx) {
  const { elements } = ctx;
  let busy = false;

  function resetWishForm() {
    if (elements.wishFeatureInput) elements.wishFeatureInput.value = '';
    if (elements.wishPhoneInput) elements.wishPhoneInput.value = '';
    busy = false;
    if (elements.wishSubmitButton) elements.wishSubmitButton.disabled = false;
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

    busy = true;
    if (elements.wishSubmitButton) elements.wishSubmitButton.disabled = true;
    try {
      await ctx.apis.SubmitWish(wish, phone);
    } catch (error) {
      ctx.services.notice.error(`提交失败：${errorText(error)}`);
      busy = false;
      if (elements.wishSubmitButton) elements.wishSubmitButton.disabled = false;
      return;
    }
    ctx.services.notice.success('感谢你的反馈，功能心愿已提交！');
    closeWishModal();
  }

  return { openWishModal, closeWishModal, submitWish };
}
