import { defineConfig } from "vitest/config";

// Unit and component tests of the web client (jsdom), of the fake backend, of the project's own lint
// rules and of the benchmarks' argument reading (node).
export default defineConfig({
  define: {
    __TESSALINE_DEFAULT_BACKEND_URL__: JSON.stringify("https://api.tessaline.de"),
  },
  test: {
    // A guard against hangs, not a timing goal: component tests with user-event can take seconds
    // on a small, busy machine.
    testTimeout: 30_000,
    projects: [
      {
        extends: true,
        test: {
          name: "web",
          include: ["web/**/*.test.{ts,tsx}"],
          environment: "jsdom",
          setupFiles: ["tests/support/vitest-setup.ts"],
        },
      },
      {
        extends: true,
        test: {
          name: "backend",
          include: ["tests/backend/**/*.test.{ts,mjs}", "tests/integration/**/*.test.ts"],
          environment: "node",
        },
      },
      {
        extends: true,
        test: {
          name: "lint",
          include: ["eslint-rules/**/*.test.ts"],
          environment: "node",
        },
      },
      {
        extends: true,
        test: {
          name: "bench",
          include: ["bench/**/*.test.mjs"],
          environment: "node",
        },
      },
    ],
  },
});
