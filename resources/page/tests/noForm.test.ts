// The page's lists of the operations each generation has no form of are the program's: every
// bridge name the page calls whose handler reaches an operation in that generation's table of
// fixed answers, and no other. A row added to either table for an operation the page calls
// fails here until the page's list (and the view that offers it) says what to do with it.

import { describe, expect, it } from "vitest";
import type { Generation } from "../src/bridge/generation";
import { hasForm } from "../src/views/families";
import firstGenerationTable from "../../../devicelib/sysex1/SysEx1Unsupported.h?raw";
import secondGenerationTable from "../../../devicelib/sysex2/SysEx2Unsupported.h?raw";

const handlerSources = Object.values(
  import.meta.glob("../../../app/api/*Handlers.cpp", { query: "?raw", import: "default", eager: true }),
);
const pageSources = [
  ...Object.values(import.meta.glob("../src/operations/*.ts", { query: "?raw", import: "default", eager: true })),
  ...Object.values(import.meta.glob("../src/bridge/generation.ts", { query: "?raw", import: "default", eager: true })),
];

// Every bridge name the page calls.
function pageNames(): string[] {
  const names = pageSources.flatMap((source) => Array.from(source.matchAll(/\b(?:call|act)\(\s*"([A-Za-z0-9]+)"/g), (m) => m[1]!));
  return [...new Set(names)].sort();
}

// Each handler row's bridge name with the device operations its body calls.
function handlerOperations(): Map<string, Set<string>> {
  const rows = new Map<string, Set<string>>();
  for (const source of handlerSources) {
    const starts = Array.from(source.matchAll(/\{"([A-Za-z0-9]+)",/g), (m) => [m[1]!, m.index] as const);
    starts.forEach(([name, at], i) => {
      const body = source.slice(at, starts[i + 1]?.[1] ?? source.length);
      const operations = Array.from(body.matchAll(/(?:\b[a-z]\w*(?:->|\.)([A-Z]\w*)\(|QuorvaneDevice::([A-Z]\w*))/g), (m) => m[1] ?? m[2]!);
      rows.set(name, new Set(operations));
    });
  }
  return rows;
}

function tableRows(table: string): Set<string> {
  return new Set(Array.from(table.matchAll(/#define QUORVANE_SYSEX[12]_NO_FORM_([A-Za-z0-9]+)\s/g), (m) => m[1]!));
}

describe("operations without a form", () => {
  it.each<[Generation, string]>([
    ["first", firstGenerationTable],
    ["second", secondGenerationTable],
  ])("the %s generation's are the page's names that reach its table of fixed answers", (generation, table) => {
    const fixed = tableRows(table);
    const handlers = handlerOperations();
    expect(fixed.size).toBeGreaterThan(10);
    expect(handlers.get("SetFailoverMode")).toEqual(new Set(["SetFailoverMode"]));
    const reaching = pageNames().filter((name) => [...(handlers.get(name) ?? [])].some((operation) => fixed.has(operation)));
    expect(pageNames().filter((name) => !hasForm(generation, name))).toEqual(reaching);
  });
});
