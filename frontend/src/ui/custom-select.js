// A styled stand-in for a native select. The native select stays the source of truth
// (options, selected index, disabled, change event); the list lives in <body>, outside
// the scaled frame, and is positioned from the trigger's on-screen rectangle.

const OPEN_LIST_SELECTOR = '.custom-select-options.open';

function closeList(list) {
  list.style.position = '';
  list.style.top = '';
  list.style.left = '';
  list.style.width = '';
  list.classList.remove('open');
}

export function closeAllCustomSelects(doc = document) {
  for (const list of doc.querySelectorAll(OPEN_LIST_SELECTOR)) closeList(list);
}

export function createCustomSelect(select, doc = document) {
  if (!select) return null;

  const wrapper = doc.createElement('div');
  wrapper.className = 'custom-select';
  select.parentNode.insertBefore(wrapper, select);
  wrapper.appendChild(select);
  select.classList.add('custom-select-native');

  const trigger = doc.createElement('div');
  const variant = select.classList.contains('sort-select')
    ? 'custom-select-trigger--sort'
    : 'custom-select-trigger--layout';
  trigger.className = `custom-select-trigger ${variant}`;
  trigger.tabIndex = 0;
  trigger.setAttribute('role', 'button');
  const valueSpan = doc.createElement('span');
  valueSpan.className = 'trigger-value';
  trigger.appendChild(valueSpan);
  wrapper.appendChild(trigger);

  const list = doc.createElement('div');
  list.className = 'custom-select-options';
  const items = Array.from(select.options).map((option, index) => {
    const item = doc.createElement('div');
    item.className = 'custom-select-option';
    if (index === select.selectedIndex) item.classList.add('selected');
    item.textContent = option.text;
    item.setAttribute('data-value', option.value);
    item.addEventListener('click', (event) => {
      event.stopPropagation();
      select.selectedIndex = index;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      refreshTrigger();
      for (const other of items) other.classList.toggle('selected', other === item);
      closeList(list);
    });
    list.appendChild(item);
    return item;
  });
  doc.body.appendChild(list);

  function refreshTrigger() {
    const option = select.selectedIndex >= 0 ? select.options[select.selectedIndex] : null;
    valueSpan.textContent = option ? option.text : '';
  }

  function syncDisabled() {
    trigger.classList.toggle('is-disabled', select.disabled);
  }

  function open() {
    const rect = trigger.getBoundingClientRect();
    list.style.position = 'fixed';
    list.style.top = `${rect.bottom}px`;
    list.style.left = `${rect.left}px`;
    list.style.width = `${rect.width}px`;
    list.classList.add('open');
  }

  trigger.addEventListener('click', (event) => {
    event.stopPropagation();
    if (select.disabled) return;
    if (list.classList.contains('open')) {
      closeList(list);
      return;
    }
    closeAllCustomSelects(doc);
    open();
  });

  // After the select's value was set in code: the trigger and the list show it.
  function refresh() {
    refreshTrigger();
    items.forEach((item, index) => item.classList.toggle('selected', index === select.selectedIndex));
  }

  refreshTrigger();
  syncDisabled();
  new MutationObserver(syncDisabled).observe(select, {
    attributes: true,
    attributeFilter: ['disabled'],
  });

  return { wrapper, trigger, list, refresh };
}
