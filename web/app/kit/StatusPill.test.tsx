import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { ConnectionStatus } from "../../api/records";
import { StatusPill } from "./StatusPill";

describe("StatusPill", () => {
  it.each([
    ["online", true, "status-pill status-online compact", "Online"],
    ["offline", false, "status-pill status-offline", "Offline"],
    ["never_connected", false, "status-pill status-never_connected", "Nicht verbunden"],
    ["retired", false, "status-pill status-retired", ""],
  ])("%s (compact %s) has the classes %j and the label %j", (status, compact, classes, label) => {
    const { container } = render(<StatusPill status={status as ConnectionStatus} compact={compact} />);
    const pill = container.firstElementChild as HTMLElement;
    expect(pill.tagName).toBe("SPAN");
    expect(pill.className).toBe(classes);
    expect(pill).toHaveTextContent(label === "" ? /^$/ : label);
    const dot = pill.querySelector("svg")!;
    expect(dot).toHaveAttribute("aria-hidden", "true");
    expect(dot).toHaveAttribute("fill", "currentColor");
  });
});
