import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { browserSuite } from "../support/browserSuite";

// The inventory tabs, the agent modules and device enrolment in the production build: against the
// fake backend (whose records must change) and in the demo, with screenshots of every tab and of the
// dialog at the widths of the desktop window and of a phone.

type Row = Record<string, unknown>;

const suite = browserSuite("inventory");
let page: Page;

const widths = [1440, 1120, 460] as const;
const builtInEndpoint = process.env.TESSALINE_DEFAULT_BACKEND_URL ?? "https://api.tessaline.de";
const downloadPage = "https://tessaline.de/download";

async function open(width: number, backendUrl?: string) {
  page = await suite.open(width, backendUrl);
  // The download page is the product's web site; the machine has no network, so it is answered here.
  await suite.context.route(`${downloadPage}*`, (route) =>
    route.fulfill({ status: 200, contentType: "text/html", body: "<title>Tessaline Downloads</title>" }),
  );
}

/** What the window shows (fixed and sticky parts as a user sees them). */
const shot = (name: string) => suite.shot(`inventory-${name}`);

/** The device's header at the top of the view, with the tab strip and the start of the tab below it. */
async function tabShot(name: string) {
  await page.locator(".device-header").evaluate((header) => header.scrollIntoView({ block: "start" }));
  await shot(name);
}

async function openDevices() {
  await page.locator(".sidebar nav").getByRole("button", { name: "Geräte" }).click();
  await page.locator(".device-detail-pane").waitFor();
}

async function selectDevice(name: string) {
  await page.locator(".device-list button", { hasText: name }).click();
  await expect.poll(() => page.locator(".device-header h1").textContent()).toBe(name);
}

async function openTab(label: string) {
  const tabs = page.getByRole("navigation", { name: "Gerätedetails" });
  await tabs.getByRole("button", { name: label, exact: true }).click();
  await expect.poll(() => tabs.locator("button.active").textContent()).toBe(label);
}

/** What one snapshot table shows: sub-title, head and the cell texts of every row. */
async function table(title: string) {
  const panel = page.locator(".snapshot-panel", {
    has: page.getByRole("heading", { level: 2, name: title, exact: true }),
  });
  await panel.waitFor();
  return {
    subtitle: await panel.locator(".panel-header p").textContent(),
    head: await panel.locator(".generic-head span").allTextContents(),
    rows: await panel
      .locator(".generic-row:not(.generic-head)")
      .evaluateAll((rows) => rows.map((row) => Array.from(row.children).map((cell) => cell.textContent))),
    empty: await panel.locator(".empty-state").count(),
  };
}

const toggle = (name: string) => page.locator(".module-row", { hasText: name }).locator("button.toggle");
const dialog = () => page.getByRole("dialog", { name: "Neues Gerät verbinden" });
const pendingNames = () => dialog().locator(".member-row strong").allTextContents();
const toast = () => page.locator(".toast");

/** The dialog from the list's plus button, the form with an empty name. */
async function openEnrolment() {
  await page.getByTitle("Registrierungscode erstellen").click();
  await dialog().waitFor();
  expect(await dialog().getByLabel("Gerätename").inputValue()).toBe("");
}

/** Creates a code for `name` on `platform`; gives the code and the command line shown. */
async function createCode(name: string, platform: string) {
  await dialog().getByLabel("Plattform").selectOption(platform);
  await dialog().getByLabel("Gerätename").fill(name);
  await dialog().getByRole("button", { name: "Code erstellen" }).click();
  await dialog().getByRole("heading", { name: "Aktivierungscode bereit" }).waitFor();
  return {
    code: (await dialog().locator(".registration-result code").textContent()) ?? "",
    command: await dialog().getByLabel("Installationsbefehl").inputValue(),
  };
}

/** The download link leaves the page in place and opens the product's download page in a new tab. */
async function followDownloadLink() {
  const before = page.url();
  const [tab] = await Promise.all([
    page.waitForEvent("popup"),
    dialog().getByRole("link", { name: "Tessaline Downloads" }).click(),
  ]);
  await tab.waitForLoadState();
  expect(tab.url()).toBe(downloadPage);
  await tab.close();
  expect(page.url()).toBe(before);
  expect(await dialog().isVisible()).toBe(true);
}

/** Colour of the first cell with the given state class, to see the stylesheet's state colours apply. */
const stateColour = (state: string) =>
  page
    .locator(`.state-cell.state-${state}`)
    .first()
    .evaluate((cell) => getComputedStyle(cell).color);

describe("fake backend", () => {
  it.each(widths)("shows the inventories, switches a module and enrols a device at %i px", async (width) => {
    await open(width, suite.backend.url);
    await suite.signIn();
    await openDevices();
    const hypervisor = suite.backend.db.devices.find((d: Row) => d.name === "Hypervisor München") as Row;
    await selectDevice("Hypervisor München");

    await openTab("Container & VMs");
    const containers = await table("Container");
    expect(containers.subtitle).toMatch(/^2 Einträge · (Gerade eben|Vor \d+ (Sek|Min)\.)$/);
    expect(containers.head).toEqual(["Name", "IMAGE", "Status", "CPU", "MEMORY", "PORTS"]);
    expect(containers.rows[0]).toEqual([
      "tessaline-api",
      "tessaline/api:0.5.0",
      "running",
      "2.1 %",
      "284 MB",
      "8000 → 8000",
    ]);
    expect(await stateColour("running")).toBe("rgb(85, 210, 164)");
    // The virtual-machine module is off in the seed: the backend serves no such inventory.
    const machines = await table("Virtuelle Maschinen");
    expect([machines.subtitle, machines.empty, machines.rows]).toEqual([
      "0 Einträge · Noch nie verbunden",
      1,
      [],
    ]);
    await tabShot(`backend-${width}-workloads`);

    await openTab("Prozesse");
    const processes = await table("Laufende Prozesse");
    expect(processes.head).toEqual(["Name", "PID", "USER", "CPU", "MEMORY", "STATE"]);
    expect(processes.rows.map((row) => row[0])).toEqual([
      "qemu-system-x86_64",
      "tessaline-agent",
      "containerd",
    ]);
    await tabShot(`backend-${width}-processes`);

    await openTab("Dienste");
    const services = await table("Dienste");
    expect(services.head).toEqual(["Name", "Beschreibung", "Status", "START"]);
    expect(services.rows).toHaveLength(3);
    expect(await page.locator(".state-cell.state-stopped").textContent()).toBe("stopped");
    await tabShot(`backend-${width}-services`);

    await openTab("Module");
    expect(await page.locator(".module-group h3").allTextContents()).toEqual([
      "System",
      "Speicher",
      "Netzwerk",
      "Hardware",
      "Virtualisierung",
    ]);
    const storedModule = (key: string) =>
      (suite.backend.db.modules.get(hypervisor.id as string) as Row[]).find((m) => m.key === key) as Row;
    const patches = () =>
      suite.backend.requests({ method: "PATCH" }).filter((request) => request.path.includes("/modules/"));

    await toggle("Virtuelle Maschinen").click();
    await expect.poll(() => toggle("Virtuelle Maschinen").getAttribute("aria-pressed")).toBe("true");
    expect(await toggle("Virtuelle Maschinen").getAttribute("aria-label")).toBe(
      "Virtuelle Maschinen deaktivieren",
    );
    expect(storedModule("virtualization.virtual_machines").is_enabled).toBe(true);
    expect(await toast().textContent()).toContain("Virtuelle Maschinen wurde aktiviert.");

    // A module with settings gets them back unchanged.
    await toggle("Prozesse").click();
    await expect.poll(() => toggle("Prozesse").getAttribute("aria-pressed")).toBe("false");
    expect(storedModule("system.processes")).toMatchObject({ is_enabled: false, settings: { top_n: 25 } });
    expect(patches().map((request) => [request.path.split("/").at(-1), request.json])).toEqual([
      ["virtualization.virtual_machines", { is_enabled: true, settings: {} }],
      ["system.processes", { is_enabled: false, settings: { top_n: 25 } }],
    ]);
    await tabShot(`backend-${width}-modules`);

    await openEnrolment();
    expect(await pendingNames()).toEqual(["Laptop Vertrieb 02"]);
    // One character is too short for the browser's own form check: nothing is sent.
    await dialog().getByLabel("Gerätename").fill("a");
    await dialog().getByRole("button", { name: "Code erstellen" }).click();
    expect(
      await dialog()
        .getByLabel("Gerätename")
        .evaluate((input: HTMLInputElement) => input.validity.tooShort),
    ).toBe(true);
    const creations = () =>
      suite.backend
        .requests({ method: "POST" })
        .filter((request) => request.path.endsWith("/agent-registration-codes"));
    expect(creations()).toEqual([]);
    await dialog().getByLabel("Gerätename").fill("");
    await shot(`backend-${width}-dialog-form`);
    await followDownloadLink();

    const { code, command } = await createCode("Kasse 7", "windows");
    expect(code).toMatch(/^TSL-[A-Z2-9]{4}(-[A-Z2-9]{4}){3}$/);
    // The browser talks to the fake backend; the agent still enrols at the built-in endpoint.
    expect(command).toBe(`tessaline-agent.exe enroll --server ${builtInEndpoint} --code ${code}`);
    const stored = suite.backend.db.registrationCodes[0] as Row;
    expect(stored).toMatchObject({ code, desired_device_name: "Kasse 7", status: "pending" });
    expect(creations().map((request) => request.json)).toEqual([{ device_name: "Kasse 7" }]);
    expect(await pendingNames()).toEqual([]);
    await shot(`backend-${width}-dialog-result`);

    await dialog().getByRole("button", { name: "Fertig" }).click();
    await openEnrolment();
    expect(await dialog().getByLabel("Plattform").inputValue()).toBe("windows");
    expect(await pendingNames()).toEqual(["Kasse 7", "Laptop Vertrieb 02"]);
    expect(await dialog().locator(".member-row small").first().textContent()).toMatch(
      new RegExp(`^${code.slice(0, 8)}… · läuft ab \\d{1,2}\\.\\d{1,2}\\.\\d{4}, \\d{2}:\\d{2}:\\d{2}$`),
    );
    await shot(`backend-${width}-dialog-pending`);

    await dialog()
      .locator(".member-row", { hasText: "Kasse 7" })
      .getByRole("button", { name: "Widerrufen" })
      .click();
    await expect.poll(pendingNames).toEqual(["Laptop Vertrieb 02"]);
    expect(await toast().textContent()).toContain("Aktivierungscode wurde widerrufen.");
    expect(stored.status).toBe("revoked");
    expect(suite.backend.requests({ method: "DELETE" }).map((request) => request.path)).toEqual([
      expect.stringMatching(new RegExp(`/agent-registration-codes/${stored.id as string}$`)),
    ]);
    await dialog().getByRole("button", { name: "Schließen" }).click();
    expect(await dialog().count()).toBe(0);
  });

  it("opens every inventory tab of every seeded device", async () => {
    await open(1440, suite.backend.url);
    await suite.signIn();
    await openDevices();
    const organizationId: unknown = suite.backend.db.devices.find(
      (d: Row) => d.name === "Hypervisor München",
    )?.organization_id;
    const devices = (suite.backend.db.devices as Row[]).filter((d) => d.organization_id === organizationId);
    expect(devices.length).toBeGreaterThan(5);

    for (const device of devices) {
      const snapshots = suite.backend.db.snapshots.get(device.id as string) as Row[];
      const modules = suite.backend.db.modules.get(device.id as string) as Row[];
      const served = (module: string) => modules.find((m) => m.key === module)?.is_enabled === true;
      const itemsOf = (category: string, module: string) => {
        const found = snapshots.find((s) => s.category === category);
        return found && served(module) ? ((found.data as Row).items as unknown[]) : undefined;
      };
      await selectDevice(device.name as string);
      for (const [tab, title, category, module] of [
        ["Prozesse", "Laufende Prozesse", "process", "system.processes"],
        ["Dienste", "Dienste", "service", "system.services"],
        ["Container & VMs", "Container", "container", "virtualization.containers"],
        ["Container & VMs", "Virtuelle Maschinen", "virtual_machine", "virtualization.virtual_machines"],
      ]) {
        await openTab(tab);
        const shown = await table(title);
        const items = itemsOf(category, module);
        expect(shown.rows).toHaveLength(items?.length ?? 0);
        if (items === undefined) expect(shown.subtitle).toBe("0 Einträge · Noch nie verbunden");
        else expect(shown.subtitle).toMatch(new RegExp(`^${items.length} Einträge · \\S`));
        expect(shown.empty).toBe(items?.length ? 0 : 1);
      }
      await openTab("Module");
      expect(await page.locator(".module-row").count()).toBe(modules.length);
    }
    await selectDevice("Ersatzrechner Lager");
    await openTab("Prozesse");
    await tabShot("backend-1440-processes-never-connected");
  });
});

describe("demo", () => {
  it.each(widths)("switches a module and enrols a device without a server at %i px", async (width) => {
    await open(width);
    const requests: string[] = [];
    suite.context.on("request", (request) => {
      if (!request.url().startsWith(suite.web.url)) requests.push(request.url());
    });
    await page.goto(`${suite.web.url}/?demo=1`);
    await page.locator(".app-shell").waitFor();
    await openDevices();

    await openTab("Container & VMs");
    expect((await table("Container")).rows.length).toBeGreaterThan(0);
    await openTab("Prozesse");
    const processes = await table("Laufende Prozesse");
    expect(processes.head).toEqual(["Name", "PID", "USER", "CPU", "MEMORY", "STATE"]);
    expect(processes.rows.length).toBeGreaterThan(0);
    await openTab("Dienste");
    expect((await table("Dienste")).head).toEqual(["Name", "Beschreibung", "Status", "START"]);
    await tabShot(`demo-${width}-services`);

    await openTab("Module");
    await toggle("Virtuelle Maschinen").click();
    await expect.poll(() => toggle("Virtuelle Maschinen").getAttribute("aria-pressed")).toBe("true");
    expect(await toast().textContent()).toContain("Virtuelle Maschinen wurde aktiviert.");
    await tabShot(`demo-${width}-modules`);

    await openEnrolment();
    expect(await dialog().locator(".member-list").count()).toBe(0);
    const { code, command } = await createCode("Kasse 7", "linux");
    expect(code).toMatch(/^TLR-[0-9A-Z]{6}-[0-9A-Z]{6}-[0-9A-Z]{6}$/);
    expect(command).toBe(`tessaline-agent enroll --server ${builtInEndpoint} --code ${code}`);
    await shot(`demo-${width}-dialog-result`);
    await dialog().getByRole("button", { name: "Fertig" }).click();

    await openEnrolment();
    expect(await pendingNames()).toEqual(["Kasse 7"]);
    expect(await dialog().locator(".member-row small").textContent()).toMatch(/^TLR-DEMO… · läuft ab /);
    await followDownloadLink();
    await dialog().getByRole("button", { name: "Widerrufen" }).click();
    await expect.poll(() => dialog().locator(".member-list").count()).toBe(0);
    expect(await toast().textContent()).toContain("Aktivierungscode wurde widerrufen.");
    await dialog().getByRole("button", { name: "Abbrechen" }).click();
    // The demo sends nothing anywhere but for the download page the user asked for.
    expect(requests).toEqual([downloadPage]);
  });
});
