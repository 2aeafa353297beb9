import { defineConfig } from "vitest/config";

// End-to-end suites: real Chromium (browser deployment) and the real desktop shell.
// They build on the production build in TESSALINE_WEB_OUT / dist and start their own servers.
export default defineConfig({
  test: {
    include: [process.env.TESSALINE_E2E_SUITE ?? "tests/{e2e,desktop}/**/*.e2e.ts"],
    environment: "node",
    // Limits that only keep a broken run from hanging: every test waits for conditions, and on a
    // loaded machine (two cores shared with other work) a suite that takes 25 s alone takes minutes.
    testTimeout: 240_000,
    hookTimeout: 300_000,
    fileParallelism: false,
  },
});
