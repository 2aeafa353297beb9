import { resolve } from "node:path";
import { defineConfig } from "vite";

// One entry, one script, one stylesheet: the desktop shell embeds exactly what this build writes.
// TESSALINE_WEB_OUT lets the CMake build put the output into its own binary folder.
const outDir = process.env.TESSALINE_WEB_OUT ?? resolve(__dirname, "dist");

export default defineConfig({
  root: resolve(__dirname, "web"),
  publicDir: resolve(__dirname, "web/public"),
  base: "/",
  define: {
    __TESSALINE_DEFAULT_BACKEND_URL__: JSON.stringify(
      process.env.TESSALINE_DEFAULT_BACKEND_URL ?? "https://api.tessaline.de",
    ),
  },
  build: {
    outDir,
    emptyOutDir: true,
    // The page's policy forbids data: URLs for scripts; every asset is its own file.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    reportCompressedSize: false,
    rollupOptions: {
      input: resolve(__dirname, "web/index.html"),
      output: {
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
        inlineDynamicImports: true,
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  preview: { host: "127.0.0.1", port: 4173, strictPort: true },
});
