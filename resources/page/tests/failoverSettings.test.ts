// The failover settings' logic against the fake bridge: time-outs in each generation's unit,
// every setting read one call at a time, a change followed by a full read-back, and a
// first-generation unit asked for none of the settings it has no form of.

import { describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import {
  changeFailoverSetting,
  initialFailoverSettings,
  notOfferedText,
  readFailoverSettings,
  shownTimeout,
  timeoutToSend,
  type FailoverSettingsState,
} from "../src/views/failoverSettingsModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

const readNames = [
  "GetFailoverMode",
  "GetAutoArm",
  "GetAutoSwitchScene",
  "GetFailoverClearAlarm",
  "GetFailoverMidiPanic",
  "GetTriggerMode",
  "GetAudioTriggerLevel",
  "GetAudioTriggerChannel",
  "GetAudioTimeout",
  "GetMidiTriggerLevel",
  "GetMidiTriggerChannel",
  "GetMidiTimeout",
];

function answerAll(midiTimeout: () => number) {
  bridge
    .reply("GetFailoverMode", 2)
    .reply("GetAutoArm", true)
    .reply("GetAutoSwitchScene", false)
    .reply("GetFailoverClearAlarm", true)
    .reply("GetFailoverMidiPanic", false)
    .reply("GetTriggerMode", 3)
    .reply("GetAudioTriggerLevel", 1)
    .reply("GetAudioTriggerChannel", 1)
    .reply("GetAudioTimeout", 800)
    .reply("GetMidiTriggerLevel", 3)
    .reply("GetMidiTriggerChannel", 4)
    .answer("GetMidiTimeout", () => [midiTimeout()]);
}

describe("failover time-outs", () => {
  it("shows eighths in the generation's unit and sends round(8 × entry), nothing for 0 or no number", () => {
    expect(shownTimeout(12, "first")).toBe("1.5 s");
    expect(shownTimeout(80, "second")).toBe("10 ms");
    expect(shownTimeout(144, "second")).toBe("18 ms");
    const entries: Array<[string, number | undefined]> = [
      ["1.5", 12],
      ["10", 80],
      ["0.06", undefined], // rounds to 0: nothing is sent
      ["0", undefined],
      ["", undefined],
      ["ten", undefined],
      [" 2047 ", 16376],
    ];
    for (const [entry, sent] of entries) expect(timeoutToSend(entry), entry).toBe(sent);
  });
});

describe("failover settings", () => {
  it("reads every setting one call at a time, in order", async () => {
    answerAll(() => 192);
    bridge.holding = true;
    let state: FailoverSettingsState = initialFailoverSettings;
    const done = readFailoverSettings(lane, unit, "second", (change) => (state = change(state)));
    for (let i = 0; i < readNames.length; ++i) {
      await vi.advanceTimersByTimeAsync(0);
      expect(bridge.heldCount, `call ${i}`).toBe(1);
      bridge.release();
    }
    expect(await done).toBe(true);
    expect(bridge.calls.map((c) => c.name)).toEqual(readNames);
    expect(state.mode).toEqual({ state: "value", value: 2 });
    expect(state.flags.clearAlarm).toEqual({ state: "value", value: true });
    expect(state.midi).toEqual({
      level: { state: "value", value: 3 },
      channel: { state: "value", value: 4 },
      timeout: { state: "value", value: 192 },
    });
  });

  it("sends a change and reads every setting again", async () => {
    let midiTimeout = 192;
    answerAll(() => midiTimeout);
    bridge.answer("SetMidiTimeout", (_device, args) => {
      midiTimeout = args[0] as number;
      return [true];
    });
    let state: FailoverSettingsState = initialFailoverSettings;
    const value = timeoutToSend("10");
    expect(value).toBe(80);
    const report = await changeFailoverSetting(lane, unit, "second", { kind: "timeout", trigger: "midi", value: value! }, (change) => (state = change(state)));
    expect(report).toEqual({ tone: "success", text: "Failover setting saved." });
    expect(bridge.calls.map((c) => c.name)).toEqual(["SetMidiTimeout", ...readNames]);
    expect(bridge.callsOf("SetMidiTimeout")[0]!.args).toEqual([80]);
    expect(state.midi.timeout).toEqual({ state: "value", value: 80 });
  });

  it("reports a refusal and shows what the unit kept", async () => {
    answerAll(() => 192);
    bridge.reply("SetFailoverMidiPanic", false);
    let state: FailoverSettingsState = initialFailoverSettings;
    const report = await changeFailoverSetting(lane, unit, "second", { kind: "flag", flag: "midiPanic", on: true }, (change) => (state = change(state)));
    expect(report).toEqual({ tone: "danger", text: "The unit refused it." });
    expect(bridge.callsOf("SetFailoverMidiPanic")[0]!.args).toEqual([true]);
    expect(state.flags.midiPanic).toEqual({ state: "value", value: false });
  });

  it("stops reading when the view closes", async () => {
    answerAll(() => 192);
    bridge.holding = true;
    const done = readFailoverSettings(lane, unit, "second", () => {});
    await vi.advanceTimersByTimeAsync(0);
    lane.close();
    bridge.release();
    expect(await done).toBe(false);
    expect(bridge.calls.length).toBe(1);
  });
});

describe("failover settings read while the view closes", () => {
  // The view may close during any read but the last (whose answer still completes the read):
  // nothing more is asked, and the read says it did not finish.
  const cases = (["first", "second"] as const).flatMap((generation) =>
    Array.from({ length: (generation === "first" ? readNames.length - 3 : readNames.length) - 1 }, (_, i) => [generation, i] as const),
  );
  it.each(cases)("on a %s-generation unit stops at read %i", async (generation, at) => {
    answerAll(() => 192);
    bridge.holding = true;
    const done = readFailoverSettings(lane, unit, generation, () => {});
    for (let i = 0; i < at; ++i) {
      await vi.advanceTimersByTimeAsync(0);
      bridge.release();
    }
    await vi.advanceTimersByTimeAsync(0);
    lane.close();
    bridge.release();
    expect(await done).toBe(false);
    expect(bridge.calls.length).toBe(at + 1);
  });

  it("asks nothing on a view already closed", async () => {
    lane.close();
    expect(await readFailoverSettings(lane, unit, "second", () => {})).toBe(false);
    expect(bridge.calls.length).toBe(0);
  });
});

describe("failover settings of a first-generation unit", () => {
  // Its mode always reads 0 and its mode, MIDI-panic and clear-alarm writes are always refused.
  const notAsked = ["GetFailoverMode", "GetFailoverClearAlarm", "GetFailoverMidiPanic"];

  it("neither reads nor offers the mode, Clear Alarm on Arm and MIDI Panic on Failover, and says so", async () => {
    answerAll(() => 200);
    let state: FailoverSettingsState = initialFailoverSettings;
    expect(await readFailoverSettings(lane, unit, "first", (change) => (state = change(state)))).toBe(true);
    expect(bridge.calls.map((c) => c.name)).toEqual(readNames.filter((name) => !notAsked.includes(name)));
    expect(state.flags.autoArm).toEqual({ state: "value", value: true });
    expect(state.mode).toEqual({ state: "waiting" });
    expect(notOfferedText("first")).toBe("This unit does not offer a failover mode, Clear Alarm on Arm or MIDI Panic on Failover.");
    expect(notOfferedText("second")).toBeUndefined();
  });

  it("reads back only what it offers after a change", async () => {
    answerAll(() => 200);
    bridge.reply("SetAutoArm", true);
    const report = await changeFailoverSetting(lane, unit, "first", { kind: "flag", flag: "autoArm", on: false }, () => {});
    expect(report).toEqual({ tone: "success", text: "Failover setting saved." });
    expect(bridge.calls.map((c) => c.name)).toEqual(["SetAutoArm", ...readNames.filter((name) => !notAsked.includes(name))]);
  });
});
