import { useEffect, useRef, useState } from "react";
import type { PageKey, Workspace } from "../api/records";
import { createDemoWorkspace } from "../demo/workspace";
import { useRecordHandlers, type HandlerContext } from "./recordHandlers";
import { createSessionClient, type SessionClient } from "./sessionClient";
import { useAlertPoll } from "./useAlertPoll";
import { useSession } from "./useSession";
import { useToast } from "./useToast";
import { selectDeviceId } from "./workspaceChanges";

export interface RootOptions {
  /** Builds every client, the session's and the anonymous ones, on the stored backend address. */
  createClient?: (baseUrl: string) => SessionClient;
}

/** The demo opens at start when the address carries `demo=1`. */
function demoRequested(): boolean {
  return new URLSearchParams(window.location.search).get("demo") === "1";
}

/**
 * The root's state and every handler through which the screens and pages change it: the workspace,
 * the page and the chosen device held here, the toast, the session and the record handlers joined.
 *
 * A record is applied only while the session it was asked for in is current (the session's rule)
 * and only to the workspace of the organisation it was made in, so no result of an abandoned session
 * or of a previous organisation ever lands in the current one.
 */
export function useRootState({ createClient = createSessionClient }: RootOptions = {}) {
  const { toastMessage, showToast, closeToast } = useToast();
  const [workspace, setWorkspaceState] = useState<Workspace | null>(() =>
    demoRequested() ? createDemoWorkspace() : null,
  );
  const [page, setPage] = useState<PageKey>("overview");
  const [chosenDeviceId, setChosenDeviceId] = useState("");

  // The workspace as of the latest change, read when a record arrives (state lags one render behind).
  const latestWorkspace = useRef<Workspace | null>(workspace);

  // Keeps the reference on the rendered value as well (strict mode may run the initial state twice).
  useEffect(() => {
    latestWorkspace.current = workspace;
  }, [workspace]);

  function setWorkspace(next: Workspace | null) {
    latestWorkspace.current = next;
    setWorkspaceState(next);
  }

  const { generation, ...session } = useSession({
    createClient,
    workspace,
    setWorkspace,
    setChosenDeviceId,
    showToast,
  });
  const { client } = session;

  useAlertPoll({ client, workspace, latestWorkspace, setWorkspace });

  const selectedDeviceId = selectDeviceId(workspace, chosenDeviceId);

  const isCurrent = (context: HandlerContext) => context.generation === generation();
  const records = useRecordHandlers({
    begin: (): HandlerContext | null =>
      workspace
        ? { workspace, client, organizationId: workspace.organization.id, generation: generation() }
        : null,
    apply: (context, change) => {
      if (!isCurrent(context)) return false;
      const current = latestWorkspace.current;
      if (!current || current.organization.id !== context.organizationId) return false;
      setWorkspace(change(current));
      return true;
    },
    isCurrent,
    showToast,
    workspace,
    selectedDeviceId,
  });

  return {
    workspace,
    page,
    selectedDeviceId,
    toastMessage,
    setPage,
    setChosenDeviceId,
    showToast,
    closeToast,
    ...records,
    ...session,
  };
}

export type RootState = ReturnType<typeof useRootState>;
