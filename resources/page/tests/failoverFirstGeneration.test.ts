// The failover view's first-generation logic against the fake bridge: the recovery settings read
// one call at a time, a change sent as the whole mask or list and followed by a full read-back,
// the ports typed by the user, and automatic routing and saving the scene with their reports.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import {
  changeRecovery,
  initialRecovery,
  readRecovery,
  recoveryPortsFrom,
  routeAutomatically,
  saveCurrentScene,
  withBit,
  type RecoveryState,
} from "../src/views/recoveryModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("sound-0012", "2B");
let bridge: FakeBridge;
let lane: CallLane;
let state: RecoveryState;
const update = (change: (s: RecoveryState) => RecoveryState) => {
  state = change(state);
};

const readNames = ["GetMidiRecoveryMode", "GetRecoveryFlags", "GetRecoveryChannels", "GetRecoveryPorts"];

// A unit that keeps what is written.
function storingUnit() {
  const kept = { mode: true, flags: 0b0101, channels: 0x0001, ports: [33, 35] };
  bridge
    .answer("GetMidiRecoveryMode", () => [kept.mode])
    .answer("GetRecoveryFlags", () => [kept.flags])
    .answer("GetRecoveryChannels", () => [kept.channels])
    .answer("GetRecoveryPorts", () => [kept.ports])
    .answer("SetRecoveryFlags", (_d, args) => ((kept.flags = args[0] as number), [true]))
    .answer("SetRecoveryChannels", (_d, args) => ((kept.channels = args[0] as number), [true]))
    .answer("SetRecoveryPorts", (_d, args) => ((kept.ports = args[0] as number[]), [true]));
  return kept;
}

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  state = initialRecovery;
});

describe("recovery settings", () => {
  it("reads the four settings one call at a time, in order", async () => {
    storingUnit();
    bridge.holding = true;
    const done = readRecovery(lane, unit, update);
    for (let i = 0; i < readNames.length; ++i) {
      await vi.advanceTimersByTimeAsync(0);
      expect(bridge.heldCount, `call ${i}`).toBe(1);
      bridge.release();
    }
    expect(await done).toBe(true);
    expect(bridge.calls.map((c) => c.name)).toEqual(readNames);
    expect(state).toEqual({
      sendMidi: { state: "value", value: true },
      flags: { state: "value", value: 5 },
      channels: { state: "value", value: 1 },
      ports: { state: "value", value: [33, 35] },
    });
  });

  it("sends a flag and a channel as the whole mask, ports as the list, and reads everything again", async () => {
    const kept = storingUnit();
    const flags = withBit(kept.flags, 1, true);
    expect(await changeRecovery(lane, unit, { kind: "flags", mask: flags }, update)).toEqual({
      tone: "success",
      text: "Recovery setting saved.",
    });
    expect(bridge.calls.map((c) => c.name)).toEqual(["SetRecoveryFlags", ...readNames]);
    expect(bridge.callsOf("SetRecoveryFlags")[0]!.args).toEqual([0b0111]);
    expect(state.flags).toEqual({ state: "value", value: 0b0111 });
    await changeRecovery(lane, unit, { kind: "channels", mask: withBit(kept.channels, 0, false) }, update);
    expect(bridge.callsOf("SetRecoveryChannels")[0]!.args).toEqual([0]);
    await changeRecovery(lane, unit, { kind: "ports", ports: [2, 48] }, update);
    expect(bridge.callsOf("SetRecoveryPorts")[0]!.args).toEqual([[2, 48]]);
    expect(state.ports).toEqual({ state: "value", value: [2, 48] });
  });

  it("shows the settings a unit did not answer as no answer, and a write without an answer as such", async () => {
    storingUnit();
    bridge.answer("GetRecoveryChannels", () => []).answer("SetMidiRecoveryMode", () => []);
    expect(await changeRecovery(lane, unit, { kind: "sendMidi", on: false }, update)).toEqual({
      tone: "warning",
      text: "The unit did not answer.",
    });
    expect(bridge.callsOf("SetMidiRecoveryMode")[0]!.args).toEqual([false]);
    expect(state.channels).toEqual({ state: "none" });
    expect(state.ports).toEqual({ state: "value", value: [33, 35] });
  });

  it("stops reading when the view closes", async () => {
    storingUnit();
    bridge.holding = true;
    const done = readRecovery(lane, unit, update);
    await vi.advanceTimersByTimeAsync(0);
    lane.close();
    bridge.release();
    expect(await done).toBe(false);
    expect(bridge.calls).toHaveLength(1);
  });

  it("takes ports 1 to 48 from the user's text, ascending and each once", () => {
    const rows: Array<[string, number[] | RegExp]> = [
      ["35, 33, 35", [33, 35]],
      ["1 48", [1, 48]],
      ["", []],
      ["0", /1 to 48/],
      ["49", /1 to 48/],
      ["3.5", /1 to 48/],
      ["x", /1 to 48/],
    ];
    for (const [text, expected] of rows) {
      const parsed = recoveryPortsFrom(text);
      if (expected instanceof RegExp) expect(parsed, text).toMatch(expected);
      else expect(parsed, text).toEqual(expected);
    }
  });
});

describe("automatic routing and saving the scene", () => {
  it("report the unit's answer", async () => {
    bridge.reply("AutoRoute", true).reply("SaveCurrentScene", false);
    expect(await routeAutomatically(lane, unit)).toEqual({ tone: "success", text: "Automatic routing set." });
    expect(await saveCurrentScene(lane, unit)).toEqual({ tone: "danger", text: "The unit refused it." });
    bridge.reply("SaveCurrentScene", true);
    expect(await saveCurrentScene(lane, unit)).toEqual({ tone: "success", text: "Scene saved." });
    expect(bridge.calls.map((c) => c.name)).toEqual(["AutoRoute", "SaveCurrentScene", "SaveCurrentScene"]);
  });
});
