import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { OWNER } from "../backend/server.mjs";
import { browserSuite } from "../support/browserSuite";

// The keyboard focus where a control goes away under it, in the production build in Chromium against
// the fake backend, driven from the keyboard alone: a row's button that its own action removes hands
// the focus to the nearest control left, and a submit that fails gives it back to its button. Never
// does it fall to the page's body, where a screen reader would lose its place.

const suite = browserSuite("keyboard");
let page: Page;

async function signIn(width = 1440) {
  page = await suite.open(width, suite.backend.url);
  await suite.signIn(OWNER);
}

const navigate = (label: string) => page.locator(".sidebar nav").getByRole("button", { name: label }).click();

async function openOrganization(tab: string) {
  await page.locator(".profile-card").click();
  await page
    .getByRole("navigation", { name: "Profilbereiche" })
    .getByRole("button", { name: "Organisationen" })
    .click();
  await page
    .getByRole("navigation", { name: "Organisationsbereiche" })
    .getByRole("button", { name: tab })
    .click();
}

/**
 * Where the focus is: "body", or the focused element's tag and name, its row's title, and the dialog
 * (by its heading) or the table (by its name) it is in.
 */
const focusPlace = () =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return { on: "body", name: "", row: "", within: "" };
    const row = active.closest(".action-row, .member-row");
    const dialog = active.closest("[role=dialog]");
    return {
      on: active.tagName.toLowerCase(),
      name: active.getAttribute("aria-label") ?? active.textContent?.trim() ?? "",
      row: row?.querySelector("strong")?.textContent ?? "",
      within: dialog
        ? (dialog.querySelector("h2")?.textContent ?? "")
        : (active.closest(".action-table, .member-list")?.getAttribute("aria-label") ?? ""),
    };
  });

/** Presses Enter on `control`, reached as Tab reaches it. */
async function pressEnterOn(control: Locator) {
  await control.focus();
  await page.keyboard.press("Enter");
}

interface GoneCase {
  what: string;
  /** Opens the page with the row and gives its control. */
  reach: () => Promise<Locator>;
  /** Waits until the change is on the page. */
  done: () => Promise<void>;
  /** Where the focus is to be afterwards. */
  expected: (place: Awaited<ReturnType<typeof focusPlace>>) => void;
}

const actionRow = (reason: string) => page.locator(".action-row", { hasText: reason });

const goneCases: GoneCase[] = [
  {
    what: "approving a remote action: the row's cancel button",
    reach: async () => {
      await navigate("Aktionen");
      return actionRow("Festgefahrenen Telemetrie-Worker").getByRole("button", { name: "Freigeben" });
    },
    done: () => actionRow("Festgefahrenen Telemetrie-Worker").locator(".status-queued").waitFor(),
    expected: (place) =>
      expect(place).toEqual({
        on: "button",
        name: "Aktion abbrechen",
        row: "Dienst neu starten",
        within: "Aktionsverlauf",
      }),
  },
  {
    what: "cancelling a remote action: a control of a later row, or the table",
    reach: async () => {
      await navigate("Aktionen");
      return actionRow("Hängenden Exportprozess").getByRole("button", { name: "Aktion abbrechen" });
    },
    done: () => actionRow("Hängenden Exportprozess").locator(".status-canceled").waitFor(),
    expected: (place) => {
      expect(place.on).not.toBe("body");
      expect(place.row).not.toBe("Prozess beenden");
      expect(place.within).toBe("Aktionsverlauf");
    },
  },
  {
    what: "removing a member: the next member's first control",
    reach: async () => {
      await openOrganization("Mitglieder");
      return page
        .locator(".member-row", { hasText: "lukas.brenner@marvento.test" })
        .getByRole("button", { name: "Mitglied entfernen" });
    },
    done: () =>
      page.locator(".member-row", { hasText: "lukas.brenner@marvento.test" }).waitFor({ state: "detached" }),
    expected: (place) => {
      expect(place.on).toMatch(/^(button|select)$/);
      expect(place.within).toBe("Mitglieder");
      expect(place.row).not.toBe("Lukas Brenner");
    },
  },
  {
    what: "revoking an invitation: a later row's control, or the list",
    reach: async () => {
      await openOrganization("Einladungen");
      return page
        .locator(".member-row", { hasText: "jonas.falk@example.test" })
        .getByRole("button", { name: "Widerrufen" });
    },
    done: () =>
      page.locator(".member-row", { hasText: "jonas.falk@example.test" }).getByText("revoked").waitFor(),
    expected: (place) => {
      expect(place.on).not.toBe("body");
      expect(place.within).toBe("Einladungen");
    },
  },
  {
    what: "revoking an activation code: the dialog's next control",
    reach: async () => {
      await navigate("Geräte");
      await page.getByRole("button", { name: "Registrierungscode erstellen" }).click();
      return page.getByRole("dialog").getByRole("button", { name: "Widerrufen" });
    },
    done: () => page.getByRole("dialog").locator(".member-row").waitFor({ state: "detached" }),
    expected: (place) =>
      expect(place).toEqual({ on: "button", name: "Abbrechen", row: "", within: "Neues Gerät verbinden" }),
  },
];

describe("focus where a row's control goes with its own action", () => {
  it.each(goneCases)("$what", async (entry) => {
    await signIn();
    const control = await entry.reach();
    await pressEnterOn(control);
    await entry.done();
    entry.expected(await focusPlace());
  });
});

interface SubmitCase {
  what: string;
  /** Brings up the form, filled in, and gives its submit button. */
  reach: () => Promise<Locator>;
  /** The request that fails. */
  request: { method: string; path: string };
}

const submitCases: SubmitCase[] = [
  {
    what: "the sign-in with a wrong password",
    reach: async () => {
      page = await suite.open(1440, suite.backend.url);
      await page.goto(`${suite.web.url}/`);
      await page.getByLabel("E-Mail-Adresse").fill(OWNER.email);
      await page.getByLabel("Passwort", { exact: true }).fill("falsch");
      return page.getByRole("button", { name: "Willkommen zurück" });
    },
    request: { method: "POST", path: "/auth/login" },
  },
  {
    what: "the report dialog",
    reach: async () => {
      await signIn();
      await navigate("Berichte");
      await page.locator(".page-actions").getByRole("button", { name: "Bericht erstellen" }).click();
      return page.getByRole("dialog").getByRole("button", { name: "PDF erstellen" });
    },
    request: { method: "POST", path: "/organizations/*" },
  },
  {
    what: "the remote-action dialog",
    reach: async () => {
      await signIn();
      await navigate("Aktionen");
      await page.getByRole("button", { name: "Aktion anfordern" }).click();
      await page
        .getByRole("dialog")
        .getByLabel("Begründung", { exact: true })
        .fill("Diagnose für das Ticket");
      return page.getByRole("dialog").getByRole("button", { name: "Sicher ausführen" });
    },
    request: { method: "POST", path: "/organizations/*" },
  },
  {
    what: "the invite dialog",
    reach: async () => {
      await signIn();
      await openOrganization("Mitglieder");
      await page.locator(".page-actions").getByRole("button", { name: "Mitglied einladen" }).click();
      await page.getByRole("dialog").getByLabel("E-Mail-Adresse").fill("neu@example.com");
      return page.getByRole("dialog").getByRole("button", { name: "Einladung senden" });
    },
    request: { method: "POST", path: "/organizations/*" },
  },
];

describe("focus after a submit that fails", () => {
  it.each(submitCases)("is back on the submit button of $what, and Enter sends again", async (entry) => {
    const submit = await entry.reach();
    const name = (await submit.textContent())!.trim();
    // The request takes a while, so that its busy state shows, and then fails.
    suite.backend.slowNext(1000, entry.request);
    if (entry.request.path !== "/auth/login")
      suite.backend.serverErrorNext({ status: 503, ...entry.request });
    const sent = () => suite.backend.requests({ method: "POST" }).length;
    const before = sent();
    await pressEnterOn(submit);
    await page
      .getByRole("button", {
        name: /Bitte warten|Wird verarbeitet|Wird angefordert|Einladung wird versendet/,
      })
      .waitFor();
    await page.getByRole("button", { name, exact: true }).waitFor();
    expect(await focusPlace()).toMatchObject({ on: "button", name });
    await page.keyboard.press("Enter");
    await expect.poll(sent).toBe(before + 2);
  });
});

describe("focus between the screens", () => {
  it("is on the main region after signing in, and on the e-mail field after signing out", async () => {
    page = await suite.open(1440, suite.backend.url);
    await page.goto(`${suite.web.url}/`);
    await page.getByLabel("E-Mail-Adresse").fill(OWNER.email);
    await page.getByLabel("Passwort", { exact: true }).fill(OWNER.password);
    await pressEnterOn(page.getByRole("button", { name: "Willkommen zurück" }));
    await page.locator(".app-shell").waitFor();
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("main-area");
    // The first Tab from there reaches the page's first control.
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.closest("main") !== null)).toBe(true);

    await page.locator(".profile-card").click();
    await pressEnterOn(page.getByRole("button", { name: "Abmelden" }));
    await page.locator(".login-card").waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("autocomplete"))).toBe("username");
  });
});
