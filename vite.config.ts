import { resolve } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { defineConfig, type Plugin } from "vite";

// One entry, one script, one stylesheet: the desktop shell embeds exactly what this build writes.
// TESSALINE_WEB_OUT lets the CMake build put the output into its own binary folder.
const outDir = process.env.TESSALINE_WEB_OUT ?? resolve(__dirname, "dist");

// The link-association file names the mobile app that opens the e-mail links. Its application
// identifier starts with the maker's team identifier, a build setting (TESSALINE_APPLE_TEAM_ID); the
// default is a placeholder of the right form for builds that do not ship the association.
function linkAssociation(): Plugin {
  const teamId = process.env.TESSALINE_APPLE_TEAM_ID ?? "TEAMID0000";
  const paths: [string, string][] = [
    ["/accept-invitation", "Open organization invitations in Tessaline."],
    ["/verify-email", "Open email verification in Tessaline."],
    ["/reset-password", "Open password reset in Tessaline."],
  ];
  const source = JSON.stringify(
    {
      applinks: {
        details: [
          {
            appIDs: [`${teamId}.de.marvento.tessaline.mobile`],
            components: paths.map(([path, comment]) => ({ "/": path, comment })),
          },
        ],
      },
    },
    null,
    2,
  );
  return {
    name: "tessaline-link-association",
    generateBundle() {
      this.emitFile({
        type: "asset",
        fileName: ".well-known/apple-app-site-association",
        source: source + "\n",
      });
    },
  };
}

// After every build: the sizes of the script and the stylesheet as they travel, raw, with gzip and
// with brotli at quality 11 (as the asset table stores them). A figure to watch, not a check.
function bundleSizes(): Plugin {
  const grouped = (bytes: number) => bytes.toLocaleString("en-US");
  return {
    name: "tessaline-bundle-sizes",
    writeBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        const kind = file.fileName.endsWith(".js")
          ? "script"
          : file.fileName.endsWith(".css")
            ? "stylesheet"
            : null;
        if (!kind) continue;
        const source = file.type === "chunk" ? file.code : file.source;
        const bytes = typeof source === "string" ? Buffer.from(source) : Buffer.from(source);
        const brotli = brotliCompressSync(bytes, {
          params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
        });
        console.log(
          `${kind} ${file.fileName}: ${grouped(bytes.length)} B, gzip ${grouped(gzipSync(bytes, { level: 9 }).length)} B, ` +
            `brotli q11 ${grouped(brotli.length)} B`,
        );
      }
    },
  };
}

export default defineConfig({
  plugins: [linkAssociation(), bundleSizes()],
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
