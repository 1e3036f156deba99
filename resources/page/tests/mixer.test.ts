// The mixer view's logic against the fake bridge: the notification switch around the view, the
// channel count from the meter list, the meter poll (turns, skipped ticks, floor) and the writes
// that show what the unit reads back.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import {
  initialMixer,
  levelFrom,
  meterFloorDb,
  meterPollMs,
  metersOf,
  panFrom,
  setInputLevel,
  setInputSwitch,
  setOutputMute,
  watchMixer,
  type MixerState,
} from "../src/views/mixerModel";
import { valueOf } from "../src/reading";
import { mixerPath, parseRoute } from "../src/routes";
import { deviceSections } from "../src/views/sections";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("lumbrx-2D", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;
let state: MixerState;
const update = (change: (s: MixerState) => MixerState) => {
  state = change(state);
};

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  state = initialMixer;
  bridge
    .reply("SetMeterNotifications", true)
    .reply("GetMixerMeters", [-10, -20])
    .reply("GetMixerInputLevel", -6)
    .reply("GetMixerInputPan", 12)
    .reply("GetMixerInputMute", true)
    .reply("GetMixerInputSolo", false)
    .reply("GetMixerInputStereo", false)
    .reply("GetMixerOutputLevel", 0)
    .reply("GetMixerOutputMute", false);
});

const names = () => bridge.calls.map((c) => c.name);

describe("mixer view", () => {
  it("switches meter notifications on, takes the channel count from the meter list and reads each strip", async () => {
    const stop = watchMixer(lane, unit, update);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("SetMeterNotifications")[0]?.args).toEqual([true]);
    expect(names().filter((n) => n === "GetMixerInputLevel")).toHaveLength(2);
    expect(bridge.callsOf("GetMixerInputLevel").map((c) => c.args)).toEqual([
      [1, 1, 1],
      [1, 1, 2],
    ]);
    const inputs = valueOf(state.inputs)!;
    expect(inputs).toHaveLength(2);
    expect(valueOf(inputs[1]!.pan)).toBe(12);
    expect(valueOf(inputs[0]!.mute)).toBe(true);
    expect(valueOf(state.outputLevel)).toBe(0);
    expect(bridge.callsOf("GetMixerOutputMute")[0]?.args).toEqual([1]);
    expect(state.meters).toEqual([-10, -20]);
    stop();
    expect(bridge.callsOf("SetMeterNotifications").map((c) => c.args)).toEqual([[true], [false]]);
    stop();
    expect(bridge.callsOf("SetMeterNotifications")).toHaveLength(2);
  });

  it("polls the meters every 125 ms, one call in flight, and drops a channel without a value to the floor", async () => {
    watchMixer(lane, unit, update);
    await vi.advanceTimersByTimeAsync(0);
    const polls = () => bridge.callsOf("GetMixerMeters").length;
    const before = polls();
    bridge.reply("GetMixerMeters", [3]);
    await vi.advanceTimersByTimeAsync(meterPollMs);
    expect(polls()).toBe(before + 1);
    expect(state.meters).toEqual([3, meterFloorDb]);
    // A held reply (one without a value): later ticks are skipped, not queued.
    bridge.answer("GetMixerMeters", () => []);
    bridge.holding = true;
    await vi.advanceTimersByTimeAsync(meterPollMs * 4);
    expect(polls()).toBe(before + 2);
    expect(bridge.heldCount).toBe(1);
    bridge.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(state.meters).toEqual([meterFloorDb, meterFloorDb]);
    lane.close();
    bridge.holding = false;
    await vi.advanceTimersByTimeAsync(meterPollMs * 4);
    expect(polls()).toBe(before + 2);
  });

  it("shows no strips when the meter list did not come, and reads nothing more", async () => {
    bridge.answer("GetMixerMeters", () => []);
    watchMixer(lane, unit, update);
    await vi.advanceTimersByTimeAsync(meterPollMs * 3);
    expect(state.inputs.state).toBe("none");
    expect(names().filter((n) => n.startsWith("GetMixerInput"))).toEqual([]);
  });

  it("writes switches, levels and the output mute and shows what the unit reads back", async () => {
    bridge.reply("SetMixerInputSolo", true).reply("SetMixerInputLevel", false).reply("SetMixerOutputMute", true);
    watchMixer(lane, unit, update);
    await vi.advanceTimersByTimeAsync(0);
    bridge.reply("GetMixerInputSolo", true);
    expect(await setInputSwitch(lane, unit, update, 2, "solo", true)).toEqual({ tone: "success", text: "Solo of input 2 on." });
    expect(bridge.callsOf("SetMixerInputSolo")[0]?.args).toEqual([1, 1, 2, true]);
    expect(valueOf(valueOf(state.inputs)![1]!.solo)).toBe(true);
    bridge.reply("GetMixerInputLevel", -3);
    expect((await setInputLevel(lane, unit, update, 1, -10))?.text).toBe("The unit refused it.");
    expect(bridge.callsOf("SetMixerInputLevel")[0]?.args).toEqual([1, 1, 1, -10]);
    expect(valueOf(valueOf(state.inputs)![0]!.level)).toBe(-3);
    bridge.reply("GetMixerOutputMute", true);
    await setOutputMute(lane, unit, update, true);
    expect(bridge.callsOf("SetMixerOutputMute")[0]?.args).toEqual([1, true]);
    expect(valueOf(state.outputMute)).toBe(true);
  });
});

describe("mixer values", () => {
  it("meter positions, levels and pans", () => {
    expect(metersOf([-100, 10, -5], 4)).toEqual([meterFloorDb, 6, -5, meterFloorDb]);
    expect(metersOf(undefined, 1)).toEqual([meterFloorDb]);
    expect(levelFrom("-10")).toBe(-10);
    expect(levelFrom("1.5")).toMatch(/whole/);
    expect(levelFrom("")).toMatch(/whole/);
    expect(levelFrom("200")).toMatch(/-128/);
    expect(panFrom("-64")).toBe(-64);
    expect(panFrom("64")).toMatch(/63/);
  });
});

describe("mixer address", () => {
  it("is a section of a unit with its tab", () => {
    expect(parseRoute(mixerPath(unit))).toEqual({ kind: "mixer", device: unit });
    expect(deviceSections(unit)).toContainEqual({ path: "/devices/lumbrx-2D/00ABCDEF12/mixer", label: "Mixer" });
  });
});
