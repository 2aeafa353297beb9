import { describe, expect, it } from "vitest";
import { desktopSuite } from "../support/desktopSuite";

// The dashboard in the real shell's WebKitGTK window (demo mode): its links are reached with the
// pointer at the window sizes the shell allows.

const suite = desktopSuite("overview", { start: "demo" });

describe("the critical tile's link inside the desktop shell", () => {
  // 1440 is the window's first size, 1120 its smallest, where the tiles stand in two columns.
  it.each([1440, 1120])("opens the alerts page on a pointer click in a window %i px wide", async (width) => {
    await suite.session.setWindowRect({ width, height: 900 });
    await (await suite.session.find(`//nav//button[normalize-space(.)='Übersicht']`, "xpath")).click();
    await suite.session.waitFor("the dashboard", `return document.querySelector(".summary-grid") !== null;`);
    await suite.shot(`overview-${width}`);

    // What the pointer meets at the middle of the link is the link itself.
    const hit = await suite.session.execute<string>(
      `const link = document.querySelector(".summary-card .card-link");
       const box = link.getBoundingClientRect();
       const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
       return found?.closest("button")?.className ?? "nothing";`,
    );
    expect(hit).toBe("card-link");

    // WebDriver's element click is a pointer click at the element's middle.
    await (await suite.session.find(".summary-card .card-link")).click();
    const title = await suite.session.waitFor<string>(
      "the alerts page",
      `return document.querySelector(".event-table") && document.querySelector(".main-area h1").textContent;`,
    );
    expect(title).toBe("Ereignisse und Warnungen");
  });
});
