import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { User } from "../api/records";
import { sampleUser } from "../api/testing/sampleRecords";
import { LoginScreen, type LoginScreenProps } from "./LoginScreen";
import { deferred } from "../app/kit/testing/deferred";

function at(address: string) {
  window.history.replaceState(null, "", address);
}

const user: User = sampleUser({
  email: "ada@example.com",
  display_name: "Ada",
  is_email_verified: false,
  created_at: "2026-01-01T00:00:00.000Z",
});

function callbacks(overrides: Partial<LoginScreenProps> = {}): LoginScreenProps {
  return {
    onDemo: vi.fn(),
    onLogin: vi.fn(async () => undefined),
    onRegister: vi.fn(async () => user),
    onForgotPassword: vi.fn(async () => undefined),
    onResetPassword: vi.fn(async () => undefined),
    onVerifyEmail: vi.fn(async () => ({})),
    onResendVerification: vi.fn(async () => undefined),
    ...overrides,
  };
}

function renderScreen(address: string, overrides: Partial<LoginScreenProps> = {}) {
  at(address);
  const props = callbacks(overrides);
  const view = render(
    <StrictMode>
      <LoginScreen {...props} />
    </StrictMode>,
  );
  return { props, view, user: userEvent.setup() };
}

const field = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
const primary = () => document.querySelector<HTMLButtonElement>("button.primary-button");

afterEach(() => at("/"));

describe("LoginScreen modes", () => {
  const invitationSubtitle = "Melden Sie sich an oder erstellen Sie ein Konto, um die Einladung anzunehmen.";
  const loginSubtitle = "Melden Sie sich mit Ihrem Tessaline-Konto an.";
  const otherSubtitle = "Ihr Konto gilt für alle offiziellen Tessaline-Clients.";
  const loginFields = ["E-Mail-Adresse", "Passwort", "2FA-Code (falls aktiviert)"];

  it.each([
    { address: "/", title: "Willkommen zurück", subtitle: loginSubtitle, fields: loginFields },
    {
      address: "/app/accept-invitation?token=inv-1",
      title: "Willkommen zurück",
      subtitle: invitationSubtitle,
      fields: loginFields,
    },
    {
      address: "/accept-invitation",
      title: "Willkommen zurück",
      subtitle: loginSubtitle,
      fields: loginFields,
    },
    {
      address: "/accept-invitation?token=",
      title: "Willkommen zurück",
      subtitle: loginSubtitle,
      fields: loginFields,
    },
    {
      address: "/accept-invitation/?token=inv-1",
      title: "Willkommen zurück",
      subtitle: loginSubtitle,
      fields: loginFields,
    },
    {
      address: "/reset-password/x?token=r",
      title: "Willkommen zurück",
      subtitle: loginSubtitle,
      fields: loginFields,
    },
    {
      address: "/reset-password?token=r",
      title: "Neues Passwort",
      subtitle: otherSubtitle,
      fields: ["Passwort", "Passwort wiederholen"],
    },
    {
      address: "/web/reset-password",
      title: "Neues Passwort",
      subtitle: otherSubtitle,
      fields: ["Passwort", "Passwort wiederholen"],
    },
    { address: "/verify-email", title: "E-Mail wird bestätigt", subtitle: otherSubtitle, fields: [] },
  ])("$address opens “$title”", ({ address, title, subtitle, fields }) => {
    const { props } = renderScreen(address);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent(title);
    expect(screen.getByText(subtitle)).toBeInTheDocument();
    expect(
      screen.queryAllByRole("textbox").length + document.querySelectorAll("input[type=password]").length,
    ).toBe(fields.length);
    for (const label of fields) expect(field(label)).toBeInTheDocument();
    expect(
      screen.getByText("Der offizielle Tessaline-Server ist bereits sicher vorkonfiguriert."),
    ).toBeInTheDocument();
    if (title === "E-Mail wird bestätigt") {
      // Without a token nothing happens and there is nothing to press.
      expect(screen.queryAllByRole("button")).toHaveLength(0);
      expect(screen.queryByRole("alert")).toBeNull();
      expect(screen.queryByRole("status")).toBeNull();
      expect(props.onVerifyEmail).not.toHaveBeenCalled();
    } else {
      expect(primary()).toHaveTextContent(title);
    }
  });

  it("switches modes by its links, emptying only the two passwords", async () => {
    const { user } = renderScreen("/");
    await user.type(field("E-Mail-Adresse"), "ada@example.com");
    await user.type(field("Passwort"), "secret");
    await user.type(field("2FA-Code (falls aktiviert)"), "abc");
    await user.click(screen.getByRole("button", { name: "Konto erstellen" }));
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Konto erstellen");
    expect(field("E-Mail-Adresse")).toHaveValue("ada@example.com");
    expect(field("Passwort")).toHaveValue("");
    await user.type(field("Name"), "Ada");
    await user.type(field("Passwort"), "a-long-password");
    await user.click(screen.getByRole("button", { name: "Zurück zur Anmeldung" }));
    expect(field("Passwort")).toHaveValue("");
    expect(field("2FA-Code (falls aktiviert)")).toHaveValue("ABC");
    await user.click(screen.getByRole("button", { name: "Passwort vergessen" }));
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Passwort vergessen");
    expect(screen.queryByLabelText("Passwort")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Zurück zur Anmeldung" }));
    await user.click(screen.getByRole("button", { name: "Konto erstellen" }));
    expect(field("Name")).toHaveValue("Ada");
  });

  it("opens the demo", async () => {
    const { props, user } = renderScreen("/");
    await user.click(screen.getByRole("button", { name: "Demo öffnen" }));
    expect(props.onDemo).toHaveBeenCalledTimes(1);
  });
});

describe("LoginScreen sign-in", () => {
  it("passes the code upper-cased, and no code when the field is empty", async () => {
    const { props, user } = renderScreen("/");
    await user.type(field("E-Mail-Adresse"), "ada@example.com");
    await user.type(field("Passwort"), "pw");
    await user.type(field("2FA-Code (falls aktiviert)"), "ab12-cd");
    expect(field("2FA-Code (falls aktiviert)")).toHaveValue("AB12-CD");
    await user.click(primary()!);
    expect(props.onLogin).toHaveBeenLastCalledWith("ada@example.com", "pw", "AB12-CD");
    await user.clear(field("2FA-Code (falls aktiviert)"));
    await user.click(primary()!);
    expect(props.onLogin).toHaveBeenLastCalledWith("ada@example.com", "pw", undefined);
  });

  it("does not submit while a field breaks its constraint", async () => {
    const { props, user } = renderScreen("/");
    await user.type(field("E-Mail-Adresse"), "not-an-address");
    await user.type(field("Passwort"), "pw");
    await user.click(primary()!);
    expect(props.onLogin).not.toHaveBeenCalled();
  });

  it("shows the busy state on the primary button only, then the failure", async () => {
    const pending = deferred<void>();
    const { user } = renderScreen("/", { onLogin: () => pending.promise });
    await user.type(field("E-Mail-Adresse"), "ada@example.com");
    await user.type(field("Passwort"), "wrong");
    await user.click(primary()!);
    expect(primary()).toBeDisabled();
    expect(primary()).toHaveTextContent("Bitte warten …");
    expect(screen.getByRole("button", { name: "Demo öffnen" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Passwort vergessen" })).toBeEnabled();
    await act(async () => pending.reject(new Error("E-Mail-Adresse oder Passwort ist falsch.")));
    expect(screen.getByRole("alert")).toHaveTextContent("E-Mail-Adresse oder Passwort ist falsch.");
    expect(primary()).toBeEnabled();
    expect(field("Passwort")).toHaveValue("wrong");
  });

  it.each([
    { failure: "Secret Service nicht erreichbar", shown: "Secret Service nicht erreichbar" },
    { failure: { status: 0 }, shown: "Die Anfrage ist fehlgeschlagen." },
    { failure: new Error(""), shown: null },
  ])("shows $shown for the failure $failure", async ({ failure, shown }) => {
    const { user } = renderScreen("/", { onLogin: () => Promise.reject(failure) });
    await user.type(field("E-Mail-Adresse"), "ada@example.com");
    await user.type(field("Passwort"), "pw");
    await user.click(primary()!);
    if (shown === null) expect(screen.queryByRole("alert")).toBeNull();
    else expect(screen.getByRole("alert")).toHaveTextContent(shown);
  });
});

describe("LoginScreen account operations", () => {
  it.each([
    { verified: true, notice: "Ihr Konto wurde erstellt. Sie können sich jetzt anmelden." },
    { verified: false, notice: "Ihr Konto wurde erstellt. Bitte bestätigen Sie Ihre E-Mail-Adresse." },
  ])(
    "registers and returns to sign-in with the fields kept (verified: $verified)",
    async ({ verified, notice }) => {
      const onRegister = vi.fn(async () => ({ ...user, is_email_verified: verified }));
      const { user: typist } = renderScreen("/", { onRegister });
      await typist.click(screen.getByRole("button", { name: "Konto erstellen" }));
      await typist.type(field("Name"), "Ada");
      await typist.type(field("E-Mail-Adresse"), "ada@example.com");
      await typist.type(field("Passwort"), "correct horse 1");
      await typist.type(field("Passwort wiederholen"), "correct horse 1");
      await typist.click(primary()!);
      expect(onRegister).toHaveBeenCalledWith("ada@example.com", "correct horse 1", "Ada");
      expect(screen.getByRole("status")).toHaveTextContent(notice);
      expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Willkommen zurück");
      expect(field("E-Mail-Adresse")).toHaveValue("ada@example.com");
      expect(field("Passwort")).toHaveValue("correct horse 1");
    },
  );

  it("refuses differing passwords before anything is called", async () => {
    const { props, user } = renderScreen("/");
    await user.click(screen.getByRole("button", { name: "Konto erstellen" }));
    await user.type(field("Name"), "Ada");
    await user.type(field("E-Mail-Adresse"), "ada@example.com");
    await user.type(field("Passwort"), "correct horse 1");
    await user.type(field("Passwort wiederholen"), "correct horse 2");
    await user.click(primary()!);
    expect(screen.getByRole("alert")).toHaveTextContent("Die Passwörter stimmen nicht überein.");
    expect(props.onRegister).not.toHaveBeenCalled();
    expect(primary()).toBeEnabled();
  });

  it("asks for the reset e-mail and stays in its mode", async () => {
    const { props, user } = renderScreen("/");
    await user.click(screen.getByRole("button", { name: "Passwort vergessen" }));
    await user.type(field("E-Mail-Adresse"), "ada@example.com");
    await user.click(primary()!);
    expect(props.onForgotPassword).toHaveBeenCalledWith("ada@example.com");
    expect(screen.getByRole("status")).toHaveTextContent(
      "Falls ein aktives Konto existiert, wurde eine E-Mail zum Zurücksetzen versendet.",
    );
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Passwort vergessen");
  });

  it.each([
    { address: "/reset-password?token=tok%2B1", repeat: "new password 12", called: true, message: null },
    {
      address: "/reset-password",
      repeat: "new password 12",
      called: false,
      message: "Der Link enthält kein Reset-Token.",
    },
    // The comparison comes before the token check.
    {
      address: "/reset-password",
      repeat: "other password 1",
      called: false,
      message: "Die Passwörter stimmen nicht überein.",
    },
  ])("resets on $address", async ({ address, repeat, called, message }) => {
    const { props, user } = renderScreen(address);
    await user.type(field("Passwort"), "new password 12");
    await user.type(field("Passwort wiederholen"), repeat);
    await user.click(primary()!);
    if (called) {
      expect(props.onResetPassword).toHaveBeenCalledWith("tok+1", "new password 12");
      expect(screen.getByRole("status")).toHaveTextContent(
        "Ihr Passwort wurde geändert. Sie können sich jetzt anmelden.",
      );
      expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Willkommen zurück");
      expect(field("Passwort")).toHaveValue("new password 12");
    } else {
      expect(props.onResetPassword).not.toHaveBeenCalled();
      expect(screen.getByRole("alert")).toHaveTextContent(message!);
    }
  });

  it("resends the verification only with an address, keeping the notice", async () => {
    const onResendVerification = vi.fn(async () => undefined);
    const { user } = renderScreen("/", { onResendVerification });
    const resend = screen.getByRole("button", { name: "Bestätigung erneut senden" });
    await user.click(resend);
    expect(screen.getByRole("alert")).toHaveTextContent("Geben Sie zuerst Ihre E-Mail-Adresse ein.");
    expect(onResendVerification).not.toHaveBeenCalled();
    await user.type(field("E-Mail-Adresse"), "ada");
    await user.click(resend);
    expect(onResendVerification).toHaveBeenCalledWith("ada");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(
      "Falls das Konto noch nicht bestätigt ist, wurde eine neue E-Mail versendet.",
    );
  });

  it("shows the fallback of a failed resend", async () => {
    const { user } = renderScreen("/", { onResendVerification: () => Promise.reject({ code: 503 }) });
    await user.type(field("E-Mail-Adresse"), "ada@example.com");
    await user.click(screen.getByRole("button", { name: "Bestätigung erneut senden" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Die E-Mail konnte nicht angefordert werden.");
  });
});

describe("LoginScreen e-mail confirmation", () => {
  it("confirms once under strict mode and returns to sign-in", async () => {
    const pending = deferred<unknown>();
    const onVerifyEmail = vi.fn(() => pending.promise);
    renderScreen("/verify-email?token=abc&token=second", { onVerifyEmail });
    expect(screen.getByRole("status")).toHaveTextContent("Bestätigung wird geprüft …");
    expect(primary()).toBeNull();
    await act(async () => pending.resolve({}));
    expect(onVerifyEmail).toHaveBeenCalledTimes(1);
    expect(onVerifyEmail).toHaveBeenCalledWith("abc");
    expect(screen.getByRole("status")).toHaveTextContent(
      "Ihre E-Mail-Adresse wurde bestätigt. Sie können sich jetzt anmelden.",
    );
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Willkommen zurück");
  });

  it.each([
    { failure: new Error("Token abgelaufen"), shown: "Token abgelaufen" },
    { failure: { status: 400 }, shown: "Der Bestätigungslink ist ungültig oder abgelaufen." },
  ])("stays on the failed confirmation with “$shown” and nothing to press", async ({ failure, shown }) => {
    renderScreen("/verify-email?token=abc", { onVerifyEmail: () => Promise.reject(failure) });
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("E-Mail wird bestätigt");
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("ignores an answer that arrives after the screen has gone", async () => {
    const pending = deferred<unknown>();
    const onVerifyEmail = vi.fn(() => pending.promise);
    const { view } = renderScreen("/verify-email?token=abc", { onVerifyEmail });
    view.unmount();
    const errors = vi.spyOn(console, "error");
    await act(async () => pending.resolve({}));
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe("LoginScreen layout", () => {
  it("draws the brand column with its decoration hidden from assistive technology", () => {
    renderScreen("/");
    const shell = screen.getByRole("main");
    expect(shell).toHaveClass("login-shell");
    expect(within(shell).getByRole("heading", { level: 1 })).toHaveTextContent("Ihre Systeme.Klar im Blick.");
    expect(document.querySelector(".login-signal")).toHaveAttribute("aria-hidden", "true");
    expect(document.querySelectorAll(".login-signal > span")).toHaveLength(7);
    expect(document.querySelectorAll(".brand-mark.large > span")).toHaveLength(3);
    expect(screen.getByText("Sicher für macOS und Windows")).toBeInTheDocument();
  });
});
