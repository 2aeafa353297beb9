import { act, render, renderHook, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Report, Workspace } from "../api/records";
import { sampleReport } from "../api/testing/sampleRecords";
import { buildDemoReportPdf } from "../demo/reportDocument";
import { installFakeBridge, type FakeCommand } from "../platform/testing/fakeBridge";
import { App } from "./App";
import { clientFactory, fakeClient, type FakeClient } from "./testing/fakeClient";
import { signInThroughForm } from "./testing/appUnderTest";
import { workspaceOf } from "./kit/testing/workspaceFixture";
import { useRootState } from "./useRootState";

// Saving and sharing report documents through the root: the bytes from the backend or the demo
// document, the desktop shell's dialog and file service, the share sheet, and the toasts.

const document_ = new Uint8Array([37, 80, 68, 70, 45, 49, 46, 52, 10, 37, 37, 69, 79, 70, 10]);

function report(overrides: Partial<Report> = {}): Report {
  return sampleReport({
    created_by_user_id: "user-1",
    title: "Wochenbericht",
    file_name: "wochenbericht.pdf",
    file_size: document_.length,
    ...overrides,
  });
}

/** The desktop shell's save dialog answering `chosen`, and its file service. */
function desktop(chosen: string | null, write: FakeCommand = () => null) {
  return installFakeBridge({ "plugin:dialog|save": () => chosen, "plugin:fs|write_file": write });
}

async function signedIn(client: FakeClient = fakeClient()) {
  const createClient = clientFactory(client);
  const view = renderHook(() => useRootState({ createClient }));
  await act(() => view.result.current.handleLogin("ada@example.com", "pw", undefined));
  return { ...view, client };
}

function shareSheet(share: () => Promise<void>) {
  const spy = vi.fn(share);
  Object.defineProperty(navigator, "share", { value: spy, configurable: true });
  Object.defineProperty(navigator, "canShare", { value: () => true, configurable: true });
  return spy;
}

beforeEach(() => {
  window.history.replaceState(null, "", "/");
  localStorage.clear();
  delete window.__TESSALINE_BRIDGE__;
});

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__TESSALINE_BRIDGE__;
  delete (navigator as { share?: unknown }).share;
  delete (navigator as { canShare?: unknown }).canShare;
});

describe("handleDownloadReport against the backend in the desktop shell", () => {
  it("downloads the document and writes it at the chosen path, under a reduced default name", async () => {
    const { result, client } = await signedIn();
    client.downloadReport.mockResolvedValue(document_);
    const bridge = desktop("/home/ada/Berichte/woche.pdf");
    await act(() => result.current.handleDownloadReport(report({ file_name: "../../etc/woche" }), false));

    expect(client.downloadReport).toHaveBeenCalledWith("org-1", "rep-1");
    expect(bridge.calls).toEqual([
      [
        "plugin:dialog|save",
        { defaultPath: "woche.pdf", filters: [{ name: "PDF-Dokument", extensions: ["pdf"] }] },
      ],
      ["plugin:fs|write_file", { path: "/home/ada/Berichte/woche.pdf", data: document_ }],
    ]);
    expect(result.current.toastMessage).toBe("Bericht wurde lokal gespeichert.");
  });

  it.each([false, true])(
    "a dismissed save dialog writes nothing and shows no toast (share %s)",
    async (share) => {
      const { result, client } = await signedIn();
      client.downloadReport.mockResolvedValue(document_);
      const bridge = desktop(null);
      await act(() => result.current.handleDownloadReport(report(), share));
      expect(bridge.calls.map(([cmd]) => cmd)).toEqual(["plugin:dialog|save"]);
      expect(result.current.toastMessage).toBeNull();
    },
  );

  it("sharing without a share sheet saves instead, with the saving toast", async () => {
    const { result, client } = await signedIn();
    client.downloadReport.mockResolvedValue(document_);
    const bridge = desktop("/tmp/wochenbericht.pdf");
    await act(() => result.current.handleDownloadReport(report(), true));
    expect(bridge.calls.map(([cmd]) => cmd)).toEqual(["plugin:dialog|save", "plugin:fs|write_file"]);
    expect(result.current.toastMessage).toBe("Bericht wurde lokal gespeichert.");
  });

  it.each([
    ["completes", async () => undefined],
    ["is dismissed", async () => Promise.reject(new DOMException("dismissed", "AbortError"))],
  ])("a share sheet that %s counts as shared and saves nothing", async (_case, share) => {
    const { result, client } = await signedIn();
    client.downloadReport.mockResolvedValue(document_);
    const bridge = desktop("/tmp/nie.pdf");
    const sheet = shareSheet(share);
    await act(() => result.current.handleDownloadReport(report(), true));
    expect(sheet).toHaveBeenCalledTimes(1);
    expect(bridge.calls).toEqual([]);
    expect(result.current.toastMessage).toBe("Systemfreigabe wurde geöffnet.");
  });

  const notReady = new Error("Der Bericht ist noch nicht verfügbar.");
  it.each([
    ["the download", () => Promise.reject(notReady), () => null, notReady],
    [
      "the file write",
      () => Promise.resolve(document_),
      () => {
        throw "Schreiben fehlgeschlagen";
      },
      "Schreiben fehlgeschlagen",
    ],
  ])("fails with the failure of %s and without a toast", async (_step, download, write, failure) => {
    const { result, client } = await signedIn();
    client.downloadReport.mockImplementation(download);
    desktop("/tmp/bericht.pdf", write);
    const before = result.current.workspace;
    await expect(act(() => result.current.handleDownloadReport(report(), false))).rejects.toBe(failure);
    expect(result.current.toastMessage).toBeNull();
    expect(result.current.workspace).toBe(before);
  });

  it("does not open the dialog for a document that arrives after a sign-out", async () => {
    const { result, client } = await signedIn();
    let deliver!: (bytes: Uint8Array) => void;
    client.downloadReport.mockReturnValue(new Promise<Uint8Array>((resolve) => (deliver = resolve)));
    const bridge = desktop("/tmp/bericht.pdf");
    let running!: Promise<void>;
    act(() => {
      running = result.current.handleDownloadReport(report(), false);
    });
    await act(() => result.current.handleLogout());
    await act(async () => {
      deliver(document_);
      await running;
    });
    expect(bridge.calls).toEqual([]);
    expect(result.current.toastMessage).toBeNull();
  });
});

describe("handleDownloadReport in demo mode", () => {
  it.each([
    ["report-01", 647],
    ["report-02", 652],
  ])("saves %s as the demo document of its title (%i bytes), sending nothing", async (id, size) => {
    window.history.replaceState(null, "", "/?demo=1");
    const { result } = renderHook(() => useRootState({ createClient: clientFactory() }));
    const demo = result.current.workspace as Workspace;
    const entry = demo.reports.find((candidate) => candidate.id === id)!;
    const bridge = desktop("/tmp/demo.pdf");
    await act(() => result.current.handleDownloadReport(entry, false));
    const written = bridge.calls.find(([cmd]) => cmd === "plugin:fs|write_file")![1];
    const bytes = Buffer.from(written.data as Uint8Array);
    expect(bytes.length).toBe(size);
    expect(bytes.equals(Buffer.from(buildDemoReportPdf(entry.title)))).toBe(true);
    expect(bridge.calls[0][1]).toMatchObject({ defaultPath: entry.file_name });
    expect(result.current.toastMessage).toBe("Bericht wurde lokal gespeichert.");
  });

  it("without a workspace does nothing", async () => {
    const { result } = renderHook(() => useRootState({ createClient: clientFactory() }));
    const bridge = desktop("/tmp/x.pdf");
    await act(() => result.current.handleDownloadReport(report(), false));
    expect(bridge.calls).toEqual([]);
    expect(result.current.toastMessage).toBeNull();
  });
});

describe("the reports page in the application shell", () => {
  it("starts afresh after an organisation switch, so a device report names the new organisation's device", async () => {
    const client = fakeClient();
    client.loadWorkspace.mockImplementation(async (id?: string) =>
      id === "org-2" ? workspaceOf("org-2", "Südwind AG", ["dev-9", "dev-8"]) : workspaceOf("org-1"),
    );
    client.createReport.mockImplementation(async (organizationId: string) =>
      report({ organization_id: organizationId }),
    );
    render(<App createClient={clientFactory(client)} />);
    const user = userEvent.setup();
    await signInThroughForm(user);
    await user.click(await screen.findByRole("button", { name: /Berichte/ }));

    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    await user.selectOptions(within(screen.getByRole("dialog")).getByLabelText("Gerät"), "dev-2");
    await user.click(screen.getByRole("button", { name: "Abbrechen" }));

    await user.selectOptions(screen.getByRole("combobox", { name: "Organisation wechseln" }), "org-2");
    await screen.findByText("Organisation gewechselt: Südwind AG");
    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    const modal = screen.getByRole("dialog", { name: "Bericht erstellen" });
    expect(within(modal).getByLabelText("Gerät")).toHaveValue("dev-9");
    await user.click(within(modal).getByRole("button", { name: "PDF erstellen" }));
    expect(client.createReport).toHaveBeenCalledWith(
      "org-2",
      expect.objectContaining({ device_id: "dev-9" }),
    );
    expect(await screen.findByText("Bericht wurde erzeugt und gespeichert.")).toBeInTheDocument();
  });
});
