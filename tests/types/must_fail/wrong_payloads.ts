// Handlers get the payload their event carries, and no other.
import { ui } from "quorvalent";

export function draw() {
  return [
    // @fails TS2322
    ui.input({ onChange: (value: number) => value + 1 }),
    // @fails TS2322
    ui.checkbox({ onChange: (checked: string) => checked.length }),
    // @fails TS2322
    ui.tree({ items: [], onSelect: (item: { id: string }) => item.id }),
    // @fails TS2322
    ui.tabs({ tabs: [{ value: "a", label: "A" }], onChange: (index: number) => index }),
  ];
}
