import { expect, it } from "vitest";
import { OWNER } from "../backend/server.mjs";
import { browserSuite } from "../support/browserSuite";
import { fleetDevices, reportFleetSignIn, untilFleetSignInEnds } from "../support/fleetSignIn";

// A large organisation in the browser deployment: the owner signs in to a fake-backend organisation
// of 5,000 generated devices (tens of thousands of requests, each device's telemetry among them) and
// works with the devices page. The time the sign-in took is printed, not checked.

const suite = browserSuite("fleet");

it(
  "signs in to an organisation of 5,000 devices and shows its devices page",
  // The sign-in's own wait fails once it makes no headway; this only ends a run that hangs elsewhere.
  { timeout: 3_600_000 },
  async () => {
    const fleet = suite.backend.addFleet(fleetDevices);
    const page = await suite.open(1440, suite.backend.url);
    // The generated organisation is the one chosen at the sign-in.
    await suite.context.addInitScript((organization) => {
      localStorage.setItem("tessaline.organization-id", organization);
    }, fleet.id);
    const failures: string[] = [];
    page.on("requestfailed", (request) => failures.push(`${request.url()}: ${request.failure()?.errorText}`));

    await page.goto(`${suite.web.url}/`);
    await page.getByLabel("E-Mail-Adresse").fill(OWNER.email);
    await page.getByLabel("Passwort", { exact: true }).fill(OWNER.password);
    const started = performance.now();
    await page.getByRole("button", { name: "Willkommen zurück" }).click();
    const ended = page.locator(".app-shell, .login-card .form-error");
    await untilFleetSignInEnds(suite.backend, async () => (await ended.count()) > 0);
    await reportFleetSignIn("Chromium", performance.now() - started);
    expect(await page.locator(".login-card .form-error").count()).toBe(0);
    expect(failures).toEqual([]);
    expect(
      await page.locator('select[aria-label="Organisation wechseln"] option:checked').textContent(),
    ).toBe(fleet.name);
    expect(await page.locator(".summary-card strong").first().textContent()).toBe("5000");

    await page.locator(".sidebar nav").getByRole("button", { name: "Geräte" }).click();
    const list = page.locator(".device-list");
    await list.locator("button").first().waitFor();
    expect(await page.locator(".device-filter button").first().textContent()).toBe("Alle 5000");
    expect(await list.locator("button.selected strong").textContent()).toBe("Flottenrechner 0001");
    // Only the entries in view and a margin are drawn, and the list scrolls through all of them.
    expect(await list.locator("button").count()).toBeLessThan(60);
    await suite.shot("fleet-devices");
    await list.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await expect.poll(() => list.locator("button strong").last().textContent()).toBe("Flottenrechner 5000");
    await list.locator("button", { hasText: "Flottenrechner 4990" }).click();
    await expect.poll(() => page.locator(".device-header h1").textContent()).toBe("Flottenrechner 4990");
    expect(await list.locator("button.selected strong").textContent()).toBe("Flottenrechner 4990");
    await suite.shot("fleet-devices-selected");

    // A search narrows the whole fleet at once: the hundred devices 1200 to 1299 remain.
    await page.getByRole("textbox", { name: "Geräte suchen" }).fill("flottenrechner 12");
    await list.evaluate((element) => (element.scrollTop = 0));
    await expect.poll(() => list.locator("button strong").first().textContent()).toBe("Flottenrechner 1200");
    await list.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await expect.poll(() => list.locator("button strong").last().textContent()).toBe("Flottenrechner 1299");
  },
);
