import { defineConfig } from "vitest/config";

// End-to-end suites: real Chromium (browser deployment) and the real desktop shell.
// They build on the production build in TESSALINE_WEB_OUT / dist and start their own servers.
export default defineConfig({
  test: {
    include: [process.env.TESSALINE_E2E_SUITE ?? "tests/{e2e,desktop}/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
