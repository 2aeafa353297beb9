import { mkdtemp, mkdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { ESLint, RuleTester } from "eslint";
import tseslint from "typescript-eslint";
import { afterAll, describe, expect, it } from "vitest";
import { importDirection, pathAliases } from "./importDirection.js";

const repository = resolve(import.meta.dirname, "..");

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });

// Aliases of the kinds a TypeScript configuration declares: a folder pattern, a narrower one and
// one exact name.
const aliases = { "@/*": "web/*", "@kit/*": "web/app/kit/*", "@entry": "web/main.tsx" };

const root = "the root (web/app/ outside kit/)";
const page = "a page folder";
const kit = "the kit (web/app/kit/)";
const oneWay =
  "imports run main.tsx → root → pages → kit → api → platform, and demo/ is used by the root only";
const refusedBy = (source: string, target: string) => `${source} may not import ${target}: ${oneWay}`;
const otherPage = "pages never import another page's folder";
const outside = "imports outside web/ are for tests only";
const entry = "nothing imports web/main.tsx, which mounts the client when it loads";
const unplaced = (place: string) =>
  `${place} is in no layer of the import direction (eslint-rules/importDirection.js): add it to its table`;

/** Imports that pass: the importing file (from the repository) and what it imports. */
const allowed: [file: string, specifier: string][] = [
  ["web/main.tsx", "./app/App"],
  ["web/main.tsx", "./api/settings"],
  ["web/main.tsx", "./theme/index.css"],
  ["web/app/App.tsx", "../devices/DevicesPage"],
  ["web/app/App.tsx", "./Sidebar"],
  ["web/app/useRootState.ts", "../demo/builders"],
  ["web/app/useRootState.ts", "./kit/ownEntry"],
  ["web/app/useRootState.ts", "../api/settings"],
  ["web/app/useRootState.ts", "../platform/files"],
  ["web/devices/DevicesPage.tsx", "./deviceList"],
  ["web/devices/DevicesPage.tsx", "../app/kit/PageHeader"],
  ["web/devices/DevicesPage.tsx", "../api/records"],
  ["web/reports/reportExport.ts", "../platform/files"],
  ["web/demo/builders.ts", "../app/kit/ownEntry"],
  ["web/demo/builders.ts", "../api/records"],
  ["web/app/kit/PageHeader.tsx", "./IconButton"],
  ["web/app/kit/PageHeader.tsx", "../../api/records"],
  ["web/app/kit/PageHeader.tsx", "../../platform/bridge"],
  ["web/api/client.ts", "../platform/http"],
  ["web/platform/bridge.ts", "./base64"],
  // Tests may use the demo workspace as a fixture and reach the fake backend outside web/.
  ["web/devices/DevicesPage.test.tsx", "../demo/workspace"],
  ["web/app/kit/testing/workspaceFixture.ts", "../../../api/testing/sampleRecords"],
  ["web/app/badAnswers.test.tsx", "../../tests/backend/server.mjs"],
  // Suites outside web/ may import the client's files.
  ["tests/e2e/fixtures/theme/main.tsx", "../../../../web/app/Sidebar"],
  // Packages and the things no alias names are not the client's folders.
  ["web/api/client.ts", "react"],
  ["web/api/client.ts", "@testing-library/react"],
  ["web/api/client.ts", "@kitchen/sink"],
  // Through the aliases.
  ["web/app/App.tsx", "@/devices/DevicesPage"],
  ["web/devices/DevicesPage.tsx", "@/app/kit/PageHeader"],
  ["web/devices/DevicesPage.tsx", "@kit/PageHeader"],
  ["web/demo/builders.ts", "@/api/records"],
];

/** Imports that fail, with the fault the rule names. */
const refused: [file: string, specifier: string, fault: string][] = [
  ["web/devices/DevicesPage.tsx", "../app/App", refusedBy(page, root)],
  ["web/devices/DevicesPage.tsx", "../app", refusedBy(page, root)],
  ["web/devices/DevicesPage.tsx", "../alerts/AlertsPage", otherPage],
  ["web/devices/DevicesPage.tsx", "../demo/workspace", refusedBy(page, "web/demo/")],
  ["web/devices/DevicesPage.tsx", "../theme/index.css", refusedBy(page, "web/theme/")],
  ["web/app/App.tsx", "../theme/index.css", refusedBy(root, "web/theme/")],
  ["web/app/kit/PageHeader.tsx", "../App", refusedBy(kit, root)],
  ["web/app/kit/PageHeader.tsx", "../../devices/deviceList", refusedBy(kit, page)],
  ["web/app/kit/PageHeader.tsx", "../../demo/workspace", refusedBy(kit, "web/demo/")],
  ["web/demo/builders.ts", "../app/useRootState", refusedBy("web/demo/", root)],
  ["web/demo/builders.ts", "../reports/reportExport", refusedBy("web/demo/", page)],
  ["web/demo/builders.ts", "../platform/files", refusedBy("web/demo/", "web/platform/")],
  ["web/api/client.ts", "../app/kit/ownEntry", refusedBy("web/api/", kit)],
  ["web/api/client.ts", "../demo/workspace", refusedBy("web/api/", "web/demo/")],
  ["web/platform/http.ts", "../api/errors", refusedBy("web/platform/", "web/api/")],
  ["web/app/App.tsx", "../../tests/backend/server.mjs", outside],
  // A folder or file of web/ that the table does not place is never let through.
  ["web/devices/DevicesPage.tsx", "../fleet/FleetPage", unplaced("web/fleet/")],
  ["web/app/App.tsx", "../fleet/FleetPage", unplaced("web/fleet/")],
  ["web/app/App.tsx", "@/fleet/FleetPage", unplaced("web/fleet/")],
  ["web/app/kit/PageHeader.tsx", "../../stray", unplaced("web/stray")],
  ["web/devices/DevicesPage.tsx", "../app/kitchen/Sink", refusedBy(page, root)],
  // The static files and the declarations import nothing of the client.
  ["web/public/service-worker.js", "../app/App", refusedBy("web/public/", root)],
  ["web/vite-env.d.ts", "./api/records", refusedBy("web/vite-env.d.ts", "web/api/")],
  // A test is held to its folder's direction apart from the demo and files outside web/.
  ["web/app/kit/IconButton.test.tsx", "../App", refusedBy(kit, root)],
  // Nothing imports the entry, however the import names it.
  ["web/app/App.tsx", "../main", entry],
  ["web/devices/DevicesPage.tsx", "../main.tsx", entry],
  ["web/api/client.ts", "../main.js", entry],
  ["web/app/App.test.tsx", "../main", entry],
  ["tests/e2e/app.e2e.ts", "../../web/main", entry],
  ["bench/render/main.tsx", "../../web/main.tsx", entry],
  // Through the aliases.
  ["web/devices/DevicesPage.tsx", "@/app/App", refusedBy(page, root)],
  ["web/devices/DevicesPage.tsx", "@/alerts/AlertsPage", otherPage],
  ["web/api/client.ts", "@kit/ownEntry", refusedBy("web/api/", kit)],
  ["web/app/kit/PageHeader.tsx", "@/app", refusedBy(kit, root)],
  ["web/app/App.tsx", "@/main", entry],
  ["web/app/App.tsx", "@entry", entry],
  ["tests/e2e/app.e2e.ts", "@entry", entry],
];

const at = (file: string) => join(repository, file);
const options = [{ aliases }];

// A file in a folder of web/ that the table does not place is a fault in itself, whatever it imports.
const unplacedFiles: [file: string, place: string][] = [
  ["web/fleet/FleetPage.tsx", "web/fleet/"],
  ["web/fleet/testing/fleetFixture.ts", "web/fleet/"],
  ["web/stray.ts", "web/stray.ts"],
];

tester.run("import direction: files the table does not place", importDirection, {
  valid: [],
  invalid: unplacedFiles.flatMap(([file, place]) =>
    ["", 'import "../app/App";\nimport "./FleetList";\n'].map((code) => ({
      name: `${file}${code ? " with imports" : ""}`,
      filename: at(file),
      code,
      options,
      errors: [{ message: unplaced(place) }],
    })),
  ),
});

tester.run("import direction: side-effect imports", importDirection, {
  valid: allowed.map(([file, specifier]) => ({
    name: `${file} imports ${specifier}`,
    filename: at(file),
    code: `import "${specifier}";`,
    options,
  })),
  invalid: refused.map(([file, specifier, fault]) => ({
    name: `${file} does not import ${specifier}`,
    filename: at(file),
    code: `import "${specifier}";`,
    options,
    errors: [{ message: `${specifier}: ${fault}` }],
  })),
});

// Every way a module names another: each of them is held to the same direction.
const forms = [
  `import { App } from "SPECIFIER";`,
  `import type { AppProps } from "SPECIFIER";`,
  `import * as app from "SPECIFIER";`,
  `export { App } from "SPECIFIER";`,
  `export type { AppProps } from "SPECIFIER";`,
  `export * from "SPECIFIER";`,
  `export const app = () => import("SPECIFIER");`,
  `export type Props = import("SPECIFIER").AppProps;`,
];

tester.run("import direction: every form of import", importDirection, {
  valid: forms.map((form) => ({
    name: `root: ${form}`,
    filename: at("web/app/Sidebar.tsx"),
    code: form.replace("SPECIFIER", "./App"),
    options,
  })),
  invalid: forms.flatMap((form) =>
    ["../app/App", "@/app/App"].map((specifier) => ({
      name: `page: ${form.replace("SPECIFIER", specifier)}`,
      filename: at("web/devices/DevicesPage.tsx"),
      code: form.replace("SPECIFIER", specifier),
      options,
      errors: [{ message: `${specifier}: ${refusedBy(page, root)}` }],
    })),
  ),
});

describe("the path aliases of a TypeScript configuration", () => {
  const folders: string[] = [];
  afterAll(async () => {
    await Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true })));
  });

  async function project(files: Record<string, string>) {
    const folder = await mkdtemp(join(tmpdir(), "tessaline-aliases-"));
    folders.push(folder);
    for (const [name, text] of Object.entries(files)) {
      await mkdir(join(folder, name, ".."), { recursive: true });
      await writeFile(join(folder, name), text);
    }
    return folder;
  }

  it("takes the first target of each pattern, relative to baseUrl", async () => {
    const folder = await project({
      "tsconfig.json": `{
        // Comments are allowed here, as in every TypeScript configuration.
        "compilerOptions": {
          "baseUrl": "./src",
          "paths": { "@/*": ["web/*", "other/*"], "@entry": ["web/main.tsx"] },
        },
      }`,
    });
    expect(pathAliases(join(folder, "tsconfig.json"))).toEqual({
      "@/*": join(folder, "src/web/*"),
      "@entry": join(folder, "src/web/main.tsx"),
    });
  });

  it("without baseUrl, resolves each target from the configuration that declares it", async () => {
    const folder = await project({
      "config/base.json": `{ "compilerOptions": { "paths": { "@kit/*": ["../web/app/kit/*"] } } }`,
      "tsconfig.json": `{ "extends": "./config/base.json" }`,
    });
    expect(pathAliases(join(folder, "tsconfig.json"))).toEqual({ "@kit/*": join(folder, "web/app/kit/*") });
  });

  it("is empty for a configuration without paths", async () => {
    const folder = await project({ "tsconfig.json": `{ "compilerOptions": { "strict": true } }` });
    expect(pathAliases(join(folder, "tsconfig.json"))).toEqual({});
  });

  it("names a configuration it cannot read", async () => {
    expect(() => pathAliases(join(tmpdir(), "no-such-folder", "tsconfig.json"))).toThrow(
      /Cannot read file .*tsconfig\.json/,
    );
  });
});

describe("the project's lint", () => {
  // The rule as `npm run lint` runs it: the project's configuration on files of the repository.
  const lint = new ESLint({ cwd: repository, ruleFilter: ({ ruleId }) => ruleId === "layers/direction" });
  const faultsOf = async (file: string, code: string) => {
    const [result] = await lint.lintText(code, { filePath: at(file) });
    return result.messages.map((message) => `${message.ruleId}: ${message.message}`);
  };

  it("holds the web client's files to the direction and everything else to leaving main.tsx alone", async () => {
    expect(await faultsOf("web/devices/deviceList.ts", 'import "../app/App";\n')).toEqual([
      `layers/direction: ../app/App: ${refusedBy(page, root)}`,
    ]);
    expect(await faultsOf("tests/e2e/app.e2e.ts", 'import "../../web/main";\n')).toEqual([
      `layers/direction: ../../web/main: ${entry}`,
    ]);
    expect(await faultsOf("tests/e2e/app.e2e.ts", 'import "../../web/app/App";\n')).toEqual([]);
  });
});
