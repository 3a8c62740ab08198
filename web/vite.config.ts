import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';

// The shared chunk "index": the component library, its renderer and the page-side bridge core, with
// the base sheet. Everything else of the page goes into "main".
function sharedChunk(id: string): string | null {
  const path = id.replace(/\\/g, '/');
  if (/\/node_modules\/(react|react-dom|scheduler)\//.test(path)) return 'index';
  if (path.endsWith('/src/native/core.ts')) return 'index';
  if (path.endsWith('/src/styles/base.css')) return 'index';
  return null;
}

// The tests' helpers (src/testing) never belong to the built page: the build fails if the page's
// code reaches one of them.
function noTestHelpers(): Plugin {
  return {
    name: 'vornak-no-test-helpers',
    apply: 'build',
    buildEnd() {
      const reached = [...this.getModuleIds()].filter((id) => /\/src\/testing\//.test(id.replace(/\\/g, '/')));
      if (reached.length) this.error(`the page imports test helpers: ${reached.join(', ')}`);
    },
  };
}

export default defineConfig({
  plugins: [react(), noTestHelpers()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    rollupOptions: {
      input: { main: 'index.html' },
      output: {
        manualChunks: sharedChunk,
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/testing/setup.ts'],
    globals: false,
  },
});
