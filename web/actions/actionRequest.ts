// The inputs of the request dialog, their field rules and the request built from them.

import type { Device, RemoteActionRequest, RemoteActionType } from "../api/records";
import { trimInvisible } from "../app/kit/visibleText";
import { remoteActionTypeEntry } from "./remoteActionCatalog";

export type ProcessSignal = "TERM" | "KILL";

export const processSignals: ReadonlyArray<{ value: ProcessSignal; label: string }> = [
  { value: "TERM", label: "Schonend beenden" },
  { value: "KILL", label: "Sofort beenden" },
];

/** What the dialog's fields hold; kept by the page while it stays open. */
export interface ActionRequestInputs {
  actionType: RemoteActionType;
  /** The device chosen last; the request uses the first device when it is no longer listed. */
  deviceId: string;
  serviceName: string;
  /** As typed into the number field. */
  processId: string;
  signal: ProcessSignal;
  reason: string;
  confirmed: boolean;
}

export function initialRequestInputs(devices: readonly Pick<Device, "id">[]): ActionRequestInputs {
  return {
    actionType: "diagnostics.collect",
    deviceId: devices[0]?.id ?? "",
    serviceName: "",
    processId: "",
    signal: "TERM",
    reason: "",
    confirmed: false,
  };
}

/** After a successful request: the texts and the confirmation start empty, the choices stay. */
export function clearedRequestInputs(inputs: ActionRequestInputs): ActionRequestInputs {
  return { ...inputs, serviceName: "", processId: "", reason: "", confirmed: false };
}

/** The device the field shows and the request names. */
export function effectiveDeviceId(devices: readonly Pick<Device, "id">[], chosen: string): string {
  return devices.some((device) => device.id === chosen) ? chosen : (devices[0]?.id ?? "");
}

/**
 * A service name: letters, digits and "@", "_", ".", ":", "-", but never a leading "-", which a
 * command on the device would read as an option. Written for the field's `pattern` attribute, which
 * browsers compile with the `v` flag; the dash is escaped so that it reads the same there and here.
 */
export const serviceNamePattern = "[A-Za-z0-9@_.:][A-Za-z0-9@_.:\\-]*";
export const serviceNameMaxLength = 128;
const serviceNameRule = new RegExp(`^(?:${serviceNamePattern})$`, "u");

export const processIdMin = 2;
export const processIdMax = 4_194_304;

export const reasonMinLength = 5;
export const reasonMaxLength = 500;

export function needsConfirmation(actionType: RemoteActionType): boolean {
  return remoteActionTypeEntry(actionType).risk !== "low";
}

export function isValidServiceName(name: string): boolean {
  return name.length <= serviceNameMaxLength && serviceNameRule.test(name);
}

/** The process id as a number, or null when it is no whole number in the admitted range. */
export function parseProcessId(text: string): number | null {
  if (text.trim() === "") return null;
  const pid = Number(text);
  return Number.isInteger(pid) && pid >= processIdMin && pid <= processIdMax ? pid : null;
}

/** The one message of the client's own for the reason field (its length rules are the field's). */
export const reasonInvisibleMessage = "Die Begründung braucht mindestens ein sichtbares Zeichen.";

/**
 * The reason field's own message: for a reason that holds no visible character (only blanks, format
 * characters such as zero-width spaces and fillers drawn as nothing, which would be sent empty or
 * unreadable); "" for any other. How long the reason must be is counted on the text as typed, by the
 * field's own `minLength` and `maxLength`; an empty field is left to its `required` hint.
 */
export function reasonValidityMessage(reason: string): string {
  return reason !== "" && trimInvisible(reason) === "" ? reasonInvisibleMessage : "";
}

/**
 * The request the dialog sends, or null while a field rule is broken (the form's validation keeps
 * such a form from being submitted; this is the last check before anything leaves the page).
 * Parameters of any other type than the chosen one are never included.
 */
export function buildRemoteActionRequest(
  inputs: ActionRequestInputs,
  deviceId: string,
): RemoteActionRequest | null {
  if (deviceId === "") return null;
  const typed = inputs.reason;
  if (typed.length < reasonMinLength || typed.length > reasonMaxLength) return null;
  // What the request carries is what a reader sees: nothing invisible at either end.
  const reason = trimInvisible(typed);
  if (reason === "") return null;
  const confirm = needsConfirmation(inputs.actionType);
  if (confirm && !inputs.confirmed) return null;

  let parameters: RemoteActionRequest["parameters"];
  switch (inputs.actionType) {
    case "service.restart": {
      const serviceName = inputs.serviceName.trim();
      if (!isValidServiceName(serviceName)) return null;
      parameters = { service_name: serviceName };
      break;
    }
    case "process.terminate": {
      const pid = parseProcessId(inputs.processId);
      if (pid === null) return null;
      parameters = { pid, signal: inputs.signal };
      break;
    }
    default:
      parameters = {};
  }

  const request: RemoteActionRequest = {
    device_id: deviceId,
    action_type: inputs.actionType,
    parameters,
    reason,
  };
  if (confirm) request.confirmation = "CONFIRM";
  return request;
}
