import { describe, expect, it } from "vitest";
import { desktopSuite } from "../support/desktopSuite";

// The modal dialogs in the real shell's WebKitGTK window (demo mode), driven from the keyboard: they
// hold the focus while open, a click on the page behind does nothing, and whichever way they close
// the focus is back on their opener.

const suite = desktopSuite("focus", { start: "demo" });

/** A control's name as a user reads it: its field's caption, its `aria-label` or its own text. */
const nameOf = `const nameOf = (element) => {
  const label = element.closest("label");
  if (label && label !== element) return label.firstChild?.textContent?.trim() ?? "";
  return element.getAttribute("aria-label") ?? element.textContent?.trim() ?? "";
};`;

/** Where the focus is: "dialog: <name>", "body", or "outside: <name>". */
const focusPlace = () =>
  suite.session.execute<string>(
    `${nameOf}
     const active = document.activeElement;
     if (!active || active === document.body) return "body";
     return (active.closest("[role=dialog]") ? "dialog: " : "outside: ") + nameOf(active);`,
  );

/** Focuses the element the XPath finds, as Tab would reach it. */
const focus = (xpath: string) =>
  suite.session.execute(
    `document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
       .singleNodeValue.focus();`,
    [xpath],
  );

const isFocused = (xpath: string) =>
  suite.session.execute<boolean>(
    `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
       .singleNodeValue === document.activeElement;`,
    [xpath],
  );

/** The dialog that shows, as a script's expression: a closed one may stay in the page, hidden. */
const shownDialog = `Array.from(document.querySelectorAll("[role=dialog]")).find((d) => d.checkVisibility())`;

const dialogOpen = () => suite.session.execute<boolean>(`return ${shownDialog} !== undefined;`);

interface DialogCase {
  dialog: string;
  nav: string;
  /** XPath of the opener. */
  opener: string;
  firstField: string;
  closesOnEscape: boolean;
  submit: string;
  /** Fills in what a submission needs. */
  fill?: () => Promise<void>;
}

const dialogs: DialogCase[] = [
  {
    dialog: "Aktion anfordern",
    nav: "Aktionen",
    opener: `//div[@class='page-actions']//button[normalize-space(.)='Aktion anfordern']`,
    firstField: "Aktion",
    closesOnEscape: false,
    submit: "Sicher ausführen",
    fill: async () => (await suite.session.find(".action-modal textarea")).type("Diagnose für das Ticket"),
  },
  {
    dialog: "Bericht erstellen",
    nav: "Berichte",
    opener: `//div[@class='page-actions']//button[normalize-space(.)='Bericht erstellen']`,
    firstField: "Berichtstyp",
    closesOnEscape: true,
    submit: "PDF erstellen",
  },
];

async function openFromKeyboard(entry: DialogCase) {
  await (await suite.session.find(`//nav//button[normalize-space(.)='${entry.nav}']`, "xpath")).click();
  await focus(entry.opener);
  await suite.session.press("Enter");
  await suite.session.waitFor(`the dialog ${entry.dialog}`, `return ${shownDialog};`);
  expect(await focusPlace()).toBe(`dialog: ${entry.firstField}`);
}

async function expectClosedOnOpener(entry: DialogCase) {
  await suite.session.waitFor("the dialog to close", `return ${shownDialog} === undefined;`);
  expect(await isFocused(entry.opener)).toBe(true);
}

describe.each(dialogs)("the dialog $dialog in the desktop window", (entry) => {
  it("keeps Tab and Shift+Tab inside, and a click on the page behind does nothing", async () => {
    await openFromKeyboard(entry);
    const stops = await suite.session.execute<string[]>(
      `${nameOf}
       const dialog = ${shownDialog};
       return Array.from(dialog.querySelectorAll("button:not([disabled]), input, select, textarea, a[href]"), nameOf)
         .sort();`,
    );

    for (const key of ["Tab", ["Shift", "Tab"]]) {
      const keyName = typeof key === "string" ? key : key.join("+");
      const reached = new Set<string>();
      for (let press = 0; press < 2 * (stops.length + 1); press++) {
        await suite.session.press(key);
        const place = await focusPlace();
        // Past the last control the window's own focus chain may hold the focus for one press.
        expect(place === "body" || place.startsWith("dialog: "), `${keyName} #${press + 1}: ${place}`).toBe(
          true,
        );
        if (place !== "body") reached.add(place.slice("dialog: ".length));
      }
      expect([...reached].sort(), `reached by ${keyName}`).toEqual([...new Set(stops)].sort());
    }

    // Pointer clicks where the sidebar's "Übersicht" and the opener lie behind the backdrop.
    const points = await suite.session.execute<[number, number][]>(
      `return [
         document.evaluate("//nav//button[normalize-space(.)='Übersicht']", document, null, 9, null).singleNodeValue,
         document.evaluate(arguments[0], document, null, 9, null).singleNodeValue,
       ].map((element) => {
         const box = element.getBoundingClientRect();
         return [box.x + box.width / 2, box.y + box.height / 2];
       });`,
      [entry.opener],
    );
    for (const [x, y] of points) await suite.session.clickAt(x, y);
    expect(await dialogOpen()).toBe(true);
    expect(
      await suite.session.execute<string>(`return document.querySelector(".main-area h1").textContent;`),
    ).toBe(entry.nav);
    expect(
      await suite.session.execute<boolean>(
        `return document.querySelector(".sidebar").hasAttribute("inert")
           && ${shownDialog}.closest("[inert]") === null;`,
      ),
    ).toBe(true);
    await suite.shot(`focus-${entry.nav.toLowerCase()}-dialog`);

    await (await suite.session.button("Abbrechen")).click();
    await expectClosedOnOpener(entry);
  });

  it("keeps the focus where it was inside on a press on the backdrop", async () => {
    await openFromKeyboard(entry);
    // On from the first field, so that the focus is where the user put it.
    await suite.session.press("Tab");
    const before = await focusPlace();
    expect(before).toMatch(/^dialog: /);
    const point = await suite.session.execute<[number, number] | null>(
      `const backdrop = document.querySelector(".modal-backdrop");
       const corners = [[4, 4], [innerWidth - 4, 4], [4, innerHeight - 4]];
       return corners.find(([x, y]) => document.elementFromPoint(x, y) === backdrop) ?? null;`,
    );
    expect(point, "a point where the backdrop shows").not.toBeNull();
    await suite.session.clickAt(point![0], point![1]);
    expect(await focusPlace()).toBe(before);
    expect(await dialogOpen()).toBe(true);
    await (await suite.session.button("Abbrechen")).click();
    await expectClosedOnOpener(entry);
  });

  const ways = ["Schließen", "submit", ...(entry.closesOnEscape ? ["Escape"] : [])];
  it.each(ways)("gives the focus back to its opener when closed by %s", async (way) => {
    await openFromKeyboard(entry);
    if (way === "Escape") {
      await suite.session.press("Escape");
    } else if (way === "submit") {
      await entry.fill?.();
      await (await suite.session.button(entry.submit)).click();
    } else {
      await (await suite.session.find(`//*[@role='dialog']//button[@aria-label='${way}']`, "xpath")).click();
    }
    await expectClosedOnOpener(entry);
  });

  if (!entry.closesOnEscape) {
    it("stays open on Escape", async () => {
      await openFromKeyboard(entry);
      await suite.session.press("Escape");
      expect(await dialogOpen()).toBe(true);
      await (await suite.session.button("Abbrechen")).click();
      await expectClosedOnOpener(entry);
    });
  }
});
