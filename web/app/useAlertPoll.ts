import { useEffect, useEffectEvent, type RefObject } from "react";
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
  const install = useEffectEvent((next: Workspace) => setWorkspace(next));
  // The seed is the workspace of the render in which the client or the organisation changed.
  const start = useEffectEvent((client: SessionClient) =>
    workspace
      ? startAlertPoll({
          client,
          workspace,
          currentWorkspace: () => latestWorkspace.current,
          setWorkspace: (next) => install(next),
        })
      : undefined,
  );

  const organizationId = workspace?.organization.id;
  useEffect(() => {
    if (!client || organizationId === undefined) return;
    return start(client);
  }, [client, organizationId]);
}
