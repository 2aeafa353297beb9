// The one-way direction of the web client's folders, as an ESLint rule:
// `web/main.tsx` → the root (web/app/ outside kit/) → the pages → web/app/kit/ → web/api/ →
// web/platform/, and web/demo/ used by the root, using the kit and web/api/. Nothing imports
// `web/main.tsx`. Imports are followed whether they are relative or go through a path alias.
import { dirname, relative, resolve, sep } from "node:path";
import ts from "typescript";

const repository = resolve(import.meta.dirname, "..");

// The layers of the web client, from the top down, and what each may import besides itself.
// `web/main.tsx` mounts the root and may import anything. Tests and test helpers may in addition
// import the demo workspace (a realistic fixture) and files outside web/ (the fake backend).
const layers = {
  root: { name: "the root (web/app/ outside kit/)", mayImport: ["pages", "demo", "kit", "api", "platform"] },
  pages: { name: "a page folder", mayImport: ["kit", "api", "platform"] },
  demo: { name: "web/demo/", mayImport: ["kit", "api"] },
  kit: { name: "the kit (web/app/kit/)", mayImport: ["api", "platform"] },
  api: { name: "web/api/", mayImport: ["platform"] },
  platform: { name: "web/platform/", mayImport: [] },
  // The stylesheet, which only the entry imports.
  theme: { name: "web/theme/", mayImport: [] },
  // The files served beside the page as they are (the service worker among them), and the type
  // declarations of the build: neither imports the client's modules.
  static: { name: "web/public/", mayImport: [] },
  declarations: { name: "web/vite-env.d.ts", mayImport: [] },
};

// Where everything in web/ belongs: each top-level folder (and the kit inside the root's folder) and
// each file directly in web/. A file anywhere else in web/ is a fault of its own until it is added.
const places = {
  "web/main.tsx": "entry",
  "web/vite-env.d.ts": "declarations",
  "web/app/": "root",
  "web/app/kit/": "kit",
  "web/devices/": "pages",
  "web/alerts/": "pages",
  "web/actions/": "pages",
  "web/reports/": "pages",
  "web/admin/": "pages",
  "web/auth/": "pages",
  "web/demo/": "demo",
  "web/api/": "api",
  "web/platform/": "platform",
  "web/theme/": "theme",
  "web/public/": "static",
};

/**
 * Where a repository-relative path (a file, or a folder an import names) lies: its layer and the
 * entry of `places` it falls under (for a page, the page's folder). A path in web/ that no entry
 * covers has the layer "unknown", with the folder of web/ it is in.
 */
function placeOf(path) {
  if (!`${path}/`.startsWith("web/")) return { layer: "outside" };
  // The entry, however an import names it: with or without its extension, or as the compiled ".js".
  if (path.replace(/\.[jt]sx?$/, "") === "web/main") return { layer: "entry", place: "web/main.tsx" };
  let best = null;
  for (const place of Object.keys(places)) {
    const covers = place.endsWith("/") ? `${path}/`.startsWith(place) : path === place;
    if (covers && (best === null || place.length > best.length)) best = place;
  }
  if (best !== null) return { layer: places[best], place: best };
  const [, top, rest] = /^web\/([^/]*)(\/)?/.exec(path) ?? [];
  return { layer: "unknown", place: rest ? `web/${top}/` : path };
}

/** The fault of a path in web/ that the table does not place. */
const unplaced = (place) =>
  `${place} is in no layer of the import direction (eslint-rules/importDirection.js): add it to its table`;

const isTest = (path) => /\.test\.tsx?$/.test(path) || path.includes("/testing/");

/** Why the file `from` may not import `to` (both relative to the repository), or null when it may. */
function importFault(from, to) {
  const source = placeOf(from);
  const target = placeOf(to);
  if (target.layer === "entry") return "nothing imports web/main.tsx, which mounts the client when it loads";
  // The entry may import anything, and files outside web/ anything but the entry; a file in web/
  // that the table does not place is reported once for the whole file.
  if (!(source.layer in layers)) return null;
  if (target.layer === "unknown") return unplaced(target.place);
  if (target.layer === "outside") return isTest(from) ? null : "imports outside web/ are for tests only";
  if (source.layer === "pages" && target.layer === "pages") {
    return source.place === target.place ? null : "pages never import another page's folder";
  }
  if (source.layer === target.layer) return null;
  if (layers[source.layer].mayImport.includes(target.layer)) return null;
  if (target.layer === "demo" && isTest(from)) return null;
  return (
    `${layers[source.layer].name} may not import ${layers[target.layer].name}: imports run ` +
    "main.tsx → root → pages → kit → api → platform, and demo/ is used by the root only"
  );
}

const toPosix = (path) => path.split(sep).join("/");

/**
 * The path aliases of a TypeScript configuration (`compilerOptions.paths`, `extends` followed), as
 * pattern → absolute target pattern, each with at most one "*". An alias that Vite alone knew would
 * fail the type check, so these are all the aliases an import of ours can use.
 */
export function pathAliases(configFile) {
  const { config, error } = ts.readConfigFile(configFile, ts.sys.readFile);
  if (error) throw new Error(ts.flattenDiagnosticMessageText(error.messageText, "\n"));
  const { options } = ts.parseJsonConfigFileContent(config, ts.sys, dirname(configFile));
  // Without `baseUrl`, targets are relative to the configuration that declares them.
  const base = options.baseUrl ?? options.pathsBasePath ?? dirname(configFile);
  return Object.fromEntries(
    Object.entries(options.paths ?? {}).map(([pattern, [first]]) => [pattern, resolve(base, first)]),
  );
}

/** The path an alias turns the specifier into, or null when no alias matches. */
function throughAlias(specifier, aliases) {
  for (const [pattern, target] of Object.entries(aliases)) {
    const [prefix, suffix = null] = pattern.split("*");
    if (suffix === null) {
      if (specifier === pattern) return target;
    } else if (
      specifier.length >= prefix.length + suffix.length &&
      specifier.startsWith(prefix) &&
      specifier.endsWith(suffix)
    ) {
      return target.replace("*", specifier.slice(prefix.length, specifier.length - suffix.length));
    }
  }
  return null;
}

/** @type {import("eslint").Rule.RuleModule} */
export const importDirection = {
  meta: {
    type: "problem",
    docs: { description: "keeps the imports of the web client's folders running one way" },
    schema: [
      {
        type: "object",
        properties: {
          // Path aliases as `pathAliases` gives them; targets relative to the repository or absolute.
          aliases: { type: "object", additionalProperties: { type: "string" } },
        },
        additionalProperties: false,
      },
    ],
  },
  create(context) {
    const aliases = context.options[0]?.aliases ?? {};
    const from = toPosix(relative(repository, context.filename));
    const source = placeOf(from);
    const check = (node) => {
      const specifier = node?.type === "Literal" ? node.value : null;
      if (typeof specifier !== "string") return;
      const path = specifier.startsWith(".")
        ? resolve(dirname(context.filename), specifier)
        : throughAlias(specifier, aliases);
      if (path === null) return;
      const fault = importFault(from, toPosix(relative(repository, resolve(repository, path))));
      if (fault) context.report({ node, message: `${specifier}: ${fault}` });
    };
    return {
      Program: (node) => {
        if (source.layer === "unknown") context.report({ node, message: unplaced(source.place) });
      },
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
      // `import("…").Type` in a type position.
      TSImportType: (node) => check(node.source),
    };
  },
};
