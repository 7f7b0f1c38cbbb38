import { defineConfig } from 'vite';

export default defineConfig({
  base: './',
  build: {
    target: 'chrome102',
    // Never into the sources: `npm run build` fills the default build tree's folder, the CMake
    // build and the test runner pass their own --outDir.
    outDir: '../build/frontend/dist',
    emptyOutDir: true,
    // Chromium 102 supports modulepreload; the polyfill would use fetch(), which the
    // host's custom scheme does not allow.
    modulePreload: { polyfill: false },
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
