// Every bridge name the page's operation modules use is one the program registers: the API
// tables' rows and the control names, read from the program's sources.

import { describe, expect, it } from "vitest";
import { control } from "../src/operations/control";
import { info } from "../src/operations/info";
import { port } from "../src/operations/port";
import bridgeControlSource from "../../../app/api/BridgeFunctionNames.h?raw";
import infoHandlersSource from "../../../app/api/InfoHandlers.cpp?raw";
import connectionHandlersSource from "../../../app/api/ConnectionHandlers.cpp?raw";

function rowNames(source: string): Set<string> {
  return new Set(Array.from(source.matchAll(/\{"([A-Za-z0-9]+)",/g), (match) => match[1]!));
}

function controlNames(source: string): Set<string> {
  const list = /bridgeControlNames\{([^}]*)\}/.exec(source)?.[1] ?? "";
  return new Set(Array.from(list.matchAll(/"([A-Za-z]+)"/g), (match) => match[1]!));
}

describe("bridge names", () => {
  it("info rows are rows of the program's information table", () => {
    const table = rowNames(infoHandlersSource);
    expect(table.size).toBeGreaterThan(0);
    expect(Object.keys(info).filter((name) => !table.has(name))).toEqual([]);
  });

  it("port rows are rows of the program's port table", () => {
    const table = rowNames(connectionHandlersSource);
    expect(Object.keys(port).filter((name) => !table.has(name))).toEqual([]);
  });

  it("control rows are the program's control names", () => {
    const names = controlNames(bridgeControlSource);
    expect(names.size).toBe(8);
    expect(Object.keys(control).filter((name) => !names.has(name))).toEqual([]);
  });
});
