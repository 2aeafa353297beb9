import { act, cleanup, render, screen } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { useModalDialog } from "./useModalDialog";

const userEvent = userEventLib.setup({ delay: null });

interface DialogProps {
  fields?: boolean;
  named?: boolean;
  onEscape?: () => void;
  onClose: () => void;
}

/** A dialog as the pages draw them: drawn only while open, inside the page. */
function Dialog({ fields = true, named = false, onEscape, onClose }: DialogProps) {
  const note = useRef<HTMLTextAreaElement>(null);
  const backdrop = useModalDialog<HTMLDivElement>({ initialFocus: named ? note : undefined, onEscape });
  return (
    <div className="modal-backdrop" ref={backdrop}>
      <section role="dialog" aria-label="Dialog">
        <button type="button" aria-label="Schließen" onClick={onClose} />
        {fields ? (
          <>
            <select aria-label="Art" />
            <textarea aria-label="Notiz" ref={note} />
          </>
        ) : null}
      </section>
    </div>
  );
}

/** A frame like the application's: sidebar, main area with the page and the dialog, and a toast. */
function Frame({
  openerGone,
  closesOnEscape = false,
  toast = true,
  ...dialog
}: Omit<DialogProps, "onClose" | "onEscape"> & {
  /** What of the page goes when the dialog closes. */
  openerGone?: "button" | "row" | "list";
  closesOnEscape?: boolean;
  toast?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [gone, setGone] = useState(false);
  const removed = gone ? openerGone : undefined;
  const close = () => {
    setGone(true);
    setOpen(false);
  };
  return (
    <div className="app-shell">
      <aside>
        <button type="button">Übersicht</button>
      </aside>
      <main>
        <div className="page">
          <h1>Seite</h1>
          <p inert>Schon inert</p>
          {removed === "list" ? null : (
            <div className="list">
              {removed === "row" ? null : (
                <div className="row">
                  <span>Zeile</span>
                  {removed === "button" ? null : (
                    <button type="button" onClick={() => setOpen(true)}>
                      Öffnen
                    </button>
                  )}
                  <button type="button">In der Zeile</button>
                </div>
              )}
              <button type="button">In der Liste</button>
            </div>
          )}
          {open ? <Dialog {...dialog} onClose={close} onEscape={closesOnEscape ? close : undefined} /> : null}
        </div>
      </main>
      {toast ? (
        <div className="toast" role="status">
          <span>Gespeichert.</span>
          <button type="button">Meldung schließen</button>
        </div>
      ) : null}
    </div>
  );
}

const inert = () => Array.from(document.querySelectorAll("[inert]"), (element) => element.textContent);

describe("a modal dialog", () => {
  it("makes the rest of the page inert, of the toast only its button, and clears only its own marks", async () => {
    render(<Frame />);
    expect(inert()).toEqual(["Schon inert"]);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    expect(inert()).toEqual([
      "Übersicht",
      "Seite",
      "Schon inert",
      "ZeileÖffnenIn der ZeileIn der Liste",
      "Meldung schließen",
    ]);
    // The toast's message goes on being announced.
    expect(screen.getByRole("status")).not.toHaveAttribute("inert");
    expect(screen.getByRole("dialog").closest("[inert]")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Schließen" }));
    expect(inert()).toEqual(["Schon inert"]);
  });

  it("makes a toast that comes while it is open inert the same way", async () => {
    const { rerender } = render(<Frame toast={false} />);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    rerender(<Frame toast />);
    await act(async () => undefined);
    expect(screen.getByRole("button", { name: "Meldung schließen", hidden: true })).toHaveAttribute("inert");
    expect(screen.getByRole("status")).not.toHaveAttribute("inert");
    await userEvent.click(screen.getByRole("button", { name: "Schließen" }));
    expect(inert()).toEqual(["Schon inert"]);
  });

  it.each([
    ["the field it names", { named: true }, "Notiz"],
    ["its first field", {}, "Art"],
    ["its first control, without fields", { fields: false }, "Schließen"],
  ])("takes the focus to %s on opening", async (_what, props, focused) => {
    render(<Frame {...props} />);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    expect(screen.getByLabelText(focused)).toHaveFocus();
  });

  it.each([
    ["its opener", undefined, "Öffnen"],
    ["its row's first control, with the opener gone", "button", "In der Zeile"],
    ["its list's first control, with the row gone", "row", "In der Liste"],
  ] as const)("gives the focus back to %s on closing", async (_what, openerGone, focused) => {
    render(<Frame openerGone={openerGone} />);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    await userEvent.click(screen.getByRole("button", { name: "Schließen" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: focused })).toHaveFocus();
  });

  it("gives the focus to the page's heading when nothing around the opener is left", async () => {
    render(<Frame openerGone="list" />);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    await userEvent.click(screen.getByRole("button", { name: "Schließen" }));
    const heading = screen.getByRole("heading", { name: "Seite" });
    expect(heading).toHaveFocus();
    // Focusable from script only: no new Tab stop.
    expect(heading).toHaveAttribute("tabindex", "-1");
  });

  it("keeps the focus where it is in the dialog on a press on its backdrop, and stays open", async () => {
    render(<Frame />);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    const note = screen.getByLabelText("Notiz");
    await userEvent.click(note);
    const backdrop = document.querySelector(".modal-backdrop")!;
    await userEvent.pointer({ keys: "[MouseLeft]", target: backdrop });
    expect(note).toHaveFocus();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    // Inside the dialog a press goes on as ever: on a field it moves the focus there.
    await userEvent.pointer({ keys: "[MouseLeft]", target: screen.getByLabelText("Art") });
    expect(screen.getByLabelText("Art")).toHaveFocus();
  });

  it("closes on Escape wherever the focus is, and only when it is asked to", async () => {
    render(<Frame closesOnEscape />);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    act(() => (document.activeElement as HTMLElement).blur());
    expect(document.activeElement).toBe(document.body);
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Öffnen" })).toHaveFocus();

    // Without `onEscape` the key does nothing.
    cleanup();
    render(<Frame />);
    await userEvent.click(screen.getByRole("button", { name: "Öffnen" }));
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("stops listening for Escape once it is closed", async () => {
    const onEscape = vi.fn();
    const { unmount } = render(<Dialog onEscape={onEscape} onClose={() => undefined} />);
    await userEvent.keyboard("{Escape}");
    expect(onEscape).toHaveBeenCalledTimes(1);
    unmount();
    await userEvent.keyboard("{Escape}");
    expect(onEscape).toHaveBeenCalledTimes(1);
  });
});
