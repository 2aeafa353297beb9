import { describe, expect, it } from "vitest";
import { OWNER } from "../backend/server.mjs";
import { desktopSuite } from "../support/desktopSuite";
import { signInToShell } from "../support/webdriver";

// The remote actions page and its request dialog in the real shell's WebKitGTK window (the demo, then
// signed in to the fake backend): the field rules are the webview's own validation, so they are
// checked in this webview too.

const suite = desktopSuite("actions", { backend: true, start: "demo" });

/** Whether the request dialog shows, as a script's expression (closed, it is hidden in the page). */
const dialogShows = `document.querySelector(".action-modal")?.checkVisibility() === true`;

const option = (label: string) => suite.session.find(`//option[normalize-space(.)='${label}']`, "xpath");

/** Validity of the dialog's text fields as the webview judges them, by their label. */
const validity = () =>
  suite.session.execute<Record<string, boolean>>(
    `const result = {};
     for (const label of document.querySelectorAll(".action-modal label")) {
       const field = label.querySelector("input:not([type=checkbox]), textarea");
       if (field) result[label.firstChild.textContent.trim()] = field.checkValidity();
     }
     return result;`,
  );

describe("remote actions inside the desktop shell", () => {
  it("shows the history and refuses what the field rules refuse, then sends a valid request", async () => {
    await (await suite.session.find(`//nav//button[normalize-space(.)='Aktionen']`, "xpath")).click();
    const rows = await suite.session.waitFor<number>(
      "the action history",
      `return document.querySelectorAll(".action-row:not(.action-head)").length;`,
    );
    expect(
      await suite.session.execute<string>(
        `return document.querySelector(".sidebar nav button.active").textContent;`,
      ),
    ).toBe("Aktionen");
    await suite.shot("actions-page");

    await (await suite.session.button("Aktion anfordern")).click();
    await suite.session.waitFor("the request dialog", `return ${dialogShows};`);
    await (await option("Dienst neu starten")).click();
    await suite.session.waitFor(
      "the service field",
      `return document.querySelector(".action-modal input[type=text]");`,
    );
    const service = await suite.session.field("Dienstname");
    const reason = await suite.session.find(".action-modal textarea");

    await service.type("-nginx");
    await reason.type("       ");
    expect(await validity()).toEqual({ Dienstname: false, Begründung: false });
    for (const refused of ["nginx service", "etc/passwd", "dienstä"]) {
      await service.clear();
      await service.type(refused);
      expect((await validity()).Dienstname).toBe(false);
    }
    await service.clear();
    await service.type("nginx.service");
    await reason.clear();
    await reason.type("  Dienst hängt  ");
    expect(await validity()).toEqual({ Dienstname: true, Begründung: true });

    await (await suite.session.find(".confirmation-check input")).click();
    await suite.shot("actions-dialog");
    await (await suite.session.button("Zur Freigabe senden")).click();
    const first = await suite.session.waitFor<{ reason: string; status: string; approve: boolean }>(
      "the new request",
      `if (${dialogShows}) return null;
       const row = document.querySelector(".action-row:not(.action-head)");
       if (document.querySelectorAll(".action-row:not(.action-head)").length !== arguments[0] + 1) return null;
       return {
         reason: row.querySelector(".action-name small").textContent,
         status: row.querySelector(".action-status").textContent,
         approve: row.querySelector(".approve-action").disabled,
       };`,
      [rows],
    );
    expect(first).toEqual({ reason: "Dienst hängt", status: "Freigabe ausstehend", approve: true });
  });

  it("refuses a kept four-character reason after reopening, with the webview's own hint", async () => {
    await suite.bring(suite.session, "sign-in form");
    await signInToShell(suite.session, OWNER);
    await (await suite.session.find(`//nav//button[normalize-space(.)='Aktionen']`, "xpath")).click();
    await suite.session.waitFor("the action history", `return document.querySelector(".action-table");`);
    await (await suite.session.button("Aktion anfordern")).click();
    await suite.session.waitFor("the request dialog", `return ${dialogShows};`);
    await (await suite.session.find(".action-modal textarea")).type("abcd");
    await (await suite.session.button("Abbrechen")).click();
    await suite.session.waitFor("the dialog to close", `return !(${dialogShows});`);

    await (await suite.session.button("Aktion anfordern")).click();
    await suite.session.waitFor("the request dialog again", `return ${dialogShows};`);
    const reason = await suite.session.find(".action-modal textarea");
    expect(await reason.value()).toBe("abcd");
    await (await suite.session.button("Sicher ausführen")).click();
    const validity = await suite.session.execute<Record<string, unknown>>(
      `const field = document.querySelector(".action-modal textarea");
       return { tooShort: field.validity.tooShort, customError: field.validity.customError,
                message: field.validationMessage, focused: document.activeElement === field };`,
    );
    // The webview's own hint (it focuses the field it names), none of the client's.
    expect(validity).toMatchObject({ tooShort: true, customError: false, focused: true });
    expect(validity.message).not.toBe("");
    expect(await suite.session.execute<boolean>(`return ${dialogShows};`)).toBe(true);

    // One more letter, and the request goes out: the only one the backend is sent.
    await reason.type("e");
    await (await suite.session.button("Sicher ausführen")).click();
    await suite.session.waitFor("the dialog to close", `return !(${dialogShows});`);
    const sent = suite.backend
      .requests({ method: "POST" })
      .filter((entry) => entry.path.endsWith("/remote-actions"));
    expect(sent.map((entry) => (entry.json as { reason: string }).reason)).toEqual(["abcde"]);
  });
});
