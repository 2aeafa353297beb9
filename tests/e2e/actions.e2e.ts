import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { MFA_USER, OWNER } from "../backend/server.mjs";
import { call, signIn as apiSignIn } from "../backend/test-helpers.mjs";
import type { RemoteAction } from "../../web/api/records";
import { browserSuite } from "../support/browserSuite";

// The remote actions page and its request dialog in the production build: a critical request in the
// demo, and the four-eyes walk against the fake backend with two members in two browser sessions.

const suite = browserSuite("actions");

const widths = [1440, 460] as const;

const shot = (target: Page, name: string) => suite.shot(name, { page: target });

async function openActions(target: Page) {
  await target.locator(".sidebar nav").getByRole("button", { name: "Aktionen" }).click();
  await target.locator(".remote-actions-page .action-table").waitFor();
}

const rowWith = (target: Page, reason: string) =>
  target.locator(".action-row:not(.action-head)", { hasText: reason });

const filterButton = (target: Page, label: string) =>
  target.locator(".action-history .segmented").getByRole("button", { name: label, exact: true });

/** Fills and sends the request dialog; returns once the dialog has closed. */
async function request(
  target: Page,
  fields: { action: string; device?: string; serviceName?: string; pid?: string; reason: string },
  screenshot?: string,
) {
  await target.getByRole("button", { name: "Aktion anfordern" }).click();
  const dialog = target.getByRole("dialog", { name: "Aktion anfordern" });
  await dialog.waitFor();
  await dialog.getByRole("combobox", { name: "Aktion" }).selectOption({ label: fields.action });
  if (fields.device)
    await dialog.getByRole("combobox", { name: "Gerät" }).selectOption({ label: fields.device });
  if (fields.serviceName !== undefined) await dialog.getByLabel("Dienstname").fill(fields.serviceName);
  if (fields.pid !== undefined) await dialog.getByLabel("Prozess-ID").fill(fields.pid);
  await dialog.getByLabel("Begründung", { exact: true }).fill(fields.reason);
  const send = dialog.getByRole("button", { name: "Zur Freigabe senden" });
  expect(await send.isDisabled()).toBe(true);
  await dialog.getByRole("checkbox").check();
  expect(await send.isEnabled()).toBe(true);
  if (screenshot) {
    // The button's enabled look fades in: the picture is taken once it has.
    await send.evaluate((button) => Promise.all(button.getAnimations().map((fade) => fade.finished)));
    await shot(target, screenshot);
  }
  await send.click();
  await dialog.waitFor({ state: "detached" });
}

/** Colours and widths a user would notice: tile colours by position, the table's minimum width. */
async function layoutFacts(target: Page) {
  return target.evaluate(() => {
    const tiles = Array.from(document.querySelectorAll(".action-stats article > span"));
    const table = document.querySelector<HTMLElement>(".action-table")!;
    const row = document.querySelector<HTMLElement>(".action-row")!;
    return {
      tiles: tiles.map((tile) => getComputedStyle(tile).backgroundColor),
      rowWidth: row.getBoundingClientRect().width,
      tableScrolls: table.scrollWidth > table.clientWidth,
      pageScrollsSideways: document.documentElement.scrollWidth > window.innerWidth,
    };
  });
}

// --orange-soft, --blue-soft, --green-soft, --purple-soft
const tileColours = ["rgb(59, 41, 24)", "rgb(23, 43, 67)", "rgb(18, 53, 44)", "rgb(42, 35, 69)"];

describe("demo", () => {
  it.each(widths)(
    "requests a critical action, sees it under Freigaben and cancels it at %i px",
    async (width) => {
      const demo = await suite.open(width);
      await demo.goto(`${suite.web.url}/?demo=1`);
      await demo.locator(".app-shell").waitFor();
      await openActions(demo);
      await shot(demo, `actions-demo-${width}`);
      const facts = await layoutFacts(demo);
      expect(facts.tiles).toEqual(tileColours);
      expect(facts.rowWidth).toBeGreaterThanOrEqual(900);
      expect(facts.tableScrolls).toBe(width < 1000);
      expect(facts.pageScrollsSideways).toBe(false);

      const reason = `Hängenden Export beenden (${width})`;
      await request(
        demo,
        { action: "Prozess beenden", device: "Workstation Berlin 01 · ber-ws-01", pid: "4711", reason },
        `actions-demo-${width}-dialog`,
      );
      expect(await demo.locator(".toast").textContent()).toContain(
        "Aktion wartet auf die Freigabe einer zweiten Person.",
      );

      await filterButton(demo, "Freigaben").click();
      const row = rowWith(demo, reason);
      expect(await row.locator(".risk-badge").textContent()).toBe("Kritisch");
      expect(await row.locator(".action-status").textContent()).toBe("Freigabe ausstehend");
      expect(await row.locator(".action-device").textContent()).toBe("Workstation Berlin 01");
      const approve = row.getByRole("button", { name: "Freigeben" });
      expect(await approve.isDisabled()).toBe(true);
      expect(await approve.getAttribute("title")).toBe("Eine zweite Person muss freigeben");
      await shot(demo, `actions-demo-${width}-pending`);

      await row.getByRole("button", { name: "Aktion abbrechen" }).click();
      await expect.poll(() => rowWith(demo, reason).count()).toBe(0);
      expect(await demo.locator(".toast").textContent()).toContain("Aktion wurde abgebrochen.");
      await filterButton(demo, "Abgeschlossen").click();
      expect(await rowWith(demo, reason).locator(".action-status").textContent()).toBe("Abgebrochen");
      expect(await rowWith(demo, reason).locator("button").count()).toBe(0);
      expect(suite.backend.requests()).toHaveLength(0);
    },
  );

  it("refuses a blank reason and a service name with a leading dash in the form", async () => {
    const demo = await suite.open(1440);
    await demo.goto(`${suite.web.url}/?demo=1`);
    await openActions(demo);
    await demo.getByRole("button", { name: "Aktion anfordern" }).click();
    const dialog = demo.getByRole("dialog", { name: "Aktion anfordern" });
    await dialog.getByRole("combobox", { name: "Aktion" }).selectOption({ label: "Dienst neu starten" });
    await dialog.getByLabel("Dienstname").fill("-nginx");
    await dialog.getByLabel("Begründung", { exact: true }).fill("       ");
    await dialog.getByRole("checkbox").check();
    const rowsBefore = await demo.locator(".action-row:not(.action-head)").count();
    await dialog.getByRole("button", { name: "Zur Freigabe senden" }).click();
    const validity = await dialog.evaluate((element) =>
      Array.from(element.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input, textarea"))
        .filter((field) => !field.checkValidity())
        .map((field) => [field.tagName, field.validationMessage !== ""]),
    );
    expect(validity).toEqual([
      ["INPUT", true],
      ["TEXTAREA", true],
    ]);
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByLabel("Dienstname").fill("nginx.service");
    await dialog.getByLabel("Begründung", { exact: true }).fill("  Dienst hängt  ");
    await dialog.getByRole("button", { name: "Zur Freigabe senden" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await demo.locator(".action-row:not(.action-head)").count()).toBe(rowsBefore + 1);
    expect(await demo.locator(".action-row:not(.action-head) .action-name small").first().textContent()).toBe(
      "Dienst hängt",
    );
  });
});

describe("the reason field in Chromium", () => {
  const england = "\u{1f3f4}\u{e0067}\u{e0062}\u{e0065}\u{e006e}\u{e0067}\u{e007f}";
  const ownMessage = "Die Begründung braucht mindestens ein sichtbares Zeichen.";

  async function openDialog() {
    const demo = await suite.open(1440);
    await demo.goto(`${suite.web.url}/?demo=1`);
    await openActions(demo);
    await demo.getByRole("button", { name: "Aktion anfordern" }).click();
    const dialog = demo.getByRole("dialog", { name: "Aktion anfordern" });
    // Found by its caption only while empty: a filled field's name holds its text as well.
    const reason = dialog.locator("label", { hasText: "Begründung" }).locator("textarea");
    await reason.click();
    return { demo, dialog, reason };
  }

  // Length as typed, with the browser's own hints; the client's own message only where nothing
  // visible is left.
  it.each([
    ["  ab ", "sent", "ab"],
    [`Wartung ${england}`, "sent", `Wartung ${england}`],
    ["abcd", "tooShort", ""],
    ["     ", "own", ""],
    ["\u200b".repeat(5), "own", ""],
  ])("takes %j as %s %j", async (typed, outcome, sent) => {
    const { demo, dialog, reason } = await openDialog();
    await demo.keyboard.insertText(typed);
    expect(await reason.inputValue()).toBe(typed);
    await dialog.getByRole("button", { name: "Sicher ausführen" }).click();
    if (outcome === "sent") {
      await dialog.waitFor({ state: "detached" });
      expect(
        await demo.locator(".action-row:not(.action-head) .action-name small").first().textContent(),
      ).toBe(sent);
      return;
    }
    const validity = await reason.evaluate((field: HTMLTextAreaElement) => ({
      tooShort: field.validity.tooShort,
      customError: field.validity.customError,
      message: field.validationMessage,
    }));
    expect(await dialog.isVisible()).toBe(true);
    if (outcome === "tooShort") {
      // The browser's own hint, not one of the client's.
      expect(validity).toMatchObject({ tooShort: true, customError: false });
      expect(validity.message).not.toBe("");
      expect(validity.message).not.toBe(ownMessage);
    } else {
      expect(validity).toMatchObject({ customError: true, message: ownMessage });
    }
  });

  // The dialog keeps its inputs while it is closed; a kept reason is judged as it was when typed.
  it("refuses a kept four-character reason after reopening, with Chromium's own hint", async () => {
    const page = await suite.open(1440, suite.backend.url);
    await suite.signIn(OWNER, page);
    await openActions(page);
    const opener = page.getByRole("button", { name: "Aktion anfordern" });
    const dialog = page.getByRole("dialog", { name: "Aktion anfordern" });
    const reason = dialog.locator("label", { hasText: "Begründung" }).locator("textarea");
    await opener.click();
    await reason.click();
    await page.keyboard.insertText("abcd");
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "hidden" });

    await opener.click();
    expect(await reason.inputValue()).toBe("abcd");
    await dialog.getByRole("button", { name: "Sicher ausführen" }).click();
    const validity = await reason.evaluate((field: HTMLTextAreaElement) => ({
      tooShort: field.validity.tooShort,
      customError: field.validity.customError,
      message: field.validationMessage,
      invalid: field.matches(":invalid"),
      focused: document.activeElement === field,
    }));
    // Chromium's own hint, which focuses the field it names; none of the client's.
    expect(validity).toMatchObject({ tooShort: true, customError: false, invalid: true, focused: true });
    expect(validity.message).not.toBe("");
    expect(validity.message).not.toBe(ownMessage);
    expect(await dialog.isVisible()).toBe(true);

    // One more letter, and the request goes out: the only one the backend is sent.
    await reason.press("End");
    await page.keyboard.insertText("e");
    await dialog.getByRole("button", { name: "Sicher ausführen" }).click();
    await dialog.waitFor({ state: "hidden" });
    const sent = suite.backend
      .requests({ method: "POST" })
      .filter((entry) => entry.path.endsWith("/remote-actions"));
    expect(sent.map((entry) => (entry.json as { reason: string }).reason)).toEqual(["abcde"]);
  });

  it("holds 500 of 501 characters typed", async () => {
    const { demo, reason } = await openDialog();
    // 499 at once, then two key presses: the first reaches the limit, the second is held back.
    await reason.fill("x".repeat(499));
    await demo.keyboard.type("yz");
    expect(await reason.inputValue()).toBe(`${"x".repeat(499)}y`);
    expect(await reason.evaluate((field: HTMLTextAreaElement) => field.validity.valid)).toBe(true);
  });
});

describe("fake backend", () => {
  it.each(widths)("a second member approves what the first requested, at %i px", async (width) => {
    const requester = await suite.open(width, suite.backend.url);
    await suite.signIn(OWNER, requester);
    await openActions(requester);
    // The operator's seeded request may be approved by the owner; the owner's own may not.
    const seeded = rowWith(requester, "Festgefahrenen Telemetrie-Worker");
    expect(await seeded.getByRole("button", { name: "Freigeben" }).isEnabled()).toBe(true);
    await shot(requester, `actions-backend-${width}`);

    const reason = `Druckwarteschlange hängt (${width})`;
    await request(
      requester,
      {
        action: "Dienst neu starten",
        device: "Workstation Berlin 01 · ber-ws-01",
        serviceName: "Spooler",
        reason,
      },
      `actions-backend-${width}-dialog`,
    );
    const own = rowWith(requester, reason);
    expect(await own.locator(".action-status").textContent()).toBe("Freigabe ausstehend");
    const ownApprove = own.getByRole("button", { name: "Freigeben" });
    expect(await ownApprove.isDisabled()).toBe(true);
    expect(await ownApprove.getAttribute("title")).toBe("Eine zweite Person muss freigeben");

    // The request names the device in its path; the body carries the rest.
    const [sent] = suite.backend
      .requests({ method: "POST" })
      .filter((entry) => entry.path.endsWith("/remote-actions"));
    const device = suite.backend.db.devices.find((entry) => entry.hostname === "ber-ws-01")!;
    expect(sent.path).toMatch(new RegExp(`/devices/${device.id}/remote-actions$`));
    expect(sent.json).toStrictEqual({
      action_type: "service.restart",
      parameters: { service_name: "Spooler" },
      reason,
      confirmation: "CONFIRM",
    });

    // The backend holds the requester to the rule as well, whatever a client offers.
    const created = suite.backend.db.remoteActions.find((entry) => entry.reason === reason) as RemoteAction;
    const owner = await apiSignIn(suite.backend, OWNER);
    const refused = await call(
      suite.backend,
      "POST",
      `/organizations/${owner.org.id}/remote-actions/${created.id}/approve`,
      { token: owner.token, body: { note: "selbst" } },
    );
    const refusal = refused.json as { error: { code: string } };
    expect([refused.status, refusal.error.code]).toEqual([403, "four_eyes_required"]);

    const approver = await suite.open(width, suite.backend.url);
    await suite.signIn(MFA_USER, approver);
    await openActions(approver);
    await filterButton(approver, "Freigaben").click();
    const pending = rowWith(approver, reason);
    const approve = pending.getByRole("button", { name: "Freigeben" });
    expect(await approve.isEnabled()).toBe(true);
    expect(await approve.getAttribute("title")).toBe("Prüfen und freigeben");
    await approve.click();
    await expect.poll(() => rowWith(approver, reason).count()).toBe(0);
    expect(await approver.locator(".toast").textContent()).toContain("Aktion wurde geprüft und freigegeben.");
    await filterButton(approver, "Aktiv").click();
    const active = rowWith(approver, reason);
    expect(await active.locator(".action-status").textContent()).toBe("Eingeplant");
    expect(await active.getByRole("button").allTextContents()).toEqual([""]);
    await shot(approver, `actions-backend-${width}-approved`);
    expect(created.status).toBe("queued");
    expect(created.approved_by_user_id).not.toBe(created.requested_by_user_id);
  });
});
