import { useRef, useState, type FormEvent } from "react";
import type { Device, RemoteActionRequest, RemoteActionType } from "../api/records";
import {
  buildRemoteActionRequest,
  clearedRequestInputs,
  effectiveDeviceId,
  initialRequestInputs,
  type ActionRequestInputs,
} from "./actionRequest";

/** The handlers are plain functions (no `this`), handed to the dialog's controls as they are. */
export interface RemoteActionRequestState {
  open: boolean;
  openDialog: () => void;
  closeDialog: () => void;
  inputs: ActionRequestInputs;
  /** The device the field shows and the request names. */
  deviceId: string;
  busy: boolean;
  update: (patch: Partial<Omit<ActionRequestInputs, "actionType">>) => void;
  /** Choosing another action type always unticks the confirmation. */
  chooseType: (actionType: RemoteActionType) => void;
  /** The form's submit handler. A failed request rejects; the inputs stay as they were. */
  requestAction: (event: FormEvent<HTMLFormElement>) => Promise<void>;
}

/**
 * The request dialog's state, held by the actions page so that the inputs survive closing and
 * reopening the dialog (and every new workspace) while the page stays open.
 */
export function useRemoteActionRequest(
  devices: readonly Device[],
  onCreate: (request: RemoteActionRequest) => Promise<unknown>,
): RemoteActionRequestState {
  const [open, setOpen] = useState(false);
  const [inputs, setInputs] = useState(() => initialRequestInputs(devices));
  const [busy, setBusy] = useState(false);
  // Guards against a second submission before the first one has re-rendered the button as disabled.
  const running = useRef(false);
  const deviceId = effectiveDeviceId(devices, inputs.deviceId);

  async function requestAction(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (running.current) return;
    const request = buildRemoteActionRequest(inputs, deviceId);
    if (!request) return;
    running.current = true;
    setBusy(true);
    try {
      await onCreate(request);
      setOpen(false);
      setInputs(clearedRequestInputs);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  return {
    open,
    openDialog: () => setOpen(true),
    closeDialog: () => setOpen(false),
    inputs,
    deviceId,
    busy,
    update: (patch) => setInputs((current) => ({ ...current, ...patch })),
    chooseType: (actionType) => setInputs((current) => ({ ...current, actionType, confirmed: false })),
    requestAction,
  };
}
