// Elements refuse props they do not have and values of the wrong kind.
import { ui, h } from "quorvalent";

export function draw() {
  return [
    // @fails TS2353
    ui.button({ label: "Save", colour: "red" }),
    // @fails TS2322
    ui.progress({ value: "half" }),
    // @fails TS2741
    ui.select({ options: [{ label: "no value" }] }),
    // @fails TS2322
    ui.text("hello", { style: "body", weight: "heavy" }),
    // @fails TS2769
    h("input", { value: "x", rows: 3 }),
  ];
}
