// The full-window overlay shown while files are dragged over the window. Drag enter and
// leave fire for every element crossed, so a counter tells when the drag really left.
// Row drags of the queue carry no files: they never show it, and their leave events only
// bring the counter down to 0, where it is reset.

function carriesFiles(event) {
  const types = event.dataTransfer ? event.dataTransfer.types : null;
  return Boolean(types) && Array.from(types).includes('Files');
}

export function createDropOverlay({ overlay, runtime }) {
  let depth = 0;

  function show() {
    overlay.classList.remove('hidden');
    runtime.setAlwaysOnTop(true);
  }

  function hide() {
    depth = 0;
    overlay.classList.add('hidden');
    runtime.setAlwaysOnTop(false);
  }

  function onDragEnter(event) {
    if (!carriesFiles(event)) return;
    depth += 1;
    if (depth === 1) show();
  }

  function onDragOver(event) {
    if (!carriesFiles(event)) return;
    event.preventDefault();
  }

  function onDragLeave() {
    depth -= 1;
    if (depth <= 0) hide();
  }

  return { onDragEnter, onDragOver, onDragLeave, hide, depth: () => depth };
}
