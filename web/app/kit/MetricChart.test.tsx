import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MetricChart, urlSafeId } from "./MetricChart";

function drawChart(values: number[], height?: number) {
  const { container } = render(<MetricChart values={values} height={height} label="CPU" />);
  const svg = container.querySelector("svg")!;
  return {
    svg,
    line: svg.querySelector("polyline")!.getAttribute("points"),
    area: svg.querySelector("polygon")!.getAttribute("points"),
    grid: Array.from(svg.querySelectorAll("line.chart-grid"), (el) => el.getAttribute("y1")),
  };
}

describe("MetricChart", () => {
  it("draws the placeholder series flat at the bottom of the default height", () => {
    const chart = drawChart([0, 0]);
    expect(chart.line).toBe("5,87 515,87");
    expect(chart.area).toBe("5,92 5,87 515,87 515,92");
    expect(chart.grid).toEqual(["29.44", "62.56"]);
    expect(chart.svg).toHaveAttribute("viewBox", "0 0 520 92");
  });

  it.each([
    ["spreads a series over the full height", [10, 20, 30], 100, "5,95 260,50 515,5"],
    ["does not stretch a range below 1", [0, 0.5], 92, "5,87 515,46"],
    ["puts a single value at the left edge", [4], 92, "5,87"],
    ["handles negative values", [-10, 0], 50, "5,45 515,5"],
  ])("%s", (_name, values, height, expected) => {
    expect(drawChart(values, height).line).toBe(expected);
  });

  it("fills the area from its own gradient and names itself", () => {
    const { container } = render(
      <>
        <MetricChart values={[1, 2]} label="Speicher" color="#55d2a4" />
        <MetricChart values={[1, 2]} label="Netzwerk" />
      </>,
    );
    const charts = Array.from(container.querySelectorAll("svg"));
    const ids = charts.map((svg) => svg.querySelector("linearGradient")!.id);
    expect(new Set(ids).size).toBe(2);
    charts.forEach((svg, index) => {
      expect(ids[index]).toMatch(/^[A-Za-z0-9_-]+$/);
      expect(svg.querySelector("polygon")).toHaveAttribute("fill", `url(#${ids[index]})`);
      expect(svg).toHaveAttribute("role", "img");
      expect(svg).toHaveAttribute("preserveAspectRatio", "none");
    });
    expect(charts[0]).toHaveAccessibleName("Speicher");
    expect(charts[0].querySelector("polyline")).toHaveAttribute("stroke", "#55d2a4");
    expect(charts[1].querySelector("polyline")).toHaveAttribute("stroke", "#77b7ff");
    expect(charts[1].querySelector("stop")).toHaveAttribute("stop-color", "#77b7ff");
  });

  it("keeps distinct ids distinct when making them url-safe", () => {
    const safe = [":r1:", "«r1»", "_r1_", "r1", "_3ar1_3a"].map(urlSafeId);
    expect(new Set(safe).size).toBe(5);
    safe.forEach((id) => expect(id).toMatch(/^[A-Za-z0-9_-]+$/));
  });
});
