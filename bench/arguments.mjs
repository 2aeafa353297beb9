// The benchmarks' arguments: every one is `name=value` (a leading `--` is allowed, `--name=value`
// means the same), each name at most once, in any order. An unknown name, a second copy of one, a
// word without `=` or a value of the wrong kind is refused with the reason and the usage line on the
// standard error output and exit status 2, before the benchmark starts anything. `help` (or
// `--help`, `-h`) prints the usage line and ends with 0.

/** An argument the benchmark cannot take; its message names the argument and what is wrong. */
export class ArgumentError extends Error {
  name = "ArgumentError";
}

const positiveText = /^[1-9][0-9]*$/;

/** A whole number above 0, e.g. `runs=5`. */
export const positiveInteger = (fallback) => ({
  shown: String(fallback),
  fallback,
  read(text) {
    const value = Number(text);
    if (!positiveText.test(text) || !Number.isSafeInteger(value)) throw "a whole number above 0";
    return value;
  },
});

/** A whole number, 0 included, e.g. `delay-ms=0`. */
export const wholeNumber = (fallback) => ({
  shown: String(fallback),
  fallback,
  read(text) {
    const value = Number(text);
    if (!(text === "0" || positiveText.test(text)) || !Number.isSafeInteger(value)) throw "a whole number";
    return value;
  },
});

/** Comma-separated whole numbers above 0, at least one, e.g. `counts=100,1000`. */
export const positiveIntegers = (fallback) => ({
  shown: fallback.join(","),
  fallback,
  read(text) {
    const items = text.split(",");
    const values = items.map(Number);
    if (items.some((item, i) => !positiveText.test(item) || !Number.isSafeInteger(values[i]))) {
      throw "whole numbers above 0, separated by commas";
    }
    return values;
  },
});

/** Comma-separated names out of `allowed`, at least one, each once, e.g. `engines=chromium`. */
export const choices = (allowed, fallback = allowed) => ({
  shown: fallback.join(","),
  fallback,
  read(text) {
    const values = text.split(",");
    const expected = `one or more of ${allowed.join(", ")}, separated by commas, each once`;
    if (values.some((value) => !allowed.includes(value))) throw expected;
    if (new Set(values).size !== values.length) throw expected;
    return values;
  },
});

/**
 * A text that is not empty, e.g. `baseline=66893c2`; absent unless given. `check`, when given,
 * answers the value to use or throws what was expected instead.
 */
export const text = (placeholder, check = (value) => value) => ({
  shown: placeholder,
  fallback: undefined,
  read: check,
});

/** The one-line usage of `command` (as typed after `node`) with `options`. */
export function usageLine(command, options) {
  const forms = Object.entries(options).map(([name, kind]) => `[${name}=${kind.shown}]`);
  return `usage: node ${command} ${forms.join(" ")}`;
}

/**
 * The values of `argv` (without node and the script) for `options` (name → kind), each option's
 * default where it is not given; `{ help: true }` when help is asked for. Throws ArgumentError.
 */
export function parseArguments(argv, options) {
  const values = Object.fromEntries(Object.entries(options).map(([name, kind]) => [name, kind.fallback]));
  const given = new Set();
  for (const argument of argv) {
    if (["help", "--help", "-h"].includes(argument)) return { help: true };
    const match = /^(?:--)?([a-z][a-z0-9-]*)=(.*)$/s.exec(argument);
    if (!match) throw new ArgumentError(`"${argument}" is not of the form name=value`);
    const [, name, value] = match;
    if (!Object.hasOwn(options, name)) throw new ArgumentError(`unknown argument "${name}"`);
    if (given.has(name)) throw new ArgumentError(`"${name}" is given twice`);
    given.add(name);
    if (value === "") throw new ArgumentError(`"${name}" has no value`);
    try {
      values[name] = options[name].read(value);
    } catch (expected) {
      throw new ArgumentError(`${name}=${value}: expected ${expected}`);
    }
  }
  return values;
}

/**
 * parseArguments over this process's arguments; a refused argument ends the process with its
 * reason, the usage line and status 2, help with the usage line and status 0.
 */
export function argumentsOrExit(command, options, argv = process.argv.slice(2)) {
  try {
    const values = parseArguments(argv, options);
    if (!values.help) return values;
    console.log(usageLine(command, options));
    process.exit(0);
  } catch (error) {
    if (!(error instanceof ArgumentError)) throw error;
    console.error(`${command}: ${error.message}\n${usageLine(command, options)}`);
    process.exit(2);
  }
}
