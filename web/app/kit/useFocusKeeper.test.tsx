import { act, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { useFocusKeeper } from "./useFocusKeeper";

// Where the focus goes when the control that has it goes away inside a kept list.

interface Row {
  name: string;
  /** The row's controls, by name; "Neu" stands where a replaced one was. */
  controls: string[];
}

function List({ rows }: { rows: Row[] }) {
  const list = useRef<HTMLDivElement>(null);
  useFocusKeeper(list);
  return (
    <>
      <button type="button">Davor</button>
      <div role="table" aria-label="Liste" ref={list}>
        {rows.map((row) => (
          <div role="row" key={row.name}>
            <span role="cell">{row.name}</span>
            {row.controls.map((control) => (
              <button type="button" key={control}>
                {control}
              </button>
            ))}
          </div>
        ))}
      </div>
      <button type="button">Danach</button>
    </>
  );
}

const three: Row[] = [
  { name: "eins", controls: ["eins-a", "eins-b"] },
  { name: "zwei", controls: ["zwei-a"] },
  { name: "drei", controls: ["drei-a"] },
];

/** `rows` with `name`'s controls as given, or without the row where `controls` is null. */
function changed(name: string, controls: string[] | null): Row[] {
  return three.flatMap((row) => (row.name !== name ? [row] : controls ? [{ ...row, controls }] : []));
}

describe("the focus keeper", () => {
  it.each<[string, string, Row[], string]>([
    ["the same row's next control", "eins-a", changed("eins", ["eins-b"]), "eins-b"],
    ["the control that took the gone one's place", "zwei-a", changed("zwei", ["Neu"]), "Neu"],
    [
      "the next row's first control, when its row has none left",
      "eins-b",
      changed("eins", ["eins-a"]),
      "zwei-a",
    ],
    ["the next row's first control, when its row goes", "zwei-a", changed("zwei", null), "drei-a"],
    [
      "a later row's control, past rows without any",
      "eins-a",
      [three[0], { name: "zwei", controls: [] }, three[2]].map((row) =>
        row.name === "eins" ? { ...row, controls: [] } : row,
      ),
      "drei-a",
    ],
  ])("hands the focus to %s", async (_where, focused, next, expected) => {
    const { rerender } = render(<List rows={three} />);
    act(() => screen.getByRole("button", { name: focused }).focus());
    rerender(<List rows={next} />);
    await act(async () => undefined);
    expect(screen.getByRole("button", { name: expected })).toHaveFocus();
  });

  it("holds the focus on the list itself when no control is left after the gone one, until it moves on", async () => {
    const { rerender } = render(<List rows={three} />);
    act(() => screen.getByRole("button", { name: "drei-a" }).focus());
    rerender(<List rows={changed("drei", null)} />);
    await act(async () => undefined);
    const list = screen.getByRole("table", { name: "Liste" });
    expect(list).toHaveFocus();
    expect(list).toHaveAttribute("tabindex", "-1");
    act(() => screen.getByRole("button", { name: "Danach" }).focus());
    expect(list).not.toHaveAttribute("tabindex");
  });

  it("leaves the focus where it went when the control it came from goes later", async () => {
    const { rerender } = render(<List rows={three} />);
    act(() => screen.getByRole("button", { name: "zwei-a" }).focus());
    act(() => screen.getByRole("button", { name: "Danach" }).focus());
    rerender(<List rows={changed("zwei", null)} />);
    await act(async () => undefined);
    expect(screen.getByRole("button", { name: "Danach" })).toHaveFocus();
  });
});
