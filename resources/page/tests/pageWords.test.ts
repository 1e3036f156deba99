// What the page says instead of codes, and what it says when it comes back to the list: missing
// families and their tabs, connection flags, the unit's own codes, audio ports, the sample rates
// offered, the heading's unit name and a change the unit never confirmed.

import { beforeEach, describe, expect, it } from "vitest";
import type { Outcome } from "../src/bridge/client";
import { deviceId } from "../src/bridge/deviceId";
import { forgetGenerations, unitGeneration, type Generation } from "../src/bridge/generation";
import { CallLane } from "../src/lane";
import { actionReport, settingReport, takeUnconfirmedChange } from "../src/outcomes";
import { clockSourceCode, formatCode, rateChoices } from "../src/views/audioModel";
import { audioPortName } from "../src/views/audioPortNames";
import { absentFamily } from "../src/views/families";
import { forgetFormatsSeen, knownRates, noteFormatInForce } from "../src/views/formatsSeen";
import { initialCounts, reportsNoProcessors, type ProcessorCounts } from "../src/views/processorsModel";
import { noAnswer, waiting } from "../src/reading";
import { connectionFlagsText } from "../src/views/portsModel";
import { deviceSections } from "../src/views/sections";
import { rememberUnitName, unitName } from "../src/views/unitNames";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const first = deviceId("qvsound-02", "0000002C");
const second = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  forgetGenerations();
});

describe("families a unit has no form of", () => {
  it.each<[Generation | undefined, string | undefined, string | undefined]>([
    ["first", "This model has no MIDI processors.", "This model has no backup and restore of presets."],
    ["second", undefined, undefined],
    [undefined, undefined, undefined],
  ])("a %s-generation unit", (generation, processors, transfer) => {
    expect(absentFamily(generation, "processors")).toBe(processors);
    expect(absentFamily(generation, "presetTransfer")).toBe(transfer);
  });

  it.each<[string, Partial<ProcessorCounts>, boolean]>([
    ["every kind answered 0", {}, true],
    ["one kind of them", { tables: { state: "value", value: 1 } }, false],
    ["CC processors only", { ccProcessors: { state: "value", value: 4 } }, false],
    ["a count that did not come", { operations: noAnswer }, false],
    ["a count still asked", { algorithms: waiting }, false],
  ])("a second-generation model reports no MIDI processors: %s", (_case, change, none) => {
    const zero = { state: "value", value: 0 } as const;
    const counts: ProcessorCounts = { ...initialCounts, ccProcessors: zero, algorithms: zero, operations: zero, tables: zero, ...change };
    expect(reportsNoProcessors(counts)).toBe(none);
  });

  it("shows every tab until the generation is known, and no tab of a family a first-generation unit lacks", async () => {
    const labels = (device: typeof first) => deviceSections(device).map((tab) => tab.label);
    const all = ["Overview", "MIDI ports", "MIDI processors", "Audio", "Controls", "Network", "Firmware", "Failover", "USB", "Mixer", "Automation"];
    expect(labels(first)).toEqual(all);
    bridge.answer("GetAudioChannelsData", (device) => ((device as typeof first).productId === "vx4-8" ? [{ levels: [], mutes: [], pans: [], solos: [], stereos: [] }] : []));
    await unitGeneration(lane, first);
    await unitGeneration(lane, second);
    expect(labels(first)).toEqual(["Overview", "MIDI ports", "Audio", "Network", "Firmware", "Failover", "USB", "Mixer"]);
    expect(labels(second)).toEqual(all);
    expect(deviceSections(first).map((tab) => tab.path)).toContain("/devices/qvsound-02/0000002C/mixer");
  });

  it("gives a unit in its boot loader only its overview and firmware tabs, whatever its generation", async () => {
    bridge.answer("GetAudioChannelsData", () => [{ levels: [], mutes: [], pans: [], solos: [], stereos: [] }]);
    await unitGeneration(lane, second);
    for (const device of [first, second]) {
      expect(deviceSections(device, true)).toEqual([
        { path: `/devices/${device.productId}/${device.serialNo}`, label: "Overview" },
        { path: `/devices/${device.productId}/${device.serialNo}/firmware`, label: "Firmware" },
      ]);
    }
  });
});

describe("codes in words", () => {
  it.each<[number, string]>([
    [1, "connected"],
    [0, "not connected"],
    [3, "connect flags 3"],
  ])("connection flags %i of a first-generation unit read %j", (flags, text) => {
    expect(connectionFlagsText(flags)).toBe(text);
  });

  it("labels the unit's format and clock source as its codes", () => {
    expect(formatCode(24)).toBe("format code 24");
    expect(clockSourceCode(2)).toBe("clock source 2");
  });

  it.each<[typeof first, Generation, number, string]>([
    [first, "first", 1, "USB audio port 1"],
    [first, "first", 2, "USB audio port 2"],
    [second, "second", 3, "Audio port 3 · analog"],
    [second, "second", 4, "Audio port 4 · mixer"],
    [second, "second", 5, "Audio port 5"],
    [deviceId("lumbrx-2D", "0000000B07"), "second", 5, "Audio port 5 · mixer"],
    [deviceId("lumbrx-2D", "0000000B07"), "second", 4, "Audio port 4"],
  ])("%o: a %s-generation unit's audio port %i is %j", (device, generation, port, name) => {
    expect(audioPortName(device, generation, port)).toBe(name);
  });
});

describe("sample rates offered", () => {
  const options = (generation: Generation, depth: number | undefined, rate: number) =>
    rateChoices(first, generation === "first", depth, rate).map((option) => `${option.value}=${option.label}`);

  beforeEach(() => forgetFormatsSeen());

  it("a second-generation unit gets its four rates, an unknown code of its own first", () => {
    expect(options("second", undefined, 8)).toEqual(["5=44.1 kHz", "6=48 kHz", "7=88.2 kHz", "8=96 kHz"]);
    expect(options("second", undefined, 3)).toEqual(["3=Code 3", "5=44.1 kHz", "6=48 kHz", "7=88.2 kHz", "8=96 kHz"]);
  });

  it("a first-generation unit gets only the rates it was seen running at with the depth in force", () => {
    expect(options("first", 24, 7)).toEqual(["7=rate code 7"]);
    noteFormatInForce(first, 24, 7);
    noteFormatInForce(first, 24, 4);
    noteFormatInForce(first, 16, 9);
    // Reads that failed answer 0: no evidence.
    noteFormatInForce(first, 0, 11);
    noteFormatInForce(first, 24, 0);
    noteFormatInForce(first, undefined, 12);
    noteFormatInForce(first, 24, undefined);
    expect(options("first", 24, 7)).toEqual(["4=rate code 4", "7=rate code 7"]);
    expect(options("first", 16, 7)).toEqual(["7=rate code 7", "9=rate code 9"]);
    expect(options("first", 0, 7)).toEqual(["7=rate code 7"]);
    expect(options("first", undefined, 7)).toEqual(["7=rate code 7"]);
    // Another unit of the same model has seen nothing.
    expect(knownRates(deviceId("qvsound-02", "0000002D"), 24, 6)).toEqual([6]);
  });
});

describe("the unit's name in every view's heading", () => {
  const value = (text: string) => ({ state: "value", value: text }) as const;
  it.each([
    { serial: "01", devName: value("Stage left"), productName: value("Velmora X4"), shown: "Stage left" },
    { serial: "02", devName: value(""), productName: value("Velmora X4"), shown: "Velmora X4" },
    { serial: "03", devName: { state: "none" } as const, productName: value("Velmora X4"), shown: "Velmora X4" },
  ])("is its own name, else its product: unit $serial shows $shown", ({ serial, devName, productName, shown }) => {
    const unit = deviceId("vx4-8", serial);
    expect(unitName(unit)).toBe("vx4-8");
    rememberUnitName(unit, devName, productName);
    expect(unitName(unit)).toBe(shown);
    // A later read without an answer keeps the name known.
    rememberUnitName(unit, { state: "none" }, { state: "none" });
    expect(unitName(unit)).toBe(shown);
  });
});

describe("a change the unit did not confirm", () => {
  const none: Outcome<boolean> = { ok: false, error: { kind: "no-result", message: "no value" } };
  const late: Outcome<void> = { ok: false, error: { kind: "timeout", message: "late" } };
  it("is remembered until taken, and forgotten after a confirmed or refused one", () => {
    takeUnconfirmedChange();
    settingReport(none, "Set.");
    expect(takeUnconfirmedChange()).toBe(true);
    expect(takeUnconfirmedChange()).toBe(false);
    actionReport(late, "Sent.");
    settingReport({ ok: true, value: false }, "Set.");
    expect(takeUnconfirmedChange()).toBe(false);
    settingReport(none, "Set.");
    actionReport({ ok: true, value: undefined }, "Sent.");
    expect(takeUnconfirmedChange()).toBe(false);
    actionReport(late, "Sent.");
    expect(takeUnconfirmedChange()).toBe(true);
  });
});
