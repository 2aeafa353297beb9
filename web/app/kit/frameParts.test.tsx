import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Server } from "lucide-react";
import { describe, expect, it, vi } from "vitest";
import type { Platform } from "../../api/records";
import { EmptyState } from "./EmptyState";
import { IconButton } from "./IconButton";
import { PageHeader } from "./PageHeader";
import { PlatformIcon } from "./PlatformIcon";

describe("PlatformIcon", () => {
  it.each([
    ["linux", "◆", "Linux"],
    ["macos", "⌘", "macOS"],
    ["windows", "⊞", "Windows"],
    ["solaris", "◆", ""],
  ])("%s shows %s labelled %j", (platform, glyph, label) => {
    const { container } = render(<PlatformIcon platform={platform as Platform} />);
    const icon = container.firstElementChild!;
    expect(icon).toHaveClass("platform-icon", `platform-${platform}`);
    expect(icon).toHaveTextContent(glyph);
    expect(icon).toHaveAttribute("aria-label", label);
    // An image to assistive technology where it has a name to give.
    expect(icon.getAttribute("role")).toBe(label ? "img" : null);
  });
});

describe("PageHeader", () => {
  it("renders eyebrow, title, detail and actions when given", () => {
    const { container } = render(
      <PageHeader eyebrow="Flotte" title="Übersicht" detail="Alle Geräte" actions={<button>Neu</button>} />,
    );
    expect(container.querySelector(".page-header .eyebrow")).toHaveTextContent("Flotte");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Übersicht");
    expect(container.querySelector(".page-actions")).toContainElement(screen.getByRole("button"));
  });

  it("leaves out eyebrow and actions but keeps an empty detail paragraph", () => {
    const { container } = render(<PageHeader eyebrow="" title="Berichte" />);
    expect(container.querySelector(".eyebrow")).toBeNull();
    expect(container.querySelector(".page-actions")).toBeNull();
    const paragraph = container.querySelector(".page-header p");
    expect(paragraph).not.toBeNull();
    expect(paragraph).toBeEmptyDOMElement();
  });
});

describe("IconButton", () => {
  it("is a named plain button that calls its handler", async () => {
    const onClick = vi.fn();
    render(
      <IconButton label="Schließen" onClick={onClick}>
        <Server />
      </IconButton>,
    );
    const button = screen.getByRole("button", { name: "Schließen" });
    expect(button).toHaveClass("icon-button");
    expect(button).toHaveAttribute("type", "button");
    await userEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("does nothing without a handler, also inside a form", async () => {
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <IconButton label="Mehr">
          <Server />
        </IconButton>
      </form>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Mehr" }));
    expect(onSubmit).not.toHaveBeenCalled();
  });
});

describe("EmptyState", () => {
  it("always renders icon tile, title and detail", () => {
    const { container } = render(<EmptyState icon={<Server />} title="Keine Geräte" detail="" />);
    const [tile, title, detail] = Array.from(container.querySelector(".empty-state")!.children);
    expect(tile.tagName).toBe("SPAN");
    expect(tile.querySelector("svg")).not.toBeNull();
    expect(title).toHaveTextContent("Keine Geräte");
    expect(detail.tagName).toBe("P");
  });
});
