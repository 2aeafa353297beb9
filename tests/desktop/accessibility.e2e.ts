import { describe, expect, it } from "vitest";
import { accessibleTree, findAll, findOne, type AccessibleNode } from "../support/accessibleTree";
import { desktopSuite } from "../support/desktopSuite";

// What assistive technology reads of the real shell's WebKitGTK window (demo mode) over AT-SPI, the
// accessibility bus of the Linux desktop: tables whose cells are words of their own under their
// columns' heads, the device shown as the current one, row buttons heard with their row, the toasts'
// live region before any toast; and the blue focus ring where WebKit would draw its own dark one.

const suite = desktopSuite("accessibility", { start: "demo", accessibility: true });

async function tree(): Promise<AccessibleNode> {
  const [shell] = await suite.driver.started();
  return accessibleTree(shell);
}

const navigate = async (label: string) =>
  (await suite.session.find(`//nav//button[starts-with(normalize-space(.), '${label}')]`, "xpath")).click();

/** Waits until the page shows what `selector` finds. */
const shows = (what: string, selector: string) =>
  suite.session.waitFor(what, `return document.querySelector(arguments[0]) !== null;`, [selector]);

/** A table as a reader meets it: each body row's cells, each with its own text and its column's heads. */
function rowsOf(table: AccessibleNode) {
  const rows = findAll(table, (node) => node.role === "table row").slice(1);
  return rows.map((row) =>
    findAll(row, (node) => node.role === "table cell").map((cell) => ({
      text: cell.text.replace(/\uFFFC/g, "").trim(),
      headers: cell.headers,
    })),
  );
}

describe("the desktop window to assistive technology", () => {
  it("reads each cell of the dashboard's devices and of the alerts on its own, under its column", async () => {
    await navigate("Übersicht");
    await shows("the dashboard", ".device-row");
    const dashboard = findOne(
      await tree(),
      "device grid",
      (node) => node.role === "table" && node.name === "Geräte",
    );
    const [first] = rowsOf(dashboard);
    // The heads are drawn in capitals, and read as drawn.
    expect(first.map((cell) => cell.headers)).toEqual([
      ["GERÄT"],
      ["STATUS"],
      ["CPU"],
      ["RAM"],
      ["SPEICHER"],
    ]);
    expect(first[1].text).toBe("Online");
    expect(first[2].text).toMatch(/^\d+ %$/);
    // The row itself says nothing of its own: its words are its cells'.
    const row = findAll(dashboard, (node) => node.role === "table row")[1];
    expect(row.text).toBe("");

    await navigate("Ereignisse");
    await shows("the alerts", ".event-row:not(.event-head)");
    const alerts = findOne(
      await tree(),
      "alerts table",
      (node) => node.role === "table" && node.name === "Ereignisse",
    );
    for (const cells of rowsOf(alerts)) {
      const status = cells.find((cell) => cell.headers?.[0] === "STATUS");
      expect(status?.text).toMatch(/^(Offen|Bestätigt)$/);
    }
  });

  it("tells the device shown beside the list as the current one", async () => {
    await navigate("Geräte");
    await shows("the device list", ".device-list button.selected");
    const pane = findOne(
      await tree(),
      "device list",
      (node) => node.role === "landmark" && node.name === "Geräteliste",
    );
    const current = findAll(
      pane,
      (node) => node.role === "push button" && node.attributes.current === "true",
    );
    const shown = await suite.session.execute<string>(
      `return document.querySelector(".device-header h1").textContent;`,
    );
    // The filter "Alle" is the current one of its row, the device the current one of the list.
    expect(current).toHaveLength(2);
    expect(current[0].name).toMatch(/^Alle/);
    expect(current[1].name).toContain(shown);
  });

  it("describes each Bestätigen by the alert it acknowledges", async () => {
    await navigate("Ereignisse");
    await shows("an open alert", ".event-row .small-button");
    const buttons = findAll(
      await tree(),
      (node) => node.role === "push button" && node.name === "Bestätigen",
    );
    const titles = await suite.session.execute<string[]>(
      `return Array.from(document.querySelectorAll(".event-row"))
         .filter((row) => row.querySelector(".small-button"))
         .map((row) => row.querySelector("strong").textContent);`,
    );
    expect(buttons.length).toBe(titles.length);
    buttons.forEach((button, index) => expect(button.description.startsWith(`${titles[index]} `)).toBe(true));
    expect(new Set(buttons.map((button) => button.description)).size).toBe(buttons.length);
  });

  it("has the toasts' live region before the first toast, which then speaks in it", async () => {
    const regions = (root: AccessibleNode) =>
      findAll(root, (node) => node.role === "status bar" && node.attributes.live === "polite");
    const [before] = regions(await tree());
    expect(before).toBeDefined();
    expect(before.children).toEqual([]);

    await navigate("Ereignisse");
    await shows("an open alert", ".event-row .small-button");
    await (await suite.session.find(".event-row .small-button")).click();
    await shows("the toast", ".toast");
    const [after] = regions(await tree());
    expect(JSON.stringify(after)).toContain("Ereignis wurde bestätigt.");
  });

  it("draws the blue focus ring on the reason's text area, the downloads link and the search field", async () => {
    const ring = (selector: string) =>
      suite.session.execute<string>(
        `const style = getComputedStyle(document.querySelector(arguments[0]));
         return style.outlineStyle + " " + style.outlineWidth + " " + style.outlineColor;`,
        [selector],
      );
    const blue = "solid 2px rgb(99, 169, 255)";

    await navigate("Geräte");
    await shows("the device search", ".search-field input");
    await (await suite.session.find(".search-field input")).click();
    expect(await ring(".search-field")).toBe(blue);
    await suite.shot("accessibility-search-focus");

    await (await suite.session.find(".device-list-title .icon-button")).click();
    await shows("the enrolment dialog", ".modal a[href]");
    // From the name field on to the link, as Tab goes.
    await suite.session.press("Tab");
    expect(await suite.session.execute<string>(`return document.activeElement.tagName;`)).toBe("A");
    expect(await ring(".modal a[href]")).toBe(blue);
    await suite.shot("accessibility-link-focus");
    await (await suite.session.button("Abbrechen")).click();

    await navigate("Aktionen");
    await (await suite.session.button("Aktion anfordern")).click();
    await shows("the request dialog", ".action-modal textarea");
    await (await suite.session.find(".action-modal textarea")).click();
    expect(await ring(".action-modal textarea")).toBe(blue);
    await suite.shot("accessibility-reason-focus");
    await (await suite.session.button("Abbrechen")).click();
  });
});
