import { useEffect, useRef, type RefObject } from "react";
import type { Workspace } from "../api/records";
import { startAlertPoll } from "./alertPoll";
import type { SessionClient } from "./sessionClient";

export interface AlertPollInputs {
  client: SessionClient | null;
  workspace: Workspace | null;
  /** The root's workspace as of its latest change. */
  latestWorkspace: RefObject<Workspace | null>;
  setWorkspace: (next: Workspace) => void;
}

/**
 * Runs the alert poll while the root holds a client and a workspace (never in the demo): a new
 * subscription, seeded from the workspace of that render, whenever the client or the organisation
 * changes; other changes of the workspace leave the running one alone.
 */
export function useAlertPoll({ client, workspace, latestWorkspace, setWorkspace }: AlertPollInputs) {
  const install = useRef(setWorkspace);
  useEffect(() => {
    install.current = setWorkspace;
  });

  const organizationId = workspace?.organization.id;

  // Deliberately keyed on the organisation, not the workspace: the closure's workspace is that of
  // the render in which the client or the organisation changed, which is the seed.
  useEffect(() => {
    if (!client || !workspace) return;
    return startAlertPoll({
      client,
      workspace,
      currentWorkspace: () => latestWorkspace.current,
      setWorkspace: (next) => install.current(next),
    });
  }, [client, organizationId, latestWorkspace]);
}
