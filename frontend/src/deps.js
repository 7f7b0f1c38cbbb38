// Library accessors. Each library is loaded on first use (start-up stays quick) and the
// same promise is handed out afterwards. A failed load is not cached, so the next call
// tries again; its message names the component for the user's notice.

function lazy(load, failureText) {
  let pending = null;
  return () => {
    if (!pending) {
      pending = load().catch((error) => {
        pending = null;
        const cause = error && error.message ? error.message : String(error);
        throw new Error(`${failureText}: ${cause}`);
      });
    }
    return pending;
  };
}

async function importXLSX() {
  const module = await import('xlsx');
  return module.utils ? module : module.default;
}

// deps.loadXLSX()   -> the SheetJS namespace (utils, write, ...)
export function createDeps() {
  return {
    loadXLSX: lazy(importXLSX, '表格组件加载失败'),
  };
}
