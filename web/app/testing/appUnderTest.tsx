import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { App } from "../App";
import { clientFactory, type FakeClient } from "./fakeClient";

/** The whole client in strict mode; its clients are the given fakes, handed out in turn. */
export function renderApp(...clients: FakeClient[]) {
  const createClient = clientFactory(...clients);
  render(
    <StrictMode>
      <App createClient={createClient} />
    </StrictMode>,
  );
  return { createClient, user: userEvent.setup() };
}

/** Signs in on the sign-in screen as the fixture's account (a fake client takes any password). */
export async function signInThroughForm(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText("E-Mail-Adresse"), "ada@example.com");
  await user.type(screen.getByLabelText("Passwort"), "pw");
  await user.click(screen.getByRole("button", { name: "Willkommen zurück" }));
}
