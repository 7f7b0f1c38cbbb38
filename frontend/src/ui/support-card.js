// The support popover: toggled by its button, closed by its × or by a click elsewhere.

export function installSupportCard({ button, card, closeButton }, doc = document) {
  const isShown = () => !card.classList.contains('hidden');

  button.addEventListener('click', (event) => {
    event.stopPropagation();
    card.classList.toggle('hidden');
  });
  closeButton.addEventListener('click', () => card.classList.add('hidden'));
  doc.addEventListener('click', (event) => {
    if (!isShown()) return;
    const target = event.target;
    if (card.contains(target) || button.contains(target)) return;
    card.classList.add('hidden');
  });
}
