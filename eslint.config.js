// The project's lint: faults that the type checker lets through (promises nobody waits for or
// handles, awaits of non-promises, promises handed where a plain callback is expected), the rules of
// React's hooks, and the one-way direction of the web client's folders.
import { resolve } from "node:path";
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { importDirection, pathAliases } from "./eslint-rules/importDirection.js";

const repository = import.meta.dirname;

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
    // Everywhere, since nothing may import web/main.tsx; the layers themselves are those of web/.
    files: ["**/*.{ts,tsx,js,mjs}"],
    plugins: { layers: { rules: { direction: importDirection } } },
    rules: {
      "layers/direction": ["error", { aliases: pathAliases(resolve(repository, "tsconfig.json")) }],
    },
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
