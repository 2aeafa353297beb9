import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { browserSuite } from "../support/browserSuite";

// Keyboard focus in the production build (demo), driven as a keyboard user drives it: the five modal
// dialogs hold the focus while they are open and give it back to their opener whichever way they
// close, a click on the page behind them does nothing, and the focus never falls to the page's body
// when the control that had it goes away.

const suite = browserSuite("focus");
let page: Page;

async function openDemo(width = 1440) {
  page = await suite.open(width);
  await suite.context.addInitScript(() => {
    // A control's name as a user reads it: its field's caption, its `aria-label` or its own text.
    (window as unknown as { nameOf: (element: Element) => string }).nameOf = (element) => {
      const label = element.closest("label");
      if (label && label !== element) return label.firstChild?.textContent?.trim() ?? "";
      return element.getAttribute("aria-label") ?? element.textContent?.trim() ?? "";
    };
  });
  await page.goto(`${suite.web.url}/?demo=1`);
  await page.locator(".app-shell").waitFor();
}

declare const nameOf: (element: Element) => string;

const navigate = async (label: string) =>
  page.locator(".sidebar nav").getByRole("button", { name: label }).click();

/** Where the focus is: in the open dialog, on the page's body, or elsewhere (named). */
const focusPlace = () =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return "body";
    if (active.closest("[role=dialog]")) return "dialog";
    return `outside: ${active.tagName} ${active.getAttribute("aria-label") ?? active.textContent?.trim()}`;
  });

/** The focused control's name (see `nameOf`), or "body". */
const focusedName = () =>
  page.evaluate(() => {
    const active = document.activeElement;
    return !active || active === document.body ? "body" : nameOf(active);
  });

/** Whether the focused element is `target`. */
const isFocused = (target: Locator) => target.evaluate((element) => element === document.activeElement);

interface DialogCase {
  dialog: string;
  /** Brings the page with the opener into view. */
  goTo: () => Promise<void>;
  opener: () => Locator;
  /** The field that has the focus once the dialog is open. */
  firstField: string;
  closesOnEscape: boolean;
  /** Fills in what a submission needs, and the submit button's name. */
  fill: (dialog: Locator) => Promise<string>;
}

const dialogs: DialogCase[] = [
  {
    dialog: "Neues Gerät verbinden",
    goTo: () => navigate("Geräte"),
    opener: () => page.getByRole("button", { name: "Registrierungscode erstellen" }),
    firstField: "Gerätename",
    closesOnEscape: true,
    fill: async (dialog) => {
      await dialog.getByLabel("Gerätename").fill("Kasse 7");
      return "Code erstellen";
    },
  },
  {
    dialog: "Aktion anfordern",
    goTo: () => navigate("Aktionen"),
    opener: () => page.getByRole("button", { name: "Aktion anfordern" }),
    firstField: "Aktion",
    closesOnEscape: false,
    fill: async (dialog) => {
      await dialog.getByLabel("Begründung", { exact: true }).fill("Diagnose für das Ticket");
      return "Sicher ausführen";
    },
  },
  {
    dialog: "Bericht erstellen",
    goTo: () => navigate("Berichte"),
    opener: () => page.locator(".page-actions").getByRole("button", { name: "Bericht erstellen" }),
    firstField: "Berichtstyp",
    closesOnEscape: true,
    fill: async () => "PDF erstellen",
  },
  {
    dialog: "Bericht planen",
    goTo: () => navigate("Berichte"),
    opener: () => page.locator(".page-actions").getByRole("button", { name: "Bericht planen" }),
    firstField: "Name",
    closesOnEscape: true,
    fill: async () => "Zeitplan speichern",
  },
  {
    dialog: "Mitglied einladen",
    goTo: async () => {
      // The profile card, or at phone widths the tab bar's profile slot.
      await page.locator(".profile-card, .sidebar nav .nav-profile").filter({ visible: true }).click();
      await page.locator(".page-tabs").getByRole("button", { name: "Organisationen" }).click();
    },
    opener: () => page.locator(".page-actions").getByRole("button", { name: "Mitglied einladen" }),
    firstField: "E-Mail-Adresse",
    closesOnEscape: false,
    fill: async (dialog) => {
      await dialog.getByLabel("E-Mail-Adresse").fill("neu@example.com");
      return "Einladung senden";
    },
  },
];

/** Opens the dialog from the keyboard (Enter on its opener) and checks where the focus went. */
async function openFromKeyboard(entry: DialogCase): Promise<Locator> {
  await entry.opener().focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: entry.dialog });
  await dialog.waitFor();
  expect(await focusPlace()).toBe("dialog");
  expect(await focusedName()).toBe(entry.firstField);
  return dialog;
}

async function expectClosedOnOpener(entry: DialogCase) {
  await page.getByRole("dialog").waitFor({ state: "detached" });
  expect(await isFocused(entry.opener())).toBe(true);
}

describe.each(dialogs)("the dialog $dialog", (entry) => {
  it("keeps Tab and Shift+Tab inside, and a click on the page behind does nothing", async () => {
    await openDemo();
    await entry.goTo();
    const dialog = await openFromKeyboard(entry);
    // Every control of the dialog that takes the focus, by name.
    const stops = await dialog.evaluate((element) =>
      Array.from(
        element.querySelectorAll("button:not([disabled]), input, select, textarea, a[href]"),
        nameOf,
      ).sort(),
    );

    for (const key of ["Tab", "Shift+Tab"]) {
      // Twice round: past its last control the focus leaves the page for the browser's own controls
      // (the body is focused meanwhile) and comes back to the dialog's first one, never the page.
      const reached = new Set<string>();
      for (let press = 0; press < 2 * (stops.length + 1); press++) {
        await page.keyboard.press(key);
        const place = await focusPlace();
        expect(place === "dialog" || place === "body", `${key} #${press + 1} reached ${place}`).toBe(true);
        if (place === "dialog") reached.add(await focusedName());
      }
      expect([...reached].sort(), `reached by ${key}`).toEqual([...new Set(stops)].sort());
    }

    // A pointer click where the sidebar's "Übersicht" and the dialog's opener lie behind the backdrop.
    const heading = await page.locator(".main-area h1").first().textContent();
    for (const behind of [
      page.locator(".sidebar nav").getByRole("button", { name: "Übersicht" }),
      entry.opener(),
    ]) {
      const box = (await behind.boundingBox())!;
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      expect(await behind.evaluate((element) => element.closest("[inert]") !== null)).toBe(true);
    }
    expect(await dialog.isVisible()).toBe(true);
    expect(await page.locator(".main-area h1").first().textContent()).toBe(heading);
    expect(await page.getByRole("dialog").count()).toBe(1);
    // The sidebar, the page behind and the rest of the frame are inert; the dialog is not.
    expect(await dialog.evaluate((element) => element.closest("[inert]") === null)).toBe(true);
    expect(await page.locator(".sidebar").evaluate((element) => element.hasAttribute("inert"))).toBe(true);
    await suite.shot(`dialog-${entry.dialog.toLowerCase().replace(/ /g, "-")}`);
  });

  const ways = ["Schließen", "Abbrechen", "submit", ...(entry.closesOnEscape ? ["Escape"] : [])];
  it.each(ways)("gives the focus back to its opener when closed by %s", async (way) => {
    await openDemo();
    await entry.goTo();
    const dialog = await openFromKeyboard(entry);
    if (way === "Escape") {
      // Escape right after opening, with the focus where the dialog put it.
      await page.keyboard.press("Escape");
    } else if (way === "submit") {
      const submit = await entry.fill(dialog);
      await dialog.getByRole("button", { name: submit }).click();
      if (entry.dialog === "Neues Gerät verbinden") {
        // The result view replaces the form: its code has the focus, and "Fertig" closes.
        await dialog.locator(".registration-result").waitFor();
        expect(await isFocused(dialog.locator("code"))).toBe(true);
        await suite.shot("dialog-enrolment-code-focused");
        await dialog.getByRole("button", { name: "Fertig" }).click();
      }
    } else {
      await dialog.getByRole("button", { name: way, exact: true }).click();
    }
    await expectClosedOnOpener(entry);
  });

  if (!entry.closesOnEscape) {
    it("stays open on Escape", async () => {
      await openDemo();
      await entry.goTo();
      await openFromKeyboard(entry);
      await page.keyboard.press("Escape");
      expect(await page.getByRole("dialog", { name: entry.dialog }).isVisible()).toBe(true);
      expect(await focusPlace()).toBe("dialog");
    });
  }
});

describe.each(dialogs)("a press on the backdrop of the dialog $dialog", (entry) => {
  // The schedule dialog's opener is a secondary header button, which phone widths hide.
  const widths = entry.dialog === "Bericht planen" ? [1440] : [1440, 460];
  it.each(widths)("keeps the focus where it was inside the dialog, at %i px", async (width) => {
    await openDemo(width);
    await entry.goTo();
    const dialog = await openFromKeyboard(entry);
    // On from the first field, so that the focus is where the user put it, not where it started.
    await page.keyboard.press("Tab");
    expect(await focusPlace()).toBe("dialog");
    const focused = await page.evaluateHandle(() => document.activeElement!);
    const name = await focusedName();
    // A point of the backdrop clear of the dialog (above it, where the sheet leaves room at 460 px).
    const point = await page.evaluate(() => {
      const backdrop = document.querySelector(".modal-backdrop");
      const corners = [
        [4, 4],
        [innerWidth - 4, 4],
        [4, innerHeight - 4],
      ];
      return corners.find(([x, y]) => document.elementFromPoint(x, y) === backdrop) ?? null;
    });
    expect(point, "a point where the backdrop shows").not.toBeNull();
    await page.mouse.click(point![0], point![1]);
    expect(await focusPlace()).toBe("dialog");
    expect(await focusedName()).toBe(name);
    expect(await focused.evaluate((element) => element === document.activeElement)).toBe(true);
    expect(await dialog.isVisible()).toBe(true);
  });
});

describe("a toast while a dialog is open", () => {
  it("stays a status that is announced, and neither Tab nor Shift+Tab reaches it", async () => {
    await openDemo();
    await navigate("Geräte");
    const opener = page.getByRole("button", { name: "Registrierungscode erstellen" });
    await opener.click();
    const dialog = page.getByRole("dialog", { name: "Neues Gerät verbinden" });
    await dialog.getByLabel("Gerätename").fill("Kasse 7");
    await dialog.getByRole("button", { name: "Code erstellen" }).click();
    await dialog.getByRole("button", { name: "Fertig" }).click();
    await opener.click();
    await dialog.getByRole("button", { name: "Widerrufen" }).click();
    // The toasts' region takes no room of its own: its toast is what shows.
    const toast = page.getByRole("status");
    await toast.locator(".toast", { hasText: "Aktivierungscode wurde widerrufen." }).waitFor();
    expect(await toast.evaluate((element) => element.closest("[inert]") === null)).toBe(true);

    for (const key of ["Tab", "Shift+Tab"]) {
      await dialog.getByLabel("Gerätename").focus();
      for (let press = 0; press < 12; press++) {
        await page.keyboard.press(key);
        const place = await focusPlace();
        expect(place === "dialog" || place === "body", `${key} #${press + 1} reached ${place}`).toBe(true);
      }
    }
    await suite.shot("dialog-with-toast");
  });
});

describe("focus where the focused control goes away", () => {
  it("stays in the row on its new button after an acknowledgement", async () => {
    await openDemo();
    await navigate("Ereignisse");
    const rows = page.locator(".event-row:not(.event-head)");
    await rows.first().waitFor();
    const first = rows.filter({ has: page.getByRole("button", { name: "Bestätigen" }) }).first();
    const title = await first.locator("strong").textContent();
    const index = await first.evaluate((row) => Array.from(row.parentElement!.children).indexOf(row));
    await first.getByRole("button", { name: "Bestätigen" }).focus();
    await page.keyboard.press("Enter");
    await page.locator(".event-row", { hasText: title! }).locator(".event-acknowledged").first().waitFor();
    // A second Enter does not acknowledge the next alert: the focus is on the row's "Ereignis öffnen".
    expect(
      await page.evaluate(() => {
        const row = document.activeElement?.closest(".event-row");
        return row ? Array.from(row.parentElement!.children).indexOf(row) : -1;
      }),
    ).toBe(index);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(
      "Ereignis öffnen",
    );
  });

  it.each([
    ["the device list", () => navigate("Geräte"), () => page.locator(".device-list button").nth(2)],
    ["the dashboard's device table", async () => undefined, () => page.locator(".device-row").nth(2)],
  ])("moves to the chosen entry after a choice in %s", async (_where, goTo, choice) => {
    await openDemo();
    await goTo();
    const name = await choice().locator("strong").first().textContent();
    await choice().focus();
    await page.keyboard.press("Enter");
    await page.locator(".device-header h1", { hasText: name! }).waitFor();
    const chosen = page.locator(".device-list button.selected");
    expect(await chosen.locator("strong").textContent()).toBe(name);
    expect(await isFocused(chosen)).toBe(true);
  });

  it("goes back to where it came from when the toast closes, by its button or its time", async () => {
    await openDemo();
    await navigate("Berichte");
    const toggle = page.locator(".schedule-row .toggle").first();
    for (const closing of ["button", "time"]) {
      await toggle.focus();
      await page.keyboard.press("Enter");
      const close = page.locator(".toast").getByRole("button", { name: "Schließen" });
      await close.waitFor();
      // From the switch to the toast's close button, as Tab through the rest of the page would go.
      await close.focus();
      if (closing === "button") await page.keyboard.press("Enter");
      await page.locator(".toast").waitFor({ state: "detached" });
      expect(await isFocused(toggle), `after the toast closed by its ${closing}`).toBe(true);
    }
  });
});

describe("the bottom tab bar at 460 px", () => {
  it.each([
    [
      "the module switches",
      async () => {
        await navigate("Geräte");
        await page
          .getByRole("navigation", { name: "Gerätedetails" })
          .getByRole("button", { name: "Module" })
          .click();
      },
      ".device-detail-content",
    ],
    [
      "the role cards",
      async () => {
        await page.locator(".sidebar nav .nav-profile").click();
        await page.locator(".page-tabs").getByRole("button", { name: "Organisationen" }).click();
        await page.locator(".page-tabs").getByRole("button", { name: "Rollen & Rechte" }).click();
      },
      ".role-grid",
    ],
  ])("keeps every focused control of %s clear of the bar", async (_what, goTo, area) => {
    await openDemo(460);
    await goTo();
    const controls = page.locator(`${area} button`);
    const count = await controls.count();
    expect(count).toBeGreaterThan(2);
    await page.evaluate(() => window.scrollTo(0, 0));
    await controls.first().focus();
    const hidden: string[] = [];
    for (let press = 1; press < count; press++) {
      await page.keyboard.press("Tab");
      const place = await page.evaluate((selector) => {
        const active = document.activeElement as HTMLElement;
        const bar = document.querySelector(".sidebar")!.getBoundingClientRect();
        const box = active.getBoundingClientRect();
        return {
          inArea: active.closest(selector) !== null,
          name: active.getAttribute("aria-label") ?? active.textContent?.trim() ?? "",
          clear: box.top >= 0 && box.bottom <= bar.top,
        };
      }, area);
      if (!place.inArea) break;
      if (!place.clear) hidden.push(place.name);
    }
    expect(hidden).toEqual([]);
    await suite.shot(`narrow-focus-${area.slice(1)}`);
  });
});
