import { act, render, screen } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { Toast } from "./Toast";

const userEvent = userEventLib.setup({ delay: null });

function Frame({ toast, switchShown = true }: { toast: boolean; switchShown?: boolean }) {
  return (
    <>
      <main>
        <h1>Berichte</h1>
        {switchShown ? <button type="button">Zeitplan</button> : null}
      </main>
      {toast ? <Toast message="Zeitplan wurde aktiviert." onClose={() => undefined} /> : null}
    </>
  );
}

describe("the toast", () => {
  it.each([
    ["where it came from", true, () => screen.getByRole("button", { name: "Zeitplan" })],
    ["the page's heading, when that is gone", false, () => screen.getByRole("heading", { name: "Berichte" })],
  ])("gives the focus it had to %s when it goes", async (_where, switchShown, expected) => {
    const { rerender } = render(<Frame toast />);
    act(() => screen.getByRole("button", { name: "Zeitplan" }).focus());
    await userEvent.tab();
    expect(screen.getByRole("button", { name: "Schließen" })).toHaveFocus();
    rerender(<Frame toast={false} switchShown={switchShown} />);
    await act(async () => undefined);
    expect(expected()).toHaveFocus();
  });

  it("leaves the focus alone when it goes without having it", async () => {
    const { rerender } = render(<Frame toast />);
    const control = screen.getByRole("button", { name: "Zeitplan" });
    act(() => control.focus());
    rerender(<Frame toast={false} />);
    await act(async () => undefined);
    expect(control).toHaveFocus();
  });
});
