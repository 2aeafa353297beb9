import { expect, it } from "vitest";
import { OWNER } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { fleetDevices, reportFleetSignIn, untilFleetSignInEnds } from "../support/fleetSignIn";
import { appStartPage, screenshot } from "../support/webdriver";

// The same large organisation as the browser suite's, signed in inside the real shell: every request
// of the workspace load goes through the shell's HTTP service. The time it took is printed beside the
// browser's, not checked.

const suite = desktopSuite("fleet", { backend: true, start: "start page" });

it(
  "signs in to an organisation of 5,000 devices and shows its devices page",
  // The sign-in's own wait fails once it makes no headway; this only ends a run that hangs elsewhere.
  { timeout: 3_600_000 },
  async () => {
    const fleet = suite.backend.addFleet(fleetDevices);
    // Automation sessions start with empty local storage: address and organisation are set from the
    // page, and the next load reads them.
    await suite.session.execute(
      `localStorage.setItem("tessaline.backend-url", arguments[0]);
     localStorage.setItem("tessaline.organization-id", arguments[1]);`,
      [suite.backend.url, fleet.id],
    );
    await suite.session.navigate(appStartPage);
    await suite.session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    await (await suite.session.field("E-Mail-Adresse")).type(OWNER.email);
    await (await suite.session.field("Passwort")).type(OWNER.password);

    // The page's own clock, from the click to the application shell, kept in the page so that no
    // WebDriver round trip adds to it; the test only polls for the result.
    await suite.session.execute(
      `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Willkommen zurück");
     const started = performance.now();
     window.fleetSignIn = null;
     button.click();
     const poll = () => {
       if (document.querySelector(".app-shell")) window.fleetSignIn = performance.now() - started;
       else if (document.querySelector(".login-card .form-error")) window.fleetSignIn = -1;
       else setTimeout(poll, 50);
     };
     poll();`,
    );
    let ms: number | null = null;
    await untilFleetSignInEnds(
      suite.backend,
      async () => (ms = await suite.session.execute<number | null>(`return window.fleetSignIn;`)) !== null,
    );
    expect(ms).toBeGreaterThan(0);
    await reportFleetSignIn("desktop shell", ms!);

    const organization = await suite.session.execute<string>(
      `return document.querySelector('select[aria-label="Organisation wechseln"]').selectedOptions[0].textContent;`,
    );
    expect(organization).toBe(fleet.name);
    await (
      await suite.session.find(`//nav//button[contains(normalize-space(.), 'Geräte')]`, "xpath")
    ).click();
    const list = await suite.session.waitFor<{ all: string; selected: string; drawn: number }>(
      "the device list",
      `const list = document.querySelector(".device-list");
     if (!list || !list.querySelector("button")) return null;
     return {
       all: document.querySelector(".device-filter button").textContent,
       selected: list.querySelector("button.selected strong").textContent,
       drawn: list.querySelectorAll("button").length,
     };`,
    );
    expect(list).toEqual({
      all: "Alle 5000",
      selected: "Flottenrechner 0001",
      drawn: expect.any(Number) as unknown,
    });
    expect(list.drawn).toBeLessThan(60);
    await screenshot(await artifactPath("desktop", "fleet-devices.png"));

    // WebKitGTK scrolls the list to its end and draws the last entries.
    await suite.session.execute(
      `const list = document.querySelector(".device-list"); list.scrollTop = list.scrollHeight;`,
    );
    const last = await suite.session.waitFor<string>(
      "the end of the list",
      `const names = [...document.querySelectorAll(".device-list button strong")].map((n) => n.textContent);
     return names.at(-1) === "Flottenrechner 5000" ? names.at(-1) : null;`,
    );
    expect(last).toBe("Flottenrechner 5000");
    await (
      await suite.session.find(
        `//div[@class="device-list"]/button[.//strong[text()="Flottenrechner 4990"]]`,
        "xpath",
      )
    ).click();
    const shown = await suite.session.waitFor<string>(
      "the chosen device",
      `const heading = document.querySelector(".device-header h1");
     const selected = document.querySelector(".device-list button.selected strong");
     return heading && selected && heading.textContent === selected.textContent ? heading.textContent : null;`,
    );
    expect(shown).toBe("Flottenrechner 4990");
    await screenshot(await artifactPath("desktop", "fleet-devices-selected.png"));
  },
);
