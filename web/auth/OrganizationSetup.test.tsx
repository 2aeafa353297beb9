import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { OrganizationSetup } from "./OrganizationSetup";

function renderSetup(
  onCreate = vi.fn(async (_name: string) => undefined),
  onLogout = vi.fn(async () => undefined),
) {
  render(<OrganizationSetup onCreate={onCreate} onLogout={onLogout} />);
  return { onCreate, onLogout, user: userEvent.setup() };
}

const nameField = () => screen.getByLabelText<HTMLInputElement>("Name der Organisation");
const createButton = () => screen.getByRole("button", { name: "Organisation erstellen" });

describe("OrganizationSetup", () => {
  it("opens with the name field focused and the button disabled", () => {
    renderSetup();
    expect(nameField()).toHaveFocus();
    expect(nameField()).toHaveAttribute("maxlength", "120");
    expect(createButton()).toBeDisabled();
    expect(screen.getByRole("main")).toHaveClass("login-shell", "organization-setup-shell");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Willkommenbei Tessaline.");
    expect(document.querySelector(".login-signal")).toBeNull();
  });

  it.each([
    { typed: "  A  ", enabled: false },
    { typed: "AB", enabled: true },
    { typed: " Nordlicht ", enabled: true },
  ])("enables the button for “$typed”: $enabled", async ({ typed, enabled }) => {
    const { user } = renderSetup();
    await user.type(nameField(), typed);
    if (enabled) expect(createButton()).toBeEnabled();
    else expect(createButton()).toBeDisabled();
  });

  it("passes the name as typed and shows the busy state", async () => {
    let finish!: () => void;
    const onCreate = vi.fn(() => new Promise<undefined>((done) => (finish = () => done(undefined))));
    const { user } = renderSetup(onCreate);
    await user.type(nameField(), " Nordlicht ");
    await user.click(createButton());
    expect(onCreate).toHaveBeenCalledWith(" Nordlicht ");
    const busy = screen.getByRole("button", { name: "Wird erstellt …" });
    expect(busy).toBeDisabled();
    await act(async () => finish());
    expect(createButton()).toBeEnabled();
  });

  it("takes a name of 120 characters and no more", async () => {
    const { onCreate, user } = renderSetup();
    await user.type(nameField(), "x".repeat(125));
    expect(nameField().value).toHaveLength(120);
    await user.click(createButton());
    expect(onCreate).toHaveBeenCalledWith("x".repeat(120));
  });

  it.each([
    { failure: new Error("Name bereits vergeben."), shown: "Name bereits vergeben." },
    { failure: "Schlüsselbund gesperrt", shown: "Schlüsselbund gesperrt" },
    { failure: undefined, shown: "Die Organisation konnte nicht erstellt werden." },
  ])("shows the failure “$shown”", async ({ failure, shown }) => {
    const { user } = renderSetup(vi.fn(() => Promise.reject(failure)));
    await user.type(nameField(), "Nordlicht");
    await user.click(createButton());
    expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(createButton()).toBeEnabled();
  });

  it("signs out for another account without showing a failure", async () => {
    const onLogout = vi.fn(() => Promise.reject(new Error("offline")));
    const { user } = renderSetup(undefined, onLogout);
    await user.click(screen.getByRole("button", { name: "Mit einem anderen Konto anmelden" }));
    expect(onLogout).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
