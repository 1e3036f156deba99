// The views' logic against the fake bridge: the device list's polling and name reads, a unit
// awaited back from its restart, the overview's reads, its connection poll, preset loading that
// stops with the view, and the name rule.

import { describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { deviceNameProblem } from "../src/views/deviceNames";
import { watchDeviceList, type ListedDevice } from "../src/views/deviceListModel";
import {
  connectionLabel,
  initialOverview,
  loadPresetNames,
  presetChoiceLabel,
  readOverview,
  rebootUnit,
  watchConnection,
  type OverviewState,
} from "../src/views/overviewModel";
import { factoryReset } from "../src/views/presetsModel";
import { leftForRestart } from "../src/views/restartModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unitA = deviceId("vx4-8", "00ABCDEF12");
const unitB = deviceId("vx1-4", "0000001A");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

describe("device list", () => {
  it("lists units, reads names of new ones only, and keeps the list when a poll gets no value", async () => {
    let listed: unknown[] = [[unitA]];
    bridge.answer("GetDevices", () => listed);
    bridge.answer("GetProductName", (d) => [(d as { productId: string }).productId === "vx4-8" ? "Velmora X4" : "Velmora X1"]);
    bridge.answer("GetDevName", () => []);
    let shown: readonly ListedDevice[] = [];
    watchDeviceList(lane, (devices) => (shown = devices));
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([{ id: unitA, key: "vx4-8/00ABCDEF12", productName: { state: "value", value: "Velmora X4" }, devName: { state: "none" } }]);

    listed = [[unitA, unitB]];
    await vi.advanceTimersByTimeAsync(2000);
    expect(shown.map((d) => d.key)).toEqual(["vx4-8/00ABCDEF12", "vx1-4/0000001A"]);
    expect(bridge.callsOf("GetProductName").map((c) => c.device)).toEqual([unitA, unitB]);

    listed = [];
    await vi.advanceTimersByTimeAsync(2000);
    expect(shown.length).toBe(2);

    listed = [[unitB]];
    await vi.advanceTimersByTimeAsync(2000);
    expect(shown.map((d) => d.key)).toEqual(["vx1-4/0000001A"]);
    expect(bridge.callsOf("GetDevices").length).toBe(4);
    expect(bridge.callsOf("GetDevices").every((c) => c.device === 0)).toBe(true);
  });

  it("stops polling when the list closes", async () => {
    bridge.reply("GetDevices", []);
    watchDeviceList(lane, () => {});
    await vi.advanceTimersByTimeAsync(0);
    lane.close();
    await vi.advanceTimersByTimeAsync(10000);
    expect(bridge.callsOf("GetDevices").length).toBe(1);
  });
});

describe("a unit told to restart", () => {
  // The list opened after the unit left; `listed` says, poll by poll, whether it is listed, and
  // `connected` whether the program finds it connected (its list may lag by a scan).
  function awaitUnit(listed: (poll: number) => boolean, connected: (poll: number) => boolean = () => true) {
    let poll = 0;
    bridge.answer("GetDevices", () => [listed(poll++) ? [unitB, unitA] : [unitB]]);
    bridge.answer("IsConnected", () => [connected(poll - 1)]);
    bridge.reply("GetProductName", "Velmora X4").reply("GetDevName", "");
    const onBack = vi.fn();
    const onNotBack = vi.fn();
    watchDeviceList(lane, () => {}, { device: unitA, onBack, onNotBack });
    return { onBack, onNotBack };
  }

  it("is waited for until it is listed again, then the list goes back to it once", async () => {
    const { onBack, onNotBack } = awaitUnit((poll) => poll >= 3);
    await vi.advanceTimersByTimeAsync(4000);
    expect(onBack).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    expect(onBack).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(onNotBack).not.toHaveBeenCalled();
  });

  it("is back only once the program finds it connected, not while its list still holds the unit gone", async () => {
    const { onBack } = awaitUnit(() => true, (poll) => poll >= 2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onBack).not.toHaveBeenCalled();
    expect(bridge.callsOf("IsConnected").map((c) => c.device)).toEqual([unitA, unitA]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("is said not to have come back when a minute passed first, and not before", async () => {
    const { onBack, onNotBack } = awaitUnit((poll) => poll >= 31);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(onNotBack).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    expect(onNotBack).toHaveBeenCalledTimes(1);
    // Listed later, it is shown in the list; the page stays there.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(onBack).not.toHaveBeenCalled();
    expect(onNotBack).toHaveBeenCalledTimes(1);
  });

  it.each([
    { what: "a reboot", send: () => rebootUnit(lane, unitA), name: "Reboot", text: "Reboot sent." },
    { what: "a factory reset", send: () => factoryReset(lane, unitA), name: "FactoryReset", text: "Factory reset sent." },
  ])("after $what the program took, its leaving within 30 s is taken for the restart", async ({ send, name, text }) => {
    await expect(send()).resolves.toEqual({ tone: "success", text });
    expect(bridge.callsOf(name).map((c) => c.device)).toEqual([unitA]);
    expect(leftForRestart(unitB)).toBe(false);
    expect(leftForRestart(unitA, Date.now() + 29_000)).toBe(true);
    // Used up.
    expect(leftForRestart(unitA)).toBe(false);

    await send();
    expect(leftForRestart(unitA, Date.now() + 31_000)).toBe(false);
  });

  it.each(["Reboot", "FactoryReset"])("after %s could not be sent, the unit leaving is taken as gone", async (name) => {
    bridge.omit(name);
    const report = await (name === "Reboot" ? rebootUnit(lane, unitA) : factoryReset(lane, unitA));
    expect(report?.tone).toBe("danger");
    expect(leftForRestart(unitA)).toBe(false);
  });
});

describe("overview", () => {
  function unitAnswers() {
    bridge
      .reply("GetDevName", "")
      .reply("GetProductName", "Velmora X4")
      .reply("GetFirmwareVersion", "1.4.2")
      .reply("GetHardwareVersion", "2.1")
      .reply("GetIsBootloader", false)
      .reply("GetDevMIDIPortInfo", 2)
      .reply("GetPresetMax", 3)
      .answer("GetPresetName", (_d, [preset]) => (preset === 1 ? [] : [`Preset ${preset}`]));
  }

  it("reads everything in order, one call at a time, and shows unanswered names as such", async () => {
    unitAnswers();
    let state: OverviewState = initialOverview;
    await readOverview(lane, unitA, (change) => (state = change(state)));
    expect(bridge.calls.map((c) => c.name + (c.args.length ? c.args.join(",") : ""))).toEqual([
      "GetDevName", "GetProductName", "GetFirmwareVersion", "GetHardwareVersion", "GetIsBootloader", "GetDevMIDIPortInfo",
      "GetPresetMax", "GetPresetName0", "GetPresetName1", "GetPresetName2",
    ]);
    expect(state).toEqual({
      devName: { state: "value", value: "" },
      productName: { state: "value", value: "Velmora X4" },
      firmware: { state: "value", value: "1.4.2" },
      hardware: { state: "value", value: "2.1" },
      bootloader: { state: "value", value: false },
      connection: { state: "value", value: 2 },
      presetCount: { state: "value", value: 3 },
      presetNames: [{ state: "value", value: "Preset 0" }, { state: "none" }, { state: "value", value: "Preset 2" }],
    });
  });

  it("reads a boot loader's identity, mode and connection, and no presets, which it has none to offer of", async () => {
    unitAnswers();
    bridge.reply("GetIsBootloader", true);
    let state: OverviewState = initialOverview;
    await readOverview(lane, unitA, (change) => (state = change(state)));
    expect(bridge.calls.map((c) => c.name)).toEqual([
      "GetDevName", "GetProductName", "GetFirmwareVersion", "GetHardwareVersion", "GetIsBootloader", "GetDevMIDIPortInfo",
    ]);
    expect(state.bootloader).toEqual({ state: "value", value: true });
    expect(state.connection).toEqual({ state: "value", value: 2 });
    expect(state.presetCount).toEqual({ state: "waiting" });
  });

  it.each([{ max: [] }, { max: [-1] }, { max: [257] }, { max: [1.5] }])("reads no preset names when the count is $max", async ({ max }) => {
    unitAnswers();
    bridge.reply("GetPresetMax", ...max);
    let state: OverviewState = initialOverview;
    await readOverview(lane, unitA, (change) => (state = change(state)));
    expect(state.presetCount).toEqual({ state: "none" });
    expect(bridge.callsOf("GetPresetName")).toEqual([]);
  });

  it.each([
    { preset: 0, name: { state: "value", value: "Verse" }, label: "0 · Verse" },
    { preset: 12, name: { state: "value", value: "" }, label: "12 · (unnamed)" },
    { preset: 126, name: { state: "none" }, label: "126 · (no answer)" },
    { preset: 7, name: { state: "waiting" }, label: "7 · (reading the name…)" },
  ] as const)("offers preset $preset as $label", ({ preset, name, label }) => {
    expect(presetChoiceLabel(preset, name)).toBe(label);
  });

  it.each([
    { type: 1, label: "DIN" },
    { type: 2, label: "USB (Device)" },
    { type: 3, label: "USB (Host)" },
    { type: 4, label: "RTP" },
    { type: 7, label: "Port type 7" },
  ])("names connection port type $type $label", ({ type, label }) => {
    expect(connectionLabel(type)).toBe(label);
  });

  it("asks eight preset names before the first answer, the next eight once they came, and stops when the view closes", async () => {
    bridge.holding = true;
    const names: number[] = [];
    const asked = () => bridge.callsOf("GetPresetName").map((c) => c.args[0]);
    const loading = loadPresetNames(lane, unitA, 20, (preset) => names.push(preset));
    await vi.advanceTimersByTimeAsync(0);
    expect(asked()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    bridge.release(8);
    await vi.advanceTimersByTimeAsync(0);
    expect(names).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(asked()).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]);
    lane.close();
    bridge.release(8);
    await loading;
    expect(names).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(asked()).toHaveLength(16);
  });

  it.each([
    { answer: [true], gone: false },
    { answer: [false], gone: true },
    { answer: [], gone: true },
    { answer: ["yes"], gone: true },
  ])("IsConnected answering $answer sends the page away: $gone", async ({ answer, gone }) => {
    bridge.reply("IsConnected", ...answer);
    const onGone = vi.fn();
    watchConnection(lane, unitA, onGone);
    await vi.advanceTimersByTimeAsync(0);
    expect(onGone).toHaveBeenCalledTimes(gone ? 1 : 0);
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.callsOf("IsConnected").map((c) => c.device)).toEqual([unitA, unitA]);
  });

  it("notices a unit gone while a series of slow reads keeps the lane busy", async () => {
    // Reads of 1.5 s each, back to back, as a first-generation audio view's on a loaded machine.
    let reading = true;
    const series = (async () => {
      while (reading && (await lane.run(() => new Promise<boolean>((done) => setTimeout(() => done(true), 1500))))) {}
    })();
    bridge.reply("IsConnected", true);
    const onGone = vi.fn();
    watchConnection(lane, unitA, onGone);
    await vi.advanceTimersByTimeAsync(1500);
    expect(bridge.callsOf("IsConnected")).toHaveLength(1);
    bridge.reply("IsConnected", false);
    // Its next look: 2 s after the answer, then the read under way.
    await vi.advanceTimersByTimeAsync(2000 + 1500);
    expect(bridge.callsOf("IsConnected")).toHaveLength(2);
    expect(onGone).toHaveBeenCalledTimes(1);
    reading = false;
    await vi.advanceTimersByTimeAsync(1500);
    await series;
  });
});

describe("device name rule", () => {
  it.each([
    ["Stage left", undefined],
    ["  Rack 2 ~!  ", undefined],
    ["", "Enter a name."],
    ["   ", "Enter a name."],
    ["Bühne", "Use only ASCII letters, digits, spaces and punctuation: the unit refuses other characters."],
    ["tab\there", "Use only ASCII letters, digits, spaces and punctuation: the unit refuses other characters."],
    ["emoji 🎹", "Use only ASCII letters, digits, spaces and punctuation: the unit refuses other characters."],
  ])("%j", (name, problem) => {
    expect(deviceNameProblem(name)).toBe(problem);
  });
});
