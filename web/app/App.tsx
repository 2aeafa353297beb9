import { RemoteActionsPage } from "../actions/RemoteActionsPage";
import { AlertsPage } from "../alerts/AlertsPage";
import { ProfilePage } from "../admin/ProfilePage";
import { DevicesPage } from "../devices/DevicesPage";
import { OverviewPage } from "../devices/OverviewPage";
import { LoginScreen } from "../auth/LoginScreen";
import { OrganizationSetup } from "../auth/OrganizationSetup";
import { ReportsPage } from "../reports/ReportsPage";
import type { Workspace } from "../api/records";
import { useLayoutEffect, useRef } from "react";
import { ErrorBoundary } from "./ErrorBoundary";
import { focusItself, focusLost, focusOn } from "./kit/focusReturn";
import { Sidebar } from "./Sidebar";
import { Toast, ToastRegion } from "./Toast";
import { useRootState, type RootOptions, type RootState } from "./useRootState";

export type AppProps = RootOptions;

/** The page of the current navigation entry, with the root's callbacks. */
function CurrentPage({ root, workspace }: { root: RootState; workspace: Workspace }) {
  switch (root.page) {
    case "overview":
      return (
        <OverviewPage
          workspace={workspace}
          onOpenDevice={(deviceId) => {
            root.setChosenDeviceId(deviceId);
            root.setPage("devices");
          }}
          onOpenAlerts={() => root.setPage("alerts")}
        />
      );
    case "devices":
      return (
        // Keyed by the selection: choosing another device starts the page's tab, search and filter afresh.
        <DevicesPage
          key={root.selectedDeviceId}
          workspace={workspace}
          selectedId={root.selectedDeviceId}
          onSelect={root.setChosenDeviceId}
          onModuleToggle={root.handleModuleToggle}
          onCreateRegistrationCode={root.handleCreateRegistrationCode}
          onRevokeRegistrationCode={root.handleRevokeRegistrationCode}
        />
      );
    case "alerts":
      return (
        <AlertsPage
          workspace={workspace}
          // A failed acknowledgement leaves the row as it was and shows nothing; uncaught it would be
          // an unhandled rejection.
          onAcknowledge={(alert) => root.handleAcknowledgeAlert(alert).catch(() => undefined)}
        />
      );
    case "actions":
      return (
        <RemoteActionsPage
          workspace={workspace}
          onCreate={root.handleCreateRemoteAction}
          onApprove={root.handleApproveRemoteAction}
          onCancel={root.handleCancelRemoteAction}
        />
      );
    case "profile":
      return (
        <ProfilePage
          workspace={workspace}
          onUpdateMember={root.handleUpdateMember}
          onInviteMember={root.handleInviteMember}
          onRevokeInvitation={root.handleRevokeInvitation}
          onRemoveMember={root.handleRemoveMember}
          onRename={root.handleRenameOrganization}
          onLogout={root.handleLogout}
          onSaveServer={root.handleSaveServer}
          onRequestPasswordReset={root.handleRequestPasswordReset}
          onDeleteAccount={root.handleDeleteAccount}
        />
      );
    case "reports":
      return (
        // Keyed by the organisation: a switch starts the page afresh, with the new first device.
        <ReportsPage
          key={workspace.organization.id}
          workspace={workspace}
          onGenerate={root.handleGenerateReport}
          onDownload={root.handleDownloadReport}
          onCreateSchedule={root.handleCreateReportSchedule}
          onToggleSchedule={root.handleToggleReportSchedule}
        />
      );
  }
}

/**
 * The root of the web client: the sign-in screen without workspace and client, the organisation
 * set-up with a client alone, and the application shell whenever there is a workspace (with a client
 * signed in, without one the demo). A failure while drawing shows a notice with a way back instead
 * of an empty window: for a page beside the sidebar, otherwise in place of the whole screen.
 */
export function App(props: AppProps) {
  const root = useRootState(props);
  useFocusOnNewScreen(!root.workspace ? (root.client ? "setup" : "sign-in") : "shell");
  const screen = !root.workspace
    ? root.client
      ? "setup"
      : "sign-in"
    : `${root.client ? "signed-in" : "demo"}:${root.workspace.organization.id}`;
  return (
    <ErrorBoundary resetKey={screen} onSignOut={root.client ? root.handleLogout : undefined}>
      <Screen root={root} />
    </ErrorBoundary>
  );
}

/**
 * When one screen replaces another (signing in, signing out, the set-up done) the focused control
 * goes with the old one. The focus then goes to where the new screen starts: the main region of the
 * application shell, or the first field of the sign-in or set-up form. Nothing moves at start-up or
 * where something kept the focus.
 */
function useFocusOnNewScreen(screen: "sign-in" | "setup" | "shell") {
  const shown = useRef(screen);
  useLayoutEffect(() => {
    if (shown.current === screen) return;
    shown.current = screen;
    if (!focusLost()) return;
    const main = document.querySelector<HTMLElement>("main");
    if (!main) return;
    if (screen === "shell") focusItself(main);
    else focusOn(main.querySelector("form input:not([disabled])"));
  }, [screen]);
}

function Screen({ root }: { root: RootState }) {
  if (!root.workspace) {
    if (root.client) {
      return <OrganizationSetup onCreate={root.handleCreateOrganization} onLogout={root.handleLogout} />;
    }
    return (
      <LoginScreen
        onDemo={root.handleDemo}
        onLogin={root.handleLogin}
        onRegister={root.handleRegister}
        onForgotPassword={root.handleForgotPassword}
        onResetPassword={root.handleResetPassword}
        onVerifyEmail={root.handleVerifyEmail}
        onResendVerification={root.handleResendVerification}
      />
    );
  }

  return (
    <div className="app-shell">
      <Sidebar
        page={root.page}
        workspace={root.workspace}
        onNavigate={root.setPage}
        // The sidebar does not report a failed switch; the workspace simply stays.
        onSwitchOrganization={(organizationId) =>
          void root.handleSwitchOrganization(organizationId).catch(() => undefined)
        }
      />
      <main className="main-area">
        <ErrorBoundary
          placement="page"
          resetKey={`${root.workspace.organization.id}:${root.page}:${root.selectedDeviceId}`}
          onSignOut={root.client ? root.handleLogout : undefined}
        >
          <CurrentPage root={root} workspace={root.workspace} />
        </ErrorBoundary>
      </main>
      <ToastRegion>
        {root.toastMessage !== null ? <Toast message={root.toastMessage} onClose={root.closeToast} /> : null}
      </ToastRegion>
    </div>
  );
}
