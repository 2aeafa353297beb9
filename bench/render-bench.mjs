// Render benchmark: the dashboard and the devices page in Debian's Chromium with generated workspaces
// of 100, 1,000 and 5,000 devices, reporting the median milliseconds of the first render and of one
// search keystroke over several runs. It prints numbers only; nothing here passes or fails.
//
//   node bench/render-bench.mjs [runs=7] [counts=100,1000,5000]

import { resolve } from "node:path";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

const runs = Number(process.argv[2] ?? 7);
const counts = (process.argv[3] ?? "100,1000,5000").split(",").map(Number);
const root = resolve(import.meta.dirname, "render");
const outDir = resolve(import.meta.dirname, "../build/bench-render");

await build({
  configFile: false,
  root,
  // lucide-react's "use client" directives only matter to server rendering; keep the output quiet.
  logLevel: "error",
  define: { __TESSALINE_DEFAULT_BACKEND_URL__: JSON.stringify("https://api.tessaline.de") },
  build: { outDir, emptyOutDir: true },
});
const server = await preview({
  configFile: false,
  root,
  logLevel: "warn",
  build: { outDir },
  preview: { host: "127.0.0.1", port: 0 },
});
const url = server.resolvedUrls.local[0];

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(url);
  await page.waitForFunction(() => "renderBench" in window);

  const rows = [];
  for (const count of counts) {
    await page.evaluate((n) => window.renderBench.prepare(n), count);
    const overview = [];
    const devices = [];
    const keystrokes = [];
    let listed = 0;
    // One warm-up round so that the first figures do not include compiling the page's code.
    for (let run = -1; run < runs; run += 1) {
      const o = await page.evaluate((n) => window.renderBench.firstRender("overview", n), count);
      const d = await page.evaluate((n) => window.renderBench.firstRender("devices", n), count);
      // "1" matches a part of the generated names, so the list shrinks but does not empty.
      const k = await page.evaluate(() => window.renderBench.keystroke("1"));
      if (run < 0) continue;
      overview.push(o);
      devices.push(d);
      keystrokes.push(k.ms);
      listed = k.listed;
    }
    rows.push({
      devices: count,
      "dashboard first render ms": median(overview).toFixed(1),
      "devices page first render ms": median(devices).toFixed(1),
      "search keystroke ms": median(keystrokes).toFixed(1),
      "listed after keystroke": listed,
    });
  }
  console.log(`Medians over ${runs} runs (Chromium ${browser.version()}, 1440 × 900):`);
  console.table(rows);
} finally {
  await browser.close();
  await new Promise((done) => server.httpServer.close(done));
}
