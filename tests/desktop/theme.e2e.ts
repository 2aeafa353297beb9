import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { beforeAll, describe, expect, it } from "vitest";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { until } from "../support/until";
import { screenshot } from "../support/webdriver";
import { untilWindowStill } from "../support/windowPicture";

// The dark look of what the real shell's window draws besides the page's own boxes: what GTK draws
// (the open list of a select, the save dialog) in its theme's dark variant, and the form controls that
// WebKitGTK would paint light (placeholders, the check box, the text area, the number field's stepper)
// drawn by the stylesheet as Chromium draws them dark. What the toolkit or the engine paints has no
// computed style, so those colours are read from the X server's picture of the screen: a brightness
// far from the threshold on either side, not a comparison of pixels.

const run = promisify(execFile);

// The suite's folder holds the pictures of the screen that the checks read.
const suite = desktopSuite("theme", { folder: true, start: "sign-in form" });
let shellPid: number;

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where `selector`'s content box (inside border and padding) lies on the screen. */
async function contentBox(selector: string): Promise<Rect> {
  const [inner, window] = await Promise.all([
    suite.session.execute<Rect>(
      `const element = document.querySelector(arguments[0]);
       const box = element.getBoundingClientRect();
       const style = getComputedStyle(element);
       const left = parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
       const top = parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
       const right = parseFloat(style.borderRightWidth) + parseFloat(style.paddingRight);
       const bottom = parseFloat(style.borderBottomWidth) + parseFloat(style.paddingBottom);
       return { x: Math.ceil(box.left + left), y: Math.ceil(box.top + top),
                width: Math.floor(box.width - left - right), height: Math.floor(box.height - top - bottom) };`,
      [selector],
    ),
    suite.session.windowRect(),
  ]);
  return { ...inner, x: inner.x + window.x, y: inner.y + window.y };
}

/** The brightest grey (0 to 255) within `rect` of the screen as it is now. */
async function brightestOnScreen(rect: Rect): Promise<number> {
  const file = join(suite.folder, "screen.png");
  await screenshot(file);
  const crop = `${rect.width}x${rect.height}+${rect.x}+${rect.y}`;
  const { stdout } = await run("convert", [
    file,
    "-crop",
    crop,
    "-colorspace",
    "gray",
    "-format",
    "%[fx:round(maxima*255)]",
    "info:",
  ]);
  return Number(stdout);
}

/**
 * The brightest grey within `rect` once the screen shows one that passes `test` (the window has drawn
 * the last change by then); a fault shows as the wait giving up.
 */
async function brightestOnceDrawn(rect: Rect, what: string, test: (grey: number) => boolean) {
  let grey = -1;
  await until(async () => test((grey = await brightestOnScreen(rect))), what);
  return grey;
}

/** The mean brightness (0 to 1) of the X window `id`, as the X server shows it. */
async function windowBrightness(id: string): Promise<number> {
  const file = join(suite.folder, `window-${id}.png`);
  await run("import", ["-window", id, file]);
  const { stdout } = await run("convert", [file, "-colorspace", "gray", "-format", "%[fx:mean]", "info:"]);
  return Number(stdout);
}

/** The shell's visible X windows (the main window, and a popup or dialog while one is open). */
async function shellWindows(): Promise<string[]> {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(shellPid)]).catch(
    () => ({ stdout: "" }),
  );
  return stdout.trim().split("\n").filter(Boolean);
}

/** Waits for a window of the shell that was not there before to appear and draw itself. */
async function newWindow(known: string[], what: string): Promise<string> {
  let added: string | undefined;
  await until(async () => {
    added = (await shellWindows()).find((id) => !known.includes(id));
    return added !== undefined;
  }, what);
  await untilWindowStill(added!, what);
  return added!;
}

async function pointerTo(selector: string, click = false) {
  const box = await contentBox(selector);
  const x = String(box.x + Math.floor(box.width / 2));
  const y = String(box.y + Math.floor(box.height / 2));
  await run("xdotool", ["mousemove", x, y, ...(click ? ["click", "1"] : [])]);
}

const pointerAway = () => run("xdotool", ["mousemove", "0", "0"]);

const style = (selector: string, properties: string[]) =>
  suite.session.execute<Record<string, string>>(
    `const style = getComputedStyle(document.querySelector(arguments[0]));
     return Object.fromEntries(arguments[1].map((name) => [name, style.getPropertyValue(name)]));`,
    [selector, properties],
  );

const nav = async (label: string) =>
  (await suite.session.find(`//nav//button[normalize-space(.)='${label}']`, "xpath")).click();

beforeAll(async () => {
  [shellPid] = await suite.driver.started();
});

describe("the dark look inside the desktop shell", () => {
  it("shows an empty sign-in field's placeholder in Chromium's grey, well below typed text", async () => {
    expect(
      await suite.session.execute<boolean>(`return matchMedia("(prefers-color-scheme: dark)").matches;`),
    ).toBe(true);
    // No caret in the field: it would be the brightest thing in it.
    await suite.session.execute(`document.activeElement?.blur();`);
    // #757575 at the glyphs' cores; the engine's own placeholder grey is #a9a9a9, typed text white.
    const placeholder = await brightestOnceDrawn(
      await contentBox(".login-card input[autocomplete=one-time-code]"),
      "the placeholder in its grey",
      (grey) => grey > 0x60 && grey <= 0x78,
    );
    expect(placeholder).toBeGreaterThan(0x60);
    expect(placeholder).toBeLessThanOrEqual(0x78);
    await screenshot(await artifactPath("desktop", "theme-sign-in.png"));
  });

  it("opens a select's list dark and draws the dialog's text area, check box and stepper dark", async () => {
    await (await suite.session.button("Demo öffnen")).click();
    await suite.session.waitFor("the workspace", `return document.querySelector(".app-shell") !== null;`);
    await nav("Aktionen");
    await (await suite.session.button("Aktion anfordern")).click();
    await suite.session.waitFor(
      "the request dialog",
      `return document.querySelector(".action-modal") !== null;`,
    );
    await (await suite.session.find(`//option[normalize-space(.)='Prozess beenden']`, "xpath")).click();
    await suite.session.waitFor(
      "the process id field",
      `return document.querySelector(".action-modal input[type=number]") !== null;`,
    );

    // The list GTK opens for the select: dark (Adwaita's light list is white).
    const before = await shellWindows();
    await pointerTo(".action-modal select", true);
    const list = await newWindow(before, "the select's open list");
    expect(await windowBrightness(list)).toBeLessThan(0.4);
    await screenshot(await artifactPath("desktop", "theme-select-open.png"));
    await run("xdotool", ["key", "Escape"]);

    // Chromium's dark text area and check box, as computed styles.
    expect(
      await style(".action-modal textarea", [
        "background-color",
        "border-top-color",
        "border-top-left-radius",
        "color",
      ]),
    ).toEqual({
      "background-color": "rgb(59, 59, 59)",
      "border-top-color": "rgb(133, 133, 133)",
      "border-top-left-radius": "2px",
      color: "rgb(255, 255, 255)",
    });
    const box = ".confirmation-check input";
    expect(await style(box, ["appearance", "background-color", "border-top-color"])).toEqual({
      appearance: "none",
      "background-color": "rgb(59, 59, 59)",
      "border-top-color": "rgb(133, 133, 133)",
    });
    await (await suite.session.find(box)).click();
    await pointerAway();
    const ticked = await style(box, ["background-color", "background-image"]);
    expect(ticked["background-color"]).toBe("rgb(153, 200, 255)");
    expect(ticked["background-image"]).toContain("data:image/svg+xml");

    // The stepper at the field's right end: not drawn while the field is neither hovered nor focused
    // (the field stays its own near-black there), drawn with #9f9f9f arrows while it is focused.
    const field = ".action-modal input[type=number]";
    const stepperArea = async () => {
      const content = await contentBox(field);
      return { ...content, x: content.x + content.width - 20, width: 20 };
    };
    expect(
      await brightestOnceDrawn(await stepperArea(), "the field without its stepper", (grey) => grey < 0x30),
    ).toBeLessThan(0x30);
    await pointerTo(field, true);
    await pointerAway();
    expect(
      await brightestOnceDrawn(await stepperArea(), "the focused field's stepper", (grey) => grey > 0x80),
    ).toBeGreaterThan(0x80);
    await screenshot(await artifactPath("desktop", "theme-action-dialog.png"));
  });

  it("opens the save dialog in GTK's dark variant", async () => {
    await (await suite.session.button("Abbrechen")).click();
    await nav("Berichte");
    const before = await shellWindows();
    await (await suite.session.find(`button[aria-label="Lokal speichern"]`)).click();
    const dialog = await newWindow(before, "the save dialog");
    // Adwaita's dark dialog is about 0.2 on average, its light one above 0.9.
    expect(await windowBrightness(dialog)).toBeLessThan(0.4);
    await screenshot(await artifactPath("desktop", "theme-save-dialog.png"));
    await run("xdotool", ["windowfocus", "--sync", dialog]);
    await run("xdotool", ["key", "--clearmodifiers", "Escape"]);
  });
});
