import { describe, expect, it } from "vitest";
import {
  buildRemoteActionRequest,
  effectiveDeviceId,
  initialRequestInputs,
  isValidServiceName,
  parseProcessId,
  reasonValidityMessage,
  serviceNamePattern,
  type ActionRequestInputs,
} from "./actionRequest";

const inputs = (overrides: Partial<ActionRequestInputs> = {}): ActionRequestInputs => ({
  ...initialRequestInputs([{ id: "dev-1" }]),
  reason: "Wartung jetzt",
  ...overrides,
});

describe("field rules", () => {
  it.each([
    ["nginx.service", true],
    ["user@1000.service", true],
    ["systemd-journald", true],
    ["a_b:c.d-e", true],
    ["x-", true],
    ["x".repeat(128), true],
    ["x".repeat(129), false],
    ["", false],
    ["nginx service", false],
    [" nginx", false],
    ["a/b", false],
    ["../etc", false],
    ["dienstä", false],
    ["-h", false],
    ["--help", false],
    ["a;reboot", false],
    ["$(id)", false],
  ])("service name %j valid: %s", (name, valid) => {
    expect(isValidServiceName(name)).toBe(valid);
    // The form field reads the same pattern under the flag browsers compile it with.
    const field = new RegExp(`^(?:${serviceNamePattern})$`, "v");
    if (name.length <= 128) expect(field.test(name)).toBe(valid);
  });

  it.each([
    ["2", 2],
    ["4194304", 4194304],
    ["4711", 4711],
    ["1", null],
    ["0", null],
    ["-5", null],
    ["4194305", null],
    ["2.5", null],
    ["", null],
    ["  ", null],
    ["abc", null],
  ])("process id %j reads as %j", (text, pid) => {
    expect(parseProcessId(text)).toBe(pid);
  });

  const tooShort =
    "Die Begründung braucht mindestens 5 Zeichen ohne Leer- und unsichtbare Zeichen am Anfang und Ende.";
  it.each([
    ["", ""],
    ["abcde", ""],
    ["  abcde  ", ""],
    ["x".repeat(500), ""],
    ["     ", tooShort],
    [" abc ", tooShort],
    ["abcd", tooShort],
    ["\n\t \n\t ", tooShort],
    ["x".repeat(501), "Die Begründung darf höchstens 500 Zeichen lang sein."],
    // Format characters at the ends count as little as blanks; the 500 apply to what is left.
    ["\u200b".repeat(5), tooShort],
    [" \u2060abcd ", tooShort],
    ["\ufeff\u202eabcd\u200d", tooShort],
    [" " + "x".repeat(500), ""],
    ["\u200b" + "x".repeat(500) + "\u2060", ""],
    [" " + "x".repeat(501), "Die Begründung darf höchstens 500 Zeichen lang sein."],
  ])("reason %j gives the message %j", (reason, message) => {
    expect(reasonValidityMessage(reason)).toBe(message);
  });
});

describe("buildRemoteActionRequest", () => {
  it.each<[string, Partial<ActionRequestInputs>, object]>([
    [
      "a low-risk action: empty parameters, no confirmation",
      { actionType: "configuration.refresh" },
      { action_type: "configuration.refresh", parameters: {} },
    ],
    [
      "a service restart: the name alone",
      { actionType: "service.restart", serviceName: "nginx.service", processId: "44", confirmed: true },
      {
        action_type: "service.restart",
        parameters: { service_name: "nginx.service" },
        confirmation: "CONFIRM",
      },
    ],
    [
      "a process: the id as a number with the signal",
      {
        actionType: "process.terminate",
        processId: "4194304",
        signal: "KILL",
        serviceName: "x",
        confirmed: true,
      },
      {
        action_type: "process.terminate",
        parameters: { pid: 4194304, signal: "KILL" },
        confirmation: "CONFIRM",
      },
    ],
    [
      "diagnostics after a process was typed: nothing of it",
      { actionType: "diagnostics.collect", processId: "4711", serviceName: "sshd", confirmed: true },
      { action_type: "diagnostics.collect", parameters: {} },
    ],
    [
      "an agent restart",
      { actionType: "agent.restart", confirmed: true },
      { action_type: "agent.restart", parameters: {}, confirmation: "CONFIRM" },
    ],
  ])("%s", (_case, overrides, expected) => {
    const request = buildRemoteActionRequest(inputs({ ...overrides, reason: "  Wartung jetzt \n" }), "dev-9");
    expect(request).toStrictEqual({ device_id: "dev-9", reason: "Wartung jetzt", ...expected });
  });

  it.each<[string, Partial<ActionRequestInputs>, string]>([
    ["a blank reason", { reason: "      " }, "dev-1"],
    ["a reason of four characters once trimmed", { reason: "  abcd  " }, "dev-1"],
    ["a reason of five zero-width spaces", { reason: "\u200b".repeat(5) }, "dev-1"],
    ["a reason of 501 characters after a blank", { reason: " " + "x".repeat(501) }, "dev-1"],
    ["no device", {}, ""],
    ["an unconfirmed elevated action", { actionType: "agent.restart" }, "dev-1"],
    ["an unconfirmed critical action", { actionType: "process.terminate", processId: "44" }, "dev-1"],
    [
      "a service name with a leading dash",
      { actionType: "service.restart", serviceName: "-x", confirmed: true },
      "dev-1",
    ],
    [
      "a fractional process id",
      { actionType: "process.terminate", processId: "2.5", confirmed: true },
      "dev-1",
    ],
  ])("refuses %s", (_case, overrides, deviceId) => {
    expect(buildRemoteActionRequest(inputs(overrides), deviceId)).toBeNull();
  });

  it("sends the reason without blanks and format characters at its ends, keeping those inside", () => {
    const request = buildRemoteActionRequest(
      inputs({ reason: "\u200b Wartung\u200djetzt \u2060\n" }),
      "dev-1",
    );
    expect(request?.reason).toBe("Wartung\u200djetzt");
  });

  it("names the chosen device while it is listed, else the first one", () => {
    const devices = [{ id: "a" }, { id: "b" }];
    expect(effectiveDeviceId(devices, "b")).toBe("b");
    expect(effectiveDeviceId(devices, "gone")).toBe("a");
    expect(effectiveDeviceId(devices, "")).toBe("a");
    expect(effectiveDeviceId([], "b")).toBe("");
  });
});
