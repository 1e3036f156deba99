// The families of settings a first-generation unit has no form of: their views say so in one
// line and read nothing more, and a family that is a whole section loses its tab. A
// second-generation model that reports none of a family gets the same line.

import type { Generation } from "../bridge/generation";

export type Family = "processors" | "controls" | "automation" | "presetTransfer";

const absentText: Readonly<Record<Family, string>> = {
  processors: "This model has no MIDI processors.",
  controls: "This model has no controls.",
  automation: "This model has no audio automation.",
  presetTransfer: "This model has no backup and restore of presets.",
};

// The line a view shows when the unit itself reports that it has none of the family.
export function familyAbsentText(family: Family): string {
  return absentText[family];
}

// The line a view shows instead of the family, or undefined when the unit may have it (a
// generation not yet known counts as having it).
export function absentFamily(generation: Generation | undefined, family: Family): string | undefined {
  return generation === "first" ? absentText[family] : undefined;
}
