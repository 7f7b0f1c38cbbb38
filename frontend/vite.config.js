import { cpSync, existsSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const root = dirname(fileURLToPath(import.meta.url));
const pdfjsRoot = resolve(root, 'node_modules/pdfjs-dist');

// PDF.js reads its packed character maps, standard fonts, image decoders (wasm) and colour
// profiles by URL at run time ("/pdfjs/cmaps/", "/pdfjs/standard_fonts/", ...), so they ship
// as plain files in the page tree next to index.html rather than as bundled modules.
function copyPdfjsData() {
  let outDir = resolve(root, 'dist');
  return {
    name: 'copy-pdfjs-data',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      for (const folder of ['cmaps', 'standard_fonts', 'wasm', 'iccs']) {
        const from = resolve(pdfjsRoot, folder);
        if (!existsSync(from)) {
          throw new Error(`pdfjs-dist is missing ${folder}; run npm ci`);
        }
        const to = resolve(outDir, 'pdfjs', folder);
        mkdirSync(to, { recursive: true });
        cpSync(from, to, { recursive: true });
      }
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [copyPdfjsData()],
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    // Chromium 102 supports modulepreload; the polyfill would use fetch(), which the
    // host's custom scheme does not allow.
    modulePreload: { polyfill: false },
    // The worker must stay a separate file: PDF.js starts it from a URL.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
  worker: {
    format: 'es',
  },
  test: {
    // Browser tests (tests/browser/*.test.mjs) run under node's own runner instead.
    include: ['tests/unit/**/*.test.js'],
    environment: 'node',
  },
});
