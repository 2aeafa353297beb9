import { afterEach, describe, expect, it } from "vitest";
import { showSaveDialog, writeFile } from "./files";
import {
  isNotificationPermissionGranted,
  requestNotificationPermission,
  sendNotification,
} from "./notifications";
import { installFakeBridge } from "./testing/fakeBridge";

afterEach(() => {
  delete window.__TESSALINE_BRIDGE__;
});

describe("save dialog and file write", () => {
  it("passes the dialog options, answers the chosen path or null, and hands the bytes over as they are", async () => {
    let chosen: string | null = "/home/ada/Bericht.pdf";
    const bridge = installFakeBridge({
      "plugin:dialog|save": () => chosen,
      "plugin:fs|write_file": () => null,
    });
    const options = { defaultPath: "Bericht.pdf", filters: [{ name: "PDF-Dokument", extensions: ["pdf"] }] };
    await expect(showSaveDialog(options)).resolves.toBe("/home/ada/Bericht.pdf");
    chosen = null;
    await expect(showSaveDialog(options)).resolves.toBeNull();
    await writeFile("/home/ada/Bericht.pdf", new Uint8Array([37, 80, 68, 70]));
    expect(bridge.calls).toEqual([
      ["plugin:dialog|save", options],
      ["plugin:dialog|save", options],
      ["plugin:fs|write_file", { path: "/home/ada/Bericht.pdf", data: new Uint8Array([37, 80, 68, 70]) }],
    ]);
  });

  it("fails with the service's text when the write is refused", async () => {
    installFakeBridge({
      "plugin:fs|write_file": () => {
        throw "Pfad nicht freigegeben";
      },
    });
    await expect(writeFile("/etc/passwd", new Uint8Array())).rejects.toBe("Pfad nicht freigegeben");
  });
});

describe("notifications", () => {
  it("asks for the permission and sends a notification with its title and body", async () => {
    const bridge = installFakeBridge({
      "plugin:notification|is_permission_granted": () => false,
      "plugin:notification|request_permission": () => "granted",
      "plugin:notification|notify": () => null,
    });
    await expect(isNotificationPermissionGranted()).resolves.toBe(false);
    await expect(requestNotificationPermission()).resolves.toBe("granted");
    await sendNotification({ title: "Kritisch", body: "CPU 97 %" });
    await sendNotification({ title: "Nur Titel" });
    expect(bridge.calls.slice(2)).toEqual([
      ["plugin:notification|notify", { options: { title: "Kritisch", body: "CPU 97 %" } }],
      ["plugin:notification|notify", { options: { title: "Nur Titel" } }],
    ]);
  });

  it("refuses answers of the wrong shape with a clear text", async () => {
    installFakeBridge({
      "plugin:notification|is_permission_granted": () => "yes",
      "plugin:notification|request_permission": () => "maybe",
    });
    await expect(isNotificationPermissionGranted()).rejects.toMatch(/ungültige Antwort/);
    await expect(requestNotificationPermission()).rejects.toMatch(/ungültige Antwort/);
  });
});
