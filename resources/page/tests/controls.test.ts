// The controls view's logic against the fake bridge: what it reads, how flag, panel-button,
// scene, event and gob writes travel and show what was read back, and the decoders of the
// event, gob and panel-button records.

import { describe, expect, it } from "vitest";
import { asControlEvent, asMidiGob, asPanelButton, controlEventIntKeys, type ControlEvent } from "../src/bridge/decoders";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import {
  initialControls,
  readControls,
  setUsbHid,
  wholeNumber,
  writeButtonMode,
  writeEvent,
  writeFlag,
  writeGob,
  writeScene,
  type ControlsState,
} from "../src/views/controlsModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});


function sampleEvent(): ControlEvent {
  const event: Record<string, number | boolean> = { failoverAlarmClear: false, midiPanic: true };
  for (const key of controlEventIntKeys) event[key] = 0;
  return { ...(event as ControlEvent), sceneChangeMode: 1, presetLoadNumber: 1 };
}

describe("decoders", () => {
  it("take exactly the records' shapes", () => {
    expect(asControlEvent(sampleEvent())).toEqual(sampleEvent());
    expect(asControlEvent({ ...sampleEvent(), midiPanic: 1 })).toBeUndefined();
    expect(asControlEvent({ ...sampleEvent(), failoverArm: true })).toBeUndefined();
    const gob = Object.fromEntries(["route", "type", "value", "channel"].flatMap((f) => [1, 2, 3, 4].map((s) => [`${f}${s}`, s])));
    expect(asMidiGob(gob)).toEqual(gob);
    expect(asMidiGob({ ...gob, channel4: "1" })).toBeUndefined();
    expect(asPanelButton({ momentary: true, enabled: false, status: true, inactiveColor: 1, activeColor: 0 })).toEqual({
      momentary: true,
      enabled: false,
      status: true,
      inactiveColor: 1,
      activeColor: 0,
    });
    expect(asPanelButton({ momentary: true, enabled: false, inactiveColor: 1, activeColor: 0 })).toBeUndefined();
  });
});

describe("reading the controls", () => {
  it("reads each control's flags and state, and each panel button's mode, one call at a time", async () => {
    bridge
      .reply("GetControlEnable", true)
      .reply("GetControlInput", false)
      .answer("GetControlInvert", (_d, [c]) => (c === 3 ? [] : [false]))
      .reply("GetControlMomentary", true)
      .reply("GetControlState", false)
      .reply("GetPanelButtonConfiguration", { momentary: false, enabled: true, status: true, inactiveColor: 1, activeColor: 0 });
    let state: ControlsState = initialControls;
    await readControls(lane, unit, (change) => (state = change(state)));
    expect(bridge.callsOf("GetControlEnable").map((c) => c.args[0])).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(bridge.callsOf("GetPanelButtonConfiguration").map((c) => c.args[0])).toEqual([1, 2, 3, 4]);
    expect(bridge.callTexts().slice(0, 6)).toEqual([
      "GetControlEnable(1)",
      "GetControlInput(1)",
      "GetControlInvert(1)",
      "GetControlMomentary(1)",
      "GetControlState(1)",
      "GetControlEnable(2)",
    ]);
    expect(state.rows[2]!.invert).toEqual({ state: "none" });
    expect(state.rows[0]!.button).toBeUndefined();
    expect(state.rows[4]!.button).toEqual({
      state: "value",
      value: { momentary: false, enabled: true, status: true, inactiveColor: 1, activeColor: 0 },
    });
  });
});

describe("writes", () => {
  it("a flag is written and read back", async () => {
    bridge.reply("SetControlMomentary", true).reply("GetControlMomentary", false);
    let state: ControlsState = initialControls;
    const report = await writeFlag(lane, unit, 6, "momentary", true, (change) => (state = change(state)));
    expect(bridge.callTexts()).toEqual(["SetControlMomentary(6,true)", "GetControlMomentary(6)"]);
    expect(report).toEqual({ tone: "success", text: "Panel button 2: momentary set." });
    expect(state.rows[5]!.momentary).toEqual({ state: "value", value: false });
  });

  it("a panel button's colours are always 1 and 0, and its status is never sent", async () => {
    bridge
      .reply("SetPanelButtonConfiguration", false)
      .reply("GetPanelButtonConfiguration", { momentary: true, enabled: true, status: false, inactiveColor: 1, activeColor: 0 });
    let state: ControlsState = initialControls;
    const report = await writeButtonMode(lane, unit, 7, { momentary: true, enabled: false }, (change) => (state = change(state)));
    expect(bridge.callTexts()).toEqual([
      'SetPanelButtonConfiguration(3,{"momentary":true,"enabled":false,"inactiveColor":1,"activeColor":0})',
      "GetPanelButtonConfiguration(3)",
    ]);
    expect(report).toEqual({ tone: "danger", text: "The unit refused it." });
    expect(state.rows[6]!.button).toMatchObject({ state: "value" });
  });

  it("the scene, an event and a gob show what was read back", async () => {
    bridge.reply("SetScene", true).reply("GetScene", 2);
    const scene = await writeScene(lane, unit, 2);
    expect(scene).toEqual({ report: { tone: "success", text: "Scene B chosen." }, readBack: { state: "value", value: 2 } });

    bridge.reply("SetControlEvent", true).answer("GetControlEvent", () => []);
    const event = await writeEvent(lane, unit, 2, sampleEvent());
    expect(bridge.callsOf("SetControlEvent")[0]!.args).toEqual([2, sampleEvent()]);
    expect(event?.readBack).toEqual({ state: "none" });

    const block = Object.fromEntries(["route", "type", "value", "channel"].flatMap((f) => [1, 2, 3, 4].map((s) => [`${f}${s}`, 1])));
    bridge.reply("SetMidiGob", true).reply("GetMidiGob", block);
    const gob = await writeGob(lane, unit, 3, block);
    expect(bridge.callsOf("SetMidiGob")[0]!.args).toEqual([3, block]);
    expect(gob?.readBack).toEqual({ state: "value", value: block });
  });

  it("USB HID reports what became of the switch", async () => {
    bridge.answer("SetUSBHID", () => []);
    expect(await setUsbHid(lane, unit, 2, true)).toEqual({ tone: "warning", text: "The unit did not answer." });
    expect(bridge.callTexts()).toEqual(["SetUSBHID(2,true)"]);
  });

  it("numbers are whole and in range", () => {
    expect(wholeNumber(" 12 ", 0, 127)).toBe(12);
    expect(wholeNumber("128", 0, 127)).toBeUndefined();
    expect(wholeNumber("1.5", 0, 127)).toBeUndefined();
    expect(wholeNumber("", 0, 127)).toBeUndefined();
  });
});
