import { describe, expect, it } from "vitest";
import {
  buildRemoteActionRequest,
  effectiveDeviceId,
  initialRequestInputs,
  isValidServiceName,
  parseProcessId,
  reasonInvisibleMessage,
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

  const england = "\u{1f3f4}\u{e0067}\u{e0062}\u{e0065}\u{e006e}\u{e0067}\u{e007f}";
  // The field counts the length as typed (its minLength and maxLength); its own message is for a
  // reason with nothing visible in it.
  it.each([
    ["", ""],
    ["abcde", ""],
    ["  ab ", ""],
    ["abcd", ""],
    ["x".repeat(501), ""],
    [" \u2060abcd ", ""],
    ["\ufeff\u202eabcd\u200d", ""],
    [`Wartung ${england}`, ""],
    ["     ", reasonInvisibleMessage],
    ["\n\t \n\t ", reasonInvisibleMessage],
    ["\u200b".repeat(5), reasonInvisibleMessage],
    [" \u200d\u2060\ufeff ", reasonInvisibleMessage],
    // The Hangul fillers and the blank Braille pattern are letters and symbols that draw as blanks.
    ["\u115f\u1160\u3164\uffa0\u2800", reasonInvisibleMessage],
  ])("reason %j gives the message %j", (reason, message) => {
    expect(reasonValidityMessage(reason)).toBe(message);
  });

  it("words its own message for that case alone", () => {
    expect(reasonInvisibleMessage).toBe("Die Begründung braucht mindestens ein sichtbares Zeichen.");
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
    ["a reason of four characters", { reason: "abcd" }, "dev-1"],
    ["a reason of five zero-width spaces", { reason: "\u200b".repeat(5) }, "dev-1"],
    ["a reason of 501 characters", { reason: "x".repeat(501) }, "dev-1"],
    ["a reason of 500 characters after a blank", { reason: " " + "x".repeat(500) }, "dev-1"],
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

  // Letters and a symbol that draw as blanks: the Hangul fillers and the blank Braille pattern.
  it.each(["\u115f", "\u1160", "\u3164", "\uffa0", "\u2800"])("refuses a reason of five %j", (blank) => {
    expect(buildRemoteActionRequest(inputs({ reason: blank.repeat(5) }), "dev-1")).toBeNull();
  });

  const england = "\u{1f3f4}\u{e0067}\u{e0062}\u{e0065}\u{e006e}\u{e0067}\u{e007f}";
  const family = "\u{1f468}\u200d\u{1f469}\u200d\u{1f467}";
  // Blanks and invisible format characters go at the ends, whole user-perceived characters at a time;
  // a character with a visible base stays whole, its joiners and tag characters with it.
  it.each([
    ["five characters with blanks at the ends", "  ab ", "ab"],
    [
      "blanks, a line break and format characters",
      "\u200b Wartung\u200djetzt \u2060\n",
      "Wartung\u200djetzt",
    ],
    ["a flag at the end", `Neustart ${england}`, `Neustart ${england}`],
    ["a flag at the end, then blanks", `Neustart ${england} \u200b`, `Neustart ${england}`],
    ["a flag at the start", `${england} Neustart`, `${england} Neustart`],
    ["a joined emoji at each end", `${family}Team${family}`, `${family}Team${family}`],
    ["a stray joiner after a blank", "Wartung \u200d", "Wartung"],
    ["a keycap", "Stufe 1\ufe0f\u20e3", "Stufe 1\ufe0f\u20e3"],
    ["fillers and blank Braille patterns", "\u3164\u2800 Neustart\uffa0\u2800", "Neustart"],
    // In a syllable of conjoining letters the filler stands for a missing vowel: it stays.
    ["a syllable with a filler at the end", "Dienst \u1100\u1160", "Dienst \u1100\u1160"],
  ])("sends %s trimmed", (_case, typed, sent) => {
    expect(buildRemoteActionRequest(inputs({ reason: typed }), "dev-1")?.reason).toBe(sent);
  });

  it("names the chosen device while it is listed, else the first one", () => {
    const devices = [{ id: "a" }, { id: "b" }];
    expect(effectiveDeviceId(devices, "b")).toBe("b");
    expect(effectiveDeviceId(devices, "gone")).toBe("a");
    expect(effectiveDeviceId(devices, "")).toBe("a");
    expect(effectiveDeviceId([], "b")).toBe("");
  });
});
