// The project's lint: faults that the type checker lets through (promises nobody waits for or
// handles, awaits of non-promises, promises handed where a plain callback is expected), the rules of
// React's hooks, and the one-way direction of the web client's folders.
import { dirname, relative, resolve, sep } from "node:path";
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const repository = import.meta.dirname;

// The layers of the web client, from the top down, and what each may import besides itself.
// `web/main.tsx` mounts the root and may import anything. Tests and test helpers may in addition
// import the demo workspace (a realistic fixture) and files outside web/ (the fake backend).
const layers = {
  root: {
    folder: "web/app/",
    name: "the root (web/app/ outside kit/)",
    mayImport: ["pages", "demo", "kit", "api", "platform"],
  },
  pages: {
    folders: ["devices", "alerts", "actions", "reports", "admin", "auth"].map((page) => `web/${page}/`),
    name: "a page folder",
    mayImport: ["kit", "api", "platform"],
  },
  demo: { folder: "web/demo/", name: "web/demo/", mayImport: ["kit", "api"] },
  kit: { folder: "web/app/kit/", name: "the kit (web/app/kit/)", mayImport: ["api", "platform"] },
  api: { folder: "web/api/", name: "web/api/", mayImport: ["platform"] },
  platform: { folder: "web/platform/", name: "web/platform/", mayImport: [] },
  // The stylesheet, which only the entry imports.
  theme: { folder: "web/theme/", name: "web/theme/", mayImport: [] },
};

/**
 * Where a repository-relative path (a file, or a folder an import names) lies: its layer and, for a
 * page, the page's folder.
 */
function placeOf(path) {
  const within = (folder) => `${path}/`.startsWith(folder);
  if (!within("web/")) return { layer: "outside" };
  if (path === "web/main.tsx") return { layer: "entry" };
  if (within(layers.kit.folder)) return { layer: "kit" };
  const folder = layers.pages.folders.find(within);
  if (folder) return { layer: "pages", folder };
  for (const layer of ["root", "demo", "api", "platform", "theme"]) {
    if (within(layers[layer].folder)) return { layer };
  }
  return { layer: "other" };
}

const isTest = (path) => /\.test\.tsx?$/.test(path) || path.includes("/testing/");

/** Why `from` may not import `to`, or null when it may. */
function importFault(from, to) {
  const source = placeOf(from);
  const target = placeOf(to);
  if (!(source.layer in layers)) return null;
  if (target.layer === "outside") return isTest(from) ? null : "imports outside web/ are for tests only";
  if (source.layer === "pages" && target.layer === "pages") {
    return source.folder === target.folder ? null : "pages never import another page's folder";
  }
  if (source.layer === target.layer || !(target.layer in layers)) return null;
  if (layers[source.layer].mayImport.includes(target.layer)) return null;
  if (target.layer === "demo" && isTest(from)) return null;
  return (
    `${layers[source.layer].name} may not import ${layers[target.layer].name}: imports run ` +
    "main.tsx → root → pages → kit → api → platform, and demo/ is used by the root only"
  );
}

const direction = {
  meta: {
    type: "problem",
    docs: { description: "keeps the imports of the web client's folders running one way" },
    schema: [],
  },
  create(context) {
    const from = relative(repository, context.filename).split(sep).join("/");
    const check = (node) => {
      const specifier = node?.type === "Literal" ? node.value : null;
      if (typeof specifier !== "string" || !specifier.startsWith(".")) return;
      const to = relative(repository, resolve(dirname(context.filename), specifier))
        .split(sep)
        .join("/");
      const fault = importFault(from, to);
      if (fault) context.report({ node, message: `${specifier}: ${fault}` });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

// Tests and their helpers: suites, unit tests, the test doubles beside the modules and the fake backend.
const testFiles = ["**/*.test.{ts,tsx,mjs}", "**/testing/**", "tests/**"];

export default defineConfig(
  globalIgnores([
    "node_modules/",
    "dist/",
    "build*/",
    "test-artifacts/",
    // Byte-exact inputs of the asset-table tests, not code of ours that runs.
    "config/tests/fixtures/",
  ]),
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    extends: [js.configs.recommended],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: repository },
    },
  },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommendedTypeChecked],
    rules: {
      // A failure passed on as it came (an unknown value) is the client's rule for failures it
      // does not make itself.
      "@typescript-eslint/prefer-promise-reject-errors": ["error", { allowThrowingUnknown: true }],
      // A leading underscore marks a parameter that is there for its position, as for the compiler's
      // own check of unused parameters.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    // Plain JavaScript (the fake backend, the benchmarks' scripts, the service worker) has no
    // declared types to check against; what the types still tell about promises applies.
    files: ["**/*.{js,mjs}"],
    extends: [tseslint.configs.base],
    rules: {
      "@typescript-eslint/await-thenable": "error",
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/no-misused-promises": "error",
    },
  },
  {
    files: ["tests/**/*.{js,mjs}", "bench/**/*.{js,mjs}", "*.js"],
    languageOptions: { globals: globals.node },
  },
  { files: ["web/public/service-worker.js"], languageOptions: { globals: globals.serviceworker } },
  {
    // The shell's bridge start-up script, which the window's pages run as a classic script.
    files: ["shell/framework/startup_script.js"],
    languageOptions: { sourceType: "script", globals: globals.browser },
  },
  {
    files: ["**/*.tsx", "web/**/*.ts"],
    extends: [reactHooks.configs.flat.recommended],
    rules: { "react-hooks/exhaustive-deps": "error" },
  },
  {
    files: ["web/**/*.{ts,tsx}"],
    plugins: { layers: { rules: { direction } } },
    rules: { "layers/direction": "error" },
  },
  {
    // Inside the shell a failing command or service delivers a plain message text, and the page
    // side of the bridge hands its own failures on in the same form.
    files: ["web/platform/**/*.ts"],
    rules: { "@typescript-eslint/only-throw-error": "off" },
  },
  {
    files: testFiles,
    rules: {
      // Test doubles stand in for the shell's plain-text failures and for odd rejection values.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // `async () => value` is how a test double or an act() callback answers with a promise.
      "@typescript-eslint/require-await": "off",
    },
  },
);
