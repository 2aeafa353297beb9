import { beforeEach, describe, expect, it } from "vitest";
import { OWNER } from "../backend/server.mjs";
import { desktopSuite } from "../support/desktopSuite";
import { until } from "../support/until";
import { sendSignIn } from "../support/webdriver";

// The keyboard focus in the real shell's WebKitGTK window against the fake backend, driven from the
// keyboard: a row's button that its own action removes hands the focus to the nearest control left,
// and a submit that fails gives it back to its button. Never does it fall to the page's body. The
// tests run in order in one window, signed in from the second on.

const suite = desktopSuite("keyboard", { backend: true, resetBackend: false, start: "sign-in form" });

/** Where the focus is: "body", or the focused element's tag, its name, its row's title and its table or dialog. */
interface FocusPlace {
  on: string;
  name: string;
  row: string;
  within: string;
}

const focusPlace = () =>
  suite.session.execute<FocusPlace>(
    `const active = document.activeElement;
     if (!active || active === document.body) return { on: "body", name: "", row: "", within: "" };
     const row = active.closest(".action-row, .member-row");
     const dialog = active.closest("[role=dialog]");
     return {
       on: active.tagName.toLowerCase(),
       name: active.getAttribute("aria-label") ?? active.textContent.trim(),
       row: row?.querySelector("strong")?.textContent ?? "",
       within: dialog ? dialog.querySelector("h2").textContent : (active.closest(".action-table, .member-list")?.getAttribute("aria-label") ?? ""),
     };`,
  );

/** Focuses the element the XPath finds, as Tab would reach it, and presses Enter. */
async function pressEnterOn(xpath: string) {
  await suite.session.execute(
    `document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
       .singleNodeValue.focus();`,
    [xpath],
  );
  await suite.session.press("Enter");
}

const waitFor = (what: string, condition: string) => suite.session.waitFor(what, condition);
const navigate = async (label: string) =>
  (await suite.session.find(`//nav//button[starts-with(normalize-space(.), '${label}')]`, "xpath")).click();
const button = (name: string) => `//button[normalize-space(.)='${name}' or @aria-label='${name}']`;

async function openOrganization(tab: string) {
  await (await suite.session.find(".profile-card")).click();
  await (
    await suite.session.find(`//nav[@aria-label='Profilbereiche']${button("Organisationen")}`, "xpath")
  ).click();
  await (
    await suite.session.find(`//nav[@aria-label='Organisationsbereiche']${button(tab)}`, "xpath")
  ).click();
}

/** Sends the form from its submit button, from the keyboard, with a request that takes a while and fails. */
async function failingSubmit(submit: string, request: { method: string; path: string }, busyLabel: string) {
  suite.backend.slowNext(1000, request);
  if (request.path !== "/auth/login") suite.backend.serverErrorNext({ status: 503, ...request });
  const sent = () => suite.backend.requests({ method: "POST" }).length;
  const before = sent();
  await pressEnterOn(button(submit));
  await waitFor(
    `the busy state "${busyLabel}"`,
    `return document.body.textContent.includes(${JSON.stringify(busyLabel)});`,
  );
  await waitFor(
    "the request's end",
    `return !document.body.textContent.includes(${JSON.stringify(busyLabel)});`,
  );
  expect(await focusPlace()).toMatchObject({ on: "button", name: submit });
  await suite.session.press("Enter");
  await until(() => sent() === before + 2, "the second request, sent by Enter on the button");
}

describe("focus in the desktop window", () => {
  // A dialog a failed test left open would stand in the next test's way.
  beforeEach(async () => {
    await suite.session?.execute(
      `document.querySelector("[role=dialog] .modal-header button[aria-label='Schließen']")?.click();`,
    );
  });

  it("is back on the sign-in button after a sign-in with a wrong password", async () => {
    for (const [label, text] of [
      ["E-Mail-Adresse", OWNER.email],
      ["Passwort", "falsch"],
    ]) {
      const field = await suite.session.field(label);
      await field.clear();
      await field.type(text);
    }
    await failingSubmit("Willkommen zurück", { method: "POST", path: "/auth/login" }, "Bitte warten");
  });

  it("is on the main region after signing in", async () => {
    await waitFor("the sign-in form at rest", `return !document.body.textContent.includes("Bitte warten");`);
    await sendSignIn(suite.session, OWNER);
    await waitFor("the workspace", `return document.querySelector(".app-shell") !== null;`);
    expect(await suite.session.execute<string>(`return document.activeElement.className;`)).toBe("main-area");
  });

  it("goes to the same row's cancel button after approving a remote action", async () => {
    await navigate("Aktionen");
    const row = `//div[contains(@class, 'action-row')][.//small[starts-with(., 'Festgefahrenen Telemetrie-Worker')]]`;
    await pressEnterOn(`${row}${button("Freigeben")}`);
    await waitFor(
      "the approval",
      `return document.evaluate(${JSON.stringify(`${row}//b[contains(@class, 'status-queued')]`)}, document, null, XPathResult.BOOLEAN_TYPE, null).booleanValue;`,
    );
    expect(await focusPlace()).toEqual({
      on: "button",
      name: "Aktion abbrechen",
      row: "Dienst neu starten",
      within: "Aktionsverlauf",
    });
  });

  it("stays in the table after cancelling a remote action", async () => {
    const row = `//div[contains(@class, 'action-row')][.//small[starts-with(., 'Hängenden Exportprozess')]]`;
    await pressEnterOn(`${row}${button("Aktion abbrechen")}`);
    await waitFor(
      "the cancellation",
      `return document.evaluate(${JSON.stringify(`${row}//b[contains(@class, 'status-canceled')]`)}, document, null, XPathResult.BOOLEAN_TYPE, null).booleanValue;`,
    );
    const place = await focusPlace();
    expect(place.on).not.toBe("body");
    expect(place.within).toBe("Aktionsverlauf");
  });

  it("goes to the next member's first control after removing a member", async () => {
    await openOrganization("Mitglieder");
    const row = `//div[contains(@class, 'member-row')][.//small[.='lukas.brenner@marvento.test']]`;
    await pressEnterOn(`${row}${button("Mitglied entfernen")}`);
    await waitFor(
      "the removal",
      `return !document.body.textContent.includes("lukas.brenner@marvento.test");`,
    );
    const place = await focusPlace();
    expect(place.on).toMatch(/^(button|select)$/);
    expect(place.within).toBe("Mitglieder");
  });

  it("stays in the list after revoking an invitation", async () => {
    await (
      await suite.session.find(`//nav[@aria-label='Organisationsbereiche']${button("Einladungen")}`, "xpath")
    ).click();
    const row = `//div[contains(@class, 'member-row')][.//strong[.='jonas.falk@example.test']]`;
    await pressEnterOn(`${row}${button("Widerrufen")}`);
    await waitFor(
      "the revocation",
      `return document.evaluate(${JSON.stringify(`${row}//small[contains(., 'revoked')]`)}, document, null, XPathResult.BOOLEAN_TYPE, null).booleanValue;`,
    );
    const place = await focusPlace();
    expect(place.on).not.toBe("body");
    expect(place.within).toBe("Einladungen");
  });

  it("goes to the dialog's next control after revoking an activation code", async () => {
    await navigate("Geräte");
    await (await suite.session.find(".device-list-title .icon-button")).click();
    await waitFor("the pending code", `return document.querySelector("[role=dialog] .member-row") !== null;`);
    await pressEnterOn(`//*[@role='dialog']${button("Widerrufen")}`);
    await waitFor("the revocation", `return document.querySelector("[role=dialog] .member-row") === null;`);
    expect(await focusPlace()).toEqual({
      on: "button",
      name: "Abbrechen",
      row: "",
      within: "Neues Gerät verbinden",
    });
    await suite.session.press("Enter");
  });

  it("is back on the submit button after a failed report", async () => {
    await navigate("Berichte");
    await (
      await suite.session.find(`//div[@class='page-actions']${button("Bericht erstellen")}`, "xpath")
    ).click();
    await waitFor("the report dialog", `return document.querySelector("[role=dialog]") !== null;`);
    await failingSubmit("PDF erstellen", { method: "POST", path: "/organizations/*" }, "Wird verarbeitet");
  });

  it("is back on the submit button after a failed remote action", async () => {
    await navigate("Aktionen");
    await (await suite.session.button("Aktion anfordern")).click();
    await waitFor("the request dialog", `return document.querySelector(".action-modal textarea") !== null;`);
    await (await suite.session.find(".action-modal textarea")).type("Diagnose für das Ticket");
    await failingSubmit("Sicher ausführen", { method: "POST", path: "/organizations/*" }, "Wird angefordert");
  });

  it("is back on the submit button after a failed invitation", async () => {
    await openOrganization("Mitglieder");
    await (
      await suite.session.find(`//div[@class='page-actions']${button("Mitglied einladen")}`, "xpath")
    ).click();
    await waitFor(
      "the invite dialog",
      `return document.querySelector("[role=dialog] input[type=email]") !== null;`,
    );
    await (await suite.session.find("[role=dialog] input[type=email]")).type("neu@example.com");
    await failingSubmit(
      "Einladung senden",
      { method: "POST", path: "/organizations/*" },
      "Einladung wird versendet",
    );
  });
});
