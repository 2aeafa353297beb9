import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath } from "../support/browser";
import { painted, screenshot, startShellInDemo, type Driver, type Session } from "../support/webdriver";

// The dashboard in the real shell's WebKitGTK window (demo mode): its links are reached with the
// pointer at the window sizes the shell allows.

let driver: Driver;
let session: Session;

beforeAll(async () => {
  ({ driver, session } = await startShellInDemo());
});

afterAll(async () => {
  await session?.close();
  await driver?.stop();
});

describe("the critical tile's link inside the desktop shell", () => {
  // 1440 is the window's first size, 1120 its smallest, where the tiles stand in two columns.
  it.each([1440, 1120])("opens the alerts page on a pointer click in a window %i px wide", async (width) => {
    await session.setWindowRect({ width, height: 900 });
    await (await session.find(`//nav//button[normalize-space(.)='Übersicht']`, "xpath")).click();
    await session.waitFor("the dashboard", `return document.querySelector(".summary-grid") !== null;`);
    await painted(session);
    await screenshot(await artifactPath("desktop", `overview-${width}.png`));

    // What the pointer meets at the middle of the link is the link itself.
    const hit = await session.execute<string>(
      `const link = document.querySelector(".summary-card .card-link");
       const box = link.getBoundingClientRect();
       const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
       return found?.closest("button")?.className ?? "nothing";`,
    );
    expect(hit).toBe("card-link");

    // WebDriver's element click is a pointer click at the element's middle.
    await (await session.find(".summary-card .card-link")).click();
    const title = await session.waitFor<string>(
      "the alerts page",
      `return document.querySelector(".event-table") && document.querySelector(".main-area h1").textContent;`,
    );
    expect(title).toBe("Ereignisse und Warnungen");
  });
});
