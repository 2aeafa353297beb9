import { act, render, screen } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Device, Workspace } from "../api/records";
import { fakeViewport, spacerHeights } from "../app/kit/testing/fakeViewport";
import { device, workspaceOf } from "../app/kit/testing/workspaceFixture";
import { DevicesPage } from "./DevicesPage";

// The device list of a large fleet draws only the entries in view; jsdom has no layout, so a fake
// viewport says what is in view. Entries are 57 px high, the view 300 px: six rows and a margin.

const userEvent = userEventLib.setup({ delay: null });
const rowHeight = 57;

const fleet: Device[] = Array.from({ length: 1000 }, (_, index) => ({
  ...device(`d${index}`, "org-1"),
  name: `Gerät ${String(index).padStart(4, "0")}`,
  hostname: `host-${index}.example`,
  connection_status: index % 3 === 0 ? "offline" : "online",
}));

function workspace(): Workspace {
  return { ...workspaceOf(), devices: fleet, metrics: {}, series: {}, snapshots: {} };
}

function renderList(selectedId = "") {
  const view = fakeViewport(300);
  const onSelect = vi.fn();
  const result = render(
    view.wrap(
      <DevicesPage key={selectedId} workspace={workspace()} selectedId={selectedId} onSelect={onSelect} />,
    ),
  );
  const list = document.querySelector(".device-list")!;
  const names = () => Array.from(list.querySelectorAll("button strong"), (name) => name.textContent);
  /** Spacers and drawn entries always add up to the whole list's height. */
  const fullHeight = () =>
    spacerHeights(list).reduce((sum, height) => sum + height, 0) +
    list.querySelectorAll(":scope > button").length * rowHeight;
  return { ...result, view, onSelect, list, names, fullHeight };
}

describe("the device list of a large fleet", () => {
  it("draws the entries in view and a margin, and follows the scrolling", () => {
    const { view, names, fullHeight } = renderList();
    expect(names()[0]).toBe("Gerät 0000");
    expect(names().length).toBeLessThan(40);
    expect(fullHeight()).toBe(1000 * rowHeight);

    view.scrollTo(500 * rowHeight);
    expect(names()).toContain("Gerät 0500");
    expect(names()).toContain("Gerät 0505");
    expect(names()).not.toContain("Gerät 0000");
    expect(names().length).toBeLessThan(40);
    expect(fullHeight()).toBe(1000 * rowHeight);

    view.scrollTo(1000 * rowHeight - 300);
    expect(names().at(-1)).toBe("Gerät 0999");
    expect(fullHeight()).toBe(1000 * rowHeight);
  });

  it("searches and filters the whole fleet, not only the entries drawn", async () => {
    const { view, names, fullHeight } = renderList();
    view.scrollTo(300 * rowHeight);
    const search = screen.getByRole("textbox", { name: "Geräte suchen" });
    await userEvent.type(search, "host-977.");
    expect(names()).toEqual(["Gerät 0977"]);
    expect(fullHeight()).toBe(rowHeight);

    await userEvent.clear(search);
    await userEvent.type(search, "gerät 09");
    // A hundred matches: the list is shorter than the scroll position, so its end is in view (the
    // engine moves the scroll position back to it), and its top once scrolled there.
    expect(names().at(-1)).toBe("Gerät 0999");
    expect(fullHeight()).toBe(100 * rowHeight);
    view.scrollTo(0);
    expect(names()[0]).toBe("Gerät 0900");
    await userEvent.click(screen.getByRole("button", { name: /^Offline \d+$/ }));
    expect(names()[0]).toBe("Gerät 0900");
    expect(names()).not.toContain("Gerät 0901");
    expect(fullHeight()).toBe(34 * rowHeight);
  });

  it("selects an entry drawn after scrolling, and shows the selection in view when the list opens again", async () => {
    const first = renderList();
    first.view.scrollTo(700 * rowHeight);
    await userEvent.click(screen.getByText("Gerät 0702", { selector: ".device-list strong" }));
    expect(first.onSelect).toHaveBeenCalledWith("d702");
    first.unmount();

    // The root opens the page afresh for the new selection.
    const again = renderList("d702");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Gerät 0702");
    expect(again.list.querySelector(".selected strong")).toHaveTextContent("Gerät 0702");
    // Scrolled so that the entry sits in the middle of the view.
    const top = 702 * rowHeight;
    expect(again.view.offset()).toBeLessThanOrEqual(top);
    expect(again.view.offset() + 300).toBeGreaterThanOrEqual(top + rowHeight);
    expect(again.fullHeight()).toBe(1000 * rowHeight);
  });

  it("keeps the focused entry drawn while the list scrolls away, and Tab reaches the next entry", async () => {
    const { view, names } = renderList();
    const entry = screen.getByText("Gerät 0003", { selector: ".device-list strong" }).closest("button")!;
    act(() => entry.focus());
    view.scrollTo(600 * rowHeight);
    expect(names()).toContain("Gerät 0600");
    expect(names()).toEqual(expect.arrayContaining(["Gerät 0002", "Gerät 0003", "Gerät 0004"]));
    expect(document.activeElement).toBe(entry);

    await userEvent.tab();
    expect(document.activeElement?.querySelector("strong")).toHaveTextContent("Gerät 0004");
    await userEvent.tab({ shift: true });
    await userEvent.tab({ shift: true });
    expect(document.activeElement?.querySelector("strong")).toHaveTextContent("Gerät 0002");

    // Once the focus leaves the list, the entries out of view are dropped again.
    await userEvent.click(screen.getByRole("textbox", { name: "Geräte suchen" }));
    view.scrollTo(600 * rowHeight + 1);
    expect(names()).not.toContain("Gerät 0003");
  });
});
