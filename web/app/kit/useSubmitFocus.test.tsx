import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useSubmitFocus } from "./useSubmitFocus";

// When a submit button, disabled while its request runs, gets the focus back.

function Form({ busy }: { busy: boolean }) {
  const submit = useSubmitFocus(busy);
  return (
    <form>
      <input aria-label="Name" />
      <button type="submit" disabled={busy} ref={submit}>
        Senden
      </button>
    </form>
  );
}

describe("the submit focus", () => {
  /**
   * The webview drops the focus from a control that becomes disabled, to the page's body; the test's
   * document keeps it there, so the body takes it here.
   */
  const dropFocus = () =>
    act(() => {
      document.body.tabIndex = -1;
      document.body.focus();
      document.body.removeAttribute("tabindex");
    });

  it("gives the focus back to the button once its request has failed", () => {
    const { rerender } = render(<Form busy={false} />);
    act(() => screen.getByRole("button", { name: "Senden" }).focus());
    rerender(<Form busy />);
    dropFocus();
    expect(document.body).toHaveFocus();
    rerender(<Form busy={false} />);
    expect(screen.getByRole("button", { name: "Senden" })).toHaveFocus();
  });

  it("leaves the focus in the field it was sent from, and where the user took it meanwhile", () => {
    const { rerender } = render(<Form busy={false} />);
    const field = screen.getByRole("textbox", { name: "Name" });
    act(() => field.focus());
    rerender(<Form busy />);
    rerender(<Form busy={false} />);
    expect(field).toHaveFocus();

    act(() => screen.getByRole("button", { name: "Senden" }).focus());
    rerender(<Form busy />);
    act(() => field.focus());
    rerender(<Form busy={false} />);
    expect(field).toHaveFocus();
  });
});
