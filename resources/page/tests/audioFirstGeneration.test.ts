// The audio view's logic on a first-generation unit against the fake bridge: channel counts from
// the meter lists' lengths, strips read field by field with controller 0 for inputs and 1 for
// outputs, a write read back by its one field, and the meter rows' decoder.

import { describe, expect, it, vi } from "vitest";
import { asNumberList } from "../src/bridge/decoders";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { audio } from "../src/operations/audio";
import { initialAudio, type AudioState, type PortStrips } from "../src/views/audioModel";
import {
  countFromMeters,
  readFirstGenerationAudio,
  writeFirstGenerationStrip,
} from "../src/views/firstGenerationAudioModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("qvsound-02", "0000000A01");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

// Meter lists of the given lengths per port, as the program gives them.
function meters(lengths: Record<number, number>) {
  return (_device: unknown, [port]: unknown[]) => {
    const length = lengths[port as number];
    return length === undefined ? [] : [Array.from({ length }, () => -42.5)];
  };
}

describe("counting channels from meters", () => {
  it.each([
    { sources: 8, destinations: 8, counts: { inputs: 8, outputs: 8 } },
    { sources: 2, destinations: 0, counts: { inputs: 2, outputs: 0 } },
    { sources: undefined, destinations: 4, counts: { inputs: 0, outputs: 4 } },
    { sources: undefined, destinations: undefined, counts: { inputs: 0, outputs: 0 } },
  ])("source meters $sources and destination meters $destinations give $counts", async ({ sources, destinations, counts }) => {
    bridge
      .answer("GetAudioPortSourceMeters", meters(sources === undefined ? {} : { 1: sources }))
      .answer("GetAudioPortDestinationMeters", meters(destinations === undefined ? {} : { 1: destinations }));
    expect(await countFromMeters(lane, unit, 1)).toEqual(counts);
    // One read of each list: never channel by channel until silence.
    expect(bridge.calls.map((c) => [c.name, ...c.args])).toEqual([
      ["GetAudioPortSourceMeters", 1],
      ["GetAudioPortDestinationMeters", 1],
    ]);
  });

  it("meter lists decode only as lists of finite numbers", () => {
    expect(asNumberList([-3.5, 0, -138.46])).toEqual([-3.5, 0, -138.46]);
    for (const value of [[-3, "x"], [Number.NaN], {}, null, -3]) expect(asNumberList(value)).toBeUndefined();
  });
});

describe("reading the audio view", () => {
  function unitAnswers() {
    bridge
      .reply("GetAudioSampleRate", 6)
      .reply("GetAudioClockSource", 1)
      .reply("GetAudioBitDepth", 24)
      .reply("GetAudioGlobalMute", -1)
      .answer("GetAudioPortSourceMeters", meters({ 1: 2, 2: 1 }))
      .answer("GetAudioPortDestinationMeters", meters({ 1: 1 }))
      .answer("GetVolumeLevel", (_d, [port, side, channel]) => [port === 1 && side === 0 && channel === 2 ? -6.5 : 0])
      .answer("GetMuteStatus", (_d, [, side]) => [side === 1])
      .reply("GetStereoStatus", false)
      .reply("GetPhantomPowerStatus", true)
      .answer("GetHighImpedanceStatus", () => []);
  }

  it("reads the settings, counts from the meters and fills every strip field by field", async () => {
    unitAnswers();
    let state: AudioState = initialAudio;
    const ports = await readFirstGenerationAudio(lane, unit, (change) => (state = change(state)));
    expect(ports?.map((p) => [p.port, p.inputs.length, p.outputs.length])).toEqual([
      [1, 2, 1],
      [2, 1, 0],
    ]);
    expect(state.bitDepth).toEqual({ state: "value", value: 24 });
    expect(state.globalMute).toEqual({ state: "value", value: -1 });
    const [port1] = state.ports.state === "value" ? state.ports.value : [];
    expect(port1?.inputs[1]).toEqual({
      channel: 2,
      level: { state: "value", value: -6.5 },
      mute: { state: "value", value: false },
      stereo: { state: "value", value: false },
      phantom: { state: "value", value: true },
      highImpedance: { state: "none" },
    });
    expect(port1?.outputs[0]?.mute).toEqual({ state: "value", value: true });

    const names = bridge.calls.map((c) => c.name);
    expect(names).not.toContain("GetAudioChannelsData");
    expect(names.slice(0, 8)).toEqual([
      "GetAudioSampleRate",
      "GetAudioClockSource",
      "GetAudioBitDepth",
      "GetAudioGlobalMute",
      "GetAudioPortSourceMeters",
      "GetAudioPortDestinationMeters",
      "GetAudioPortSourceMeters",
      "GetAudioPortDestinationMeters",
    ]);
    // Inputs on controller 0 with all five fields, outputs on controller 1 with three.
    const strips = bridge.calls.slice(8).map((c) => [c.name, ...c.args]);
    expect(strips.slice(0, 5)).toEqual([
      ["GetVolumeLevel", 1, 0, 1],
      ["GetMuteStatus", 1, 0, 1],
      ["GetStereoStatus", 1, 0, 1],
      ["GetPhantomPowerStatus", 1, 0, 1],
      ["GetHighImpedanceStatus", 1, 0, 1],
    ]);
    expect(strips.slice(10, 13)).toEqual([
      ["GetVolumeLevel", 1, 1, 1],
      ["GetMuteStatus", 1, 1, 1],
      ["GetStereoStatus", 1, 1, 1],
    ]);
    expect(strips[13]).toEqual(["GetVolumeLevel", 2, 0, 1]);
    expect(strips.length).toBe(5 * 3 + 3);
  });

  it("stops reading when the view closes and leaves ports without meters out", async () => {
    unitAnswers();
    bridge.answer("GetAudioPortSourceMeters", meters({})).answer("GetAudioPortDestinationMeters", meters({}));
    let state: AudioState = initialAudio;
    expect(await readFirstGenerationAudio(lane, unit, (change) => (state = change(state)))).toEqual([]);
    expect(state.ports).toEqual({ state: "value", value: [] });

    bridge.holding = true;
    const reading = readFirstGenerationAudio(lane, unit, () => {});
    await vi.advanceTimersByTimeAsync(0);
    lane.close();
    bridge.release();
    expect(await reading).toBeUndefined();
  });
});

describe("writing a strip", () => {
  const port1: PortStrips[] = [
    {
      port: 1,
      inputs: [{ channel: 1, level: { state: "waiting" }, mute: { state: "waiting" }, stereo: { state: "waiting" } }],
      outputs: [],
    },
  ];

  it("reads the written field back by itself, whatever the unit answered", async () => {
    bridge.reply("SetMuteStatus", false).reply("GetMuteStatus", false).reply("SetVolumeLevel", true).reply("GetVolumeLevel", -12);
    let state: AudioState = { ...initialAudio, ports: { state: "value", value: port1 } };
    const update = (change: (s: AudioState) => AudioState) => (state = change(state));
    expect(await writeFirstGenerationStrip(lane, unit, 1, 0, 1, 1, "mute", true, update)).toEqual({ ok: true, value: false });
    expect(await writeFirstGenerationStrip(lane, unit, 1, 0, 1, 1, "level", -12, update)).toEqual({ ok: true, value: true });
    expect(bridge.calls.map((c) => [c.name, ...c.args])).toEqual([
      ["SetMuteStatus", 1, 0, 1, true],
      ["GetMuteStatus", 1, 0, 1],
      ["SetVolumeLevel", 1, 0, 1, -12],
      ["GetVolumeLevel", 1, 0, 1],
    ]);
    const [port] = state.ports.state === "value" ? state.ports.value : [];
    expect([port?.inputs[0]?.mute, port?.inputs[0]?.level]).toEqual([
      { state: "value", value: false },
      { state: "value", value: -12 },
    ]);
  });

  it("meter rows send the port alone", async () => {
    bridge.reply("GetAudioPortDestinationMeters", [0, -6]);
    expect(await audio.GetAudioPortDestinationMeters(unit, 2)).toEqual({ ok: true, value: [0, -6] });
    expect(bridge.calls.map((c) => [c.name, ...c.args])).toEqual([["GetAudioPortDestinationMeters", 2]]);
  });
});
