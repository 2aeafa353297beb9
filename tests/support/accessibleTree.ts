import { execFile } from "node:child_process";
import { resolve } from "node:path";

/** A node of a window's tree as assistive technology reads it over AT-SPI (see accessibleTree.py). */
export interface AccessibleNode {
  role: string;
  name: string;
  description: string;
  /** The node's own text, where it has some. */
  text: string;
  attributes: Record<string, string>;
  states: string[];
  /** For a table cell: the names of its column's headers. */
  headers?: string[];
  children: AccessibleNode[];
}

const reader = resolve(import.meta.dirname, "accessibleTree.py");

/**
 * What assistive technology reads of the window of the program with process id `pid`, which must be
 * on the session's accessibility bus. Debian's own Python has the AT-SPI bindings.
 */
export function accessibleTree(pid: number): Promise<AccessibleNode> {
  return new Promise((resolveTree, reject) =>
    execFile("/usr/bin/python3", [reader, String(pid)], { maxBuffer: 64 << 20 }, (error, stdout, stderr) =>
      error
        ? reject(new Error(`${error.message}\n${stderr}`))
        : resolveTree(JSON.parse(stdout) as AccessibleNode),
    ),
  );
}

/** Every node below `node` (itself included) that `test` accepts, in the tree's order. */
export function findAll(
  node: AccessibleNode,
  test: (candidate: AccessibleNode) => boolean,
): AccessibleNode[] {
  return [...(test(node) ? [node] : []), ...node.children.flatMap((child) => findAll(child, test))];
}

/** The one node below `node` that `test` accepts; fails naming `what` where there is none. */
export function findOne(
  node: AccessibleNode,
  what: string,
  test: (candidate: AccessibleNode) => boolean,
): AccessibleNode {
  const [found] = findAll(node, test);
  if (!found) throw new Error(`the window's accessible tree holds no ${what}`);
  return found;
}
