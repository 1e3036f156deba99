// Every bridge name the page's operation modules use is one the program registers: the API
// tables' rows and the control names, read from the program's sources.

import { describe, expect, it } from "vitest";
import { control } from "../src/operations/control";
import { audio } from "../src/operations/audio";
import { info } from "../src/operations/info";
import bridgeControlSource from "../../../app/api/BridgeFunctionNames.h?raw";
import audioHandlersSource from "../../../app/api/AudioHandlers.cpp?raw";
import infoHandlersSource from "../../../app/api/InfoHandlers.cpp?raw";
import portHandlersSource from "../../../app/api/PortHandlers.cpp?raw";
import ethernetHandlersSource from "../../../app/api/EthernetHandlers.cpp?raw";
import { ethernet } from "../src/operations/ethernet";
import { clearAll, port, processor } from "../src/operations/port";
import firmwareCapabilitySource from "../../../app/api/FirmwareCapabilityHandlers.cpp?raw";
import processorHandlersSource from "../../../app/api/ProcessorHandlers.cpp?raw";
import { controls } from "../src/operations/audio";
import { panelButtons } from "../src/operations/info";
import controlHandlersSource from "../../../app/api/ControlHandlers.cpp?raw";
import { failover } from "../src/operations/audio";
import { presets } from "../src/operations/info";
import presetHandlersSource from "../../../app/api/PresetHandlers.cpp?raw";
import failoverStatusHandlersSource from "../../../app/api/FailoverStatusHandlers.cpp?raw";
import { failoverSettings } from "../src/operations/audio";
import failoverHandlersSource from "../../../app/api/FailoverHandlers.cpp?raw";
import { usbPorts } from "../src/operations/port";
import { usbReservation } from "../src/operations/info";
import usbHostHandlersSource from "../../../app/api/UsbHostHandlers.cpp?raw";
import { audioSetup, meters, mixer } from "../src/operations/audio";
import mixerHandlersSource from "../../../app/api/MixerHandlers.cpp?raw";
import { automation } from "../src/operations/audio";

function rowNames(source: string): Set<string> {
  return new Set(Array.from(source.matchAll(/\{"([A-Za-z0-9]+)",/g), (match) => match[1]!));
}

function controlNames(source: string): Set<string> {
  const list = /bridgeControlNames\{([^}]*)\}/.exec(source)?.[1] ?? "";
  return new Set(Array.from(list.matchAll(/"([A-Za-z]+)"/g), (match) => match[1]!));
}

describe("bridge names", () => {
  it("info rows are rows of the program's information table", () => {
    // The information table holds the rows of these files.
    const table = new Set([
      ...rowNames(infoHandlersSource),
      ...rowNames(firmwareCapabilitySource),
    ]);
    expect(table.size).toBeGreaterThan(0);
    expect(Object.keys(info).filter((name) => !table.has(name))).toEqual([]);
  });

  it("audio rows are rows of the program's audio table", () => {
    const table = rowNames(audioHandlersSource);
    expect(table.size).toBeGreaterThan(0);
    expect(Object.keys(audio).filter((name) => !table.has(name))).toEqual([]);
  });

  it("port rows and ClearAll are rows of the program's port handlers", () => {
    const table = rowNames(portHandlersSource);
    expect(table.size).toBeGreaterThan(0);
    expect([...Object.keys(port), ...Object.keys(clearAll)].filter((name) => !table.has(name))).toEqual([]);
  });

  it("ethernet rows are rows of the program's Ethernet table", () => {
    const table = rowNames(ethernetHandlersSource);
    expect(table.size).toBe(19);
    expect(Object.keys(ethernet).filter((name) => !table.has(name))).toEqual([]);
  });

  it("processor rows are rows of the program's processor handlers", () => {
    const table = rowNames(processorHandlersSource);
    expect(table.size).toBeGreaterThan(0);
    expect(Object.keys(processor).filter((name) => !table.has(name))).toEqual([]);
  });

  it("control rows are the program's control names", () => {
    const names = controlNames(bridgeControlSource);
    expect(names.size).toBe(8);
    expect(Object.keys(control).filter((name) => !names.has(name))).toEqual([]);
  });

  it("control and panel-button rows are rows of the program's control handlers", () => {
    const table = rowNames(controlHandlersSource);
    expect(table.size).toBeGreaterThan(0);
    expect([...Object.keys(controls), ...Object.keys(panelButtons)].filter((name) => !table.has(name))).toEqual([]);
  });

  it("preset rows are rows of the program's information table", () => {
    const table = new Set([...rowNames(infoHandlersSource), ...rowNames(presetHandlersSource)]);
    expect(Object.keys(presets).filter((name) => !table.has(name))).toEqual([]);
  });

  it("failover rows are rows of the program's failover status handlers", () => {
    const table = rowNames(failoverStatusHandlersSource);
    expect(table.size).toBeGreaterThan(0);
    expect(Object.keys(failover).filter((name) => !table.has(name))).toEqual([]);
  });

  it("failover settings rows are rows of the program's failover handlers", () => {
    const table = rowNames(failoverHandlersSource);
    expect(table.size).toBe(34);
    expect(Object.keys(failoverSettings).filter((name) => !table.has(name))).toEqual([]);
  });

  it("USB rows are rows of the program's USB and information handlers", () => {
    const table = new Set([...rowNames(usbHostHandlersSource), ...rowNames(infoHandlersSource)]);
    expect(rowNames(usbHostHandlersSource).size).toBe(13);
    expect([...Object.keys(usbPorts), ...Object.keys(usbReservation)].filter((name) => !table.has(name))).toEqual([]);
  });

  it("mixer, meter and set-up rows are the program's mixer and audio handlers", () => {
    // The audio-port meter rows are the audio table's; the rest are the mixer handlers'.
    const table = new Set([...rowNames(mixerHandlersSource), ...rowNames(audioHandlersSource)]);
    const names = [...Object.keys(mixer), ...Object.keys(meters), ...Object.keys(audioSetup)];
    expect(names).toHaveLength(29);
    expect(names.filter((name) => !table.has(name))).toEqual([]);
  });
});

// The automation rows' handler file comes with the device side of the family; until then the
// page's calls find no such function and show the entries as unknown.
const automationHandlerSources = import.meta.glob("../../../app/api/AutomationHandlers.cpp", {
  query: "?raw",
  import: "default",
  eager: true,
});
const automationHandlersSource = Object.values(automationHandlerSources)[0];

describe("automation bridge names", () => {
  it.skipIf(automationHandlersSource === undefined)("automation rows are rows of the program's automation handlers", () => {
    const table = rowNames(automationHandlersSource ?? "");
    expect(Object.keys(automation).filter((name) => !table.has(name))).toEqual([]);
  });
});
