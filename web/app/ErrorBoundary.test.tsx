import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Workspace } from "../api/records";
import { App } from "./App";
import { ErrorBoundary } from "./ErrorBoundary";
import { clientFactory, fakeClient } from "./testing/fakeClient";
import { signInThroughForm } from "./testing/appUnderTest";
import { workspaceOf } from "./kit/testing/workspaceFixture";

const noticeTitle = "Diese Ansicht konnte nicht angezeigt werden.";

function Broken(): never {
  throw new TypeError("n.find is not a function");
}

beforeEach(() => {
  // React and the boundary report the failure on the console; the tests look at the screen.
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  window.history.replaceState(null, "", "/");
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("ErrorBoundary", () => {
  it("shows a German notice with a reload in place of a child that fails, and no engine text", () => {
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    const notice = screen.getByRole("alert");
    expect(within(notice).getByRole("heading", { name: noticeTitle })).toBeInTheDocument();
    expect(within(notice).getByRole("button", { name: "Neu laden" })).toBeEnabled();
    expect(within(notice).queryByRole("button", { name: "Abmelden" })).toBeNull();
    expect(notice.textContent).not.toMatch(/is not a function/);
  });

  it("signs out from the notice, showing a failed sign-out so that it can be tried again", async () => {
    const onSignOut = vi
      .fn<() => Promise<void>>()
      .mockRejectedValueOnce(new Error("Der Server ist nicht erreichbar."))
      .mockResolvedValueOnce(undefined);
    render(
      <ErrorBoundary onSignOut={onSignOut}>
        <Broken />
      </ErrorBoundary>,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Abmelden" }));
    expect(await screen.findByText("Der Server ist nicht erreichbar.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Abmelden" }));
    expect(onSignOut).toHaveBeenCalledTimes(2);
    expect(screen.queryByText("Der Server ist nicht erreichbar.")).toBeNull();
  });

  it("draws its children again when its key changes", () => {
    const view = render(
      <ErrorBoundary resetKey="a">
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: noticeTitle })).toBeInTheDocument();
    view.rerender(
      <ErrorBoundary resetKey="b">
        <p>Wieder da</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText("Wieder da")).toBeInTheDocument();
  });
});

describe("App with a workspace it cannot draw", () => {
  async function signInWith(workspace: Workspace) {
    const client = fakeClient({ loadWorkspace: async () => workspace });
    render(<App createClient={clientFactory(client)} />);
    const user = userEvent.setup();
    await signInThroughForm(user);
    return { client, user };
  }

  it("replaces the window with the notice and signs out from it back to the sign-in screen", async () => {
    // A record that did not pass the client's checks: the sidebar cannot draw a null name.
    const workspace = workspaceOf();
    const broken = { ...workspace, user: { ...workspace.user, display_name: null as unknown as string } };
    const { client, user } = await signInWith(broken);
    expect(await screen.findByRole("heading", { name: noticeTitle })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Abmelden" }));
    expect(await screen.findByRole("heading", { name: "Willkommen zurück" })).toBeInTheDocument();
    expect(client.logout).toHaveBeenCalledTimes(1);
  });

  it("keeps the sidebar beside a page that fails, and another page draws again", async () => {
    const workspace = workspaceOf();
    const broken = {
      ...workspace,
      organization: { ...workspace.organization, permissions: null as unknown as string[] },
    };
    const { user } = await signInWith(broken);
    const navigation = await screen.findByRole("navigation", { name: "Hauptnavigation" });
    await user.click(within(navigation).getByRole("button", { name: /Geräte/ }));
    const main = document.querySelector<HTMLElement>(".main-area")!;
    expect(within(main).getByRole("heading", { name: noticeTitle })).toBeInTheDocument();
    expect(within(main).getByRole("button", { name: "Abmelden" })).toBeInTheDocument();
    await user.click(within(navigation).getByRole("button", { name: /Ereignisse/ }));
    expect(within(main).getByRole("heading", { level: 1 })).toHaveTextContent("Ereignisse und Warnungen");
  });
});
