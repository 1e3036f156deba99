// The mixer view's logic on a first-generation unit against the fake bridge: its mixer 3, the
// inputs and output meters counted from the meter list's pairs, no meter notifications, and the
// meters of a list that cannot be placed dropping to the floor.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { valueOf } from "../src/reading";
import {
  firstGenerationMixer,
  initialMixer,
  levelFrom,
  meterFloorDb,
  meterPollMs,
  mixerChannels,
  mixerLayout,
  panFrom,
  secondGenerationMixer,
  setInputLevel,
  setOutputLevel,
  watchMixer,
  type MixerState,
} from "../src/views/mixerModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("sound-0012", "2B");
let bridge: FakeBridge;
let lane: CallLane;
let state: MixerState;
const update = (change: (s: MixerState) => MixerState) => {
  state = change(state);
};

// Three inputs: each in the mixes of outputs 1 and 2, then the two output meters.
const list = [-1, -2, -3, -4, -5, -6, -20, -30];

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  state = initialMixer;
  bridge
    .reply("GetMixerMeters", ...[list])
    .reply("GetMixerInputLevel", -6)
    .reply("GetMixerInputPan", -64)
    .reply("GetMixerInputMute", false)
    .reply("GetMixerInputSolo", true)
    .reply("GetMixerInputStereo", false)
    .reply("GetMixerOutputLevel", -1)
    .reply("GetMixerOutputMute", false);
});

describe("first-generation mixer", () => {
  it("reads mixer 3 with strips counted from the meter pairs, and never switches meter notifications", async () => {
    const stop = watchMixer(lane, unit, update, firstGenerationMixer);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf("GetMixerMeters")[0]?.args).toEqual([3]);
    expect(bridge.callsOf("GetMixerInputLevel").map((c) => c.args)).toEqual([
      [3, 1, 1],
      [3, 1, 2],
      [3, 1, 3],
    ]);
    expect(bridge.callsOf("GetMixerOutputLevel")[0]?.args).toEqual([3]);
    expect(bridge.callsOf("GetMixerOutputMute")[0]?.args).toEqual([3]);
    expect(valueOf(state.inputs)).toHaveLength(3);
    expect(valueOf(valueOf(state.inputs)![2]!.solo)).toBe(true);
    expect(state.meters).toEqual([-1, -3, -5]);
    expect(state.secondMixMeters).toEqual([-2, -4, -6]);
    expect(state.outputMeters).toEqual([-20, -30]);
    stop();
    await vi.advanceTimersByTimeAsync(meterPollMs * 3);
    expect(bridge.callsOf("SetMeterNotifications")).toEqual([]);
  });

  it("polls the meters and drops a list of another length to the floor", async () => {
    watchMixer(lane, unit, update, firstGenerationMixer);
    await vi.advanceTimersByTimeAsync(0);
    // The unit's answer when one of its four meter reads was late: an empty list.
    bridge.reply("GetMixerMeters", []);
    await vi.advanceTimersByTimeAsync(meterPollMs);
    expect(state.meters).toEqual([meterFloorDb, meterFloorDb, meterFloorDb]);
    expect(state.outputMeters).toEqual([meterFloorDb, meterFloorDb]);
    // Pairs that stopped early would shift the output meters onto the inputs.
    bridge.reply("GetMixerMeters", [-1, -2, -3, -4, -20, -30]);
    await vi.advanceTimersByTimeAsync(meterPollMs);
    expect(state.secondMixMeters).toEqual([meterFloorDb, meterFloorDb, meterFloorDb]);
    bridge.reply("GetMixerMeters", [-7, -8, -9, -10, -11, -12, -13, -100]);
    await vi.advanceTimersByTimeAsync(meterPollMs);
    expect(state.meters).toEqual([-7, -9, -11]);
    expect(state.outputMeters).toEqual([-13, meterFloorDb]);
  });

  it("writes an input level and the output level to mixer 3 and shows what the unit reads back", async () => {
    bridge.reply("SetMixerInputLevel", true).reply("SetMixerOutputLevel", true);
    watchMixer(lane, unit, update, firstGenerationMixer);
    await vi.advanceTimersByTimeAsync(0);
    bridge.reply("GetMixerInputLevel", -10);
    expect(await setInputLevel(lane, unit, update, 2, -10, firstGenerationMixer)).toEqual({
      tone: "success",
      text: "Input 2 level set to -10 dB.",
    });
    expect(bridge.callsOf("SetMixerInputLevel")[0]?.args).toEqual([3, 1, 2, -10]);
    expect(valueOf(valueOf(state.inputs)![1]!.level)).toBe(-10);
    bridge.reply("GetMixerOutputLevel", -6);
    await setOutputLevel(lane, unit, update, -6, firstGenerationMixer);
    expect(bridge.callsOf("SetMixerOutputLevel")[0]?.args).toEqual([3, -6]);
    expect(valueOf(state.outputLevel)).toBe(-6);
  });
});

describe("first-generation mixer layout", () => {
  it("splits a first-generation list into input pairs and output meters; a second-generation list is all inputs", () => {
    const rows: Array<[number, { inputs: number; outputs: number }]> = [
      [18, { inputs: 8, outputs: 2 }],
      [17, { inputs: 8, outputs: 1 }],
      [2, { inputs: 0, outputs: 2 }],
      [1, { inputs: 0, outputs: 1 }],
      [0, { inputs: 0, outputs: 0 }],
    ];
    for (const [length, channels] of rows) expect(mixerChannels(firstGenerationMixer, length), String(length)).toEqual(channels);
    expect(mixerChannels(secondGenerationMixer, 18)).toEqual({ inputs: 18, outputs: 0 });
    expect(mixerLayout("first")).toBe(firstGenerationMixer);
    expect(mixerLayout("second")).toBe(secondGenerationMixer);
  });

  it("takes only the levels and pans a first-generation unit keeps as typed", () => {
    expect(levelFrom("6", firstGenerationMixer.inputLevels)).toBe(6);
    expect(levelFrom("7", firstGenerationMixer.inputLevels)).toBe("A level is -128 to 6 dB.");
    expect(levelFrom("-129", firstGenerationMixer.outputLevels)).toBe(-129);
    expect(levelFrom("1", firstGenerationMixer.outputLevels)).toBe("A level is -129 to 0 dB.");
    expect(panFrom("127", firstGenerationMixer.pans)).toBe(127);
    expect(panFrom("-128", firstGenerationMixer.pans)).toMatch(/-127 \(left\) to 127/);
  });
});
