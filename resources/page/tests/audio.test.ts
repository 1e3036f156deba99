// The audio view's logic against the fake bridge: how channels are counted, what is read on
// opening and in which order, snapshots that do not fit, writes read back, the refresh that skips
// while a call is pending and stops with the view, and the address of the view.

import { describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { audioPath, parseRoute } from "../src/routes";
import {
  countInputs,
  countOutputs,
  initialAudio,
  readAudio,
  refreshMs,
  watchInputs,
  writeSetting,
  writeStrip,
  type AudioState,
  type PortStrips,
} from "../src/views/audioModel";
import { audio } from "../src/operations/audio";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("lumbrx-2U", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

// Snapshot answers of a port with `inputs` inputs, as the program gives them: lists of n
// elements when every channel answered, five empty lists otherwise.
function snapshots(inputs: Record<number, number>, muted: Set<number> = new Set()) {
  return (_device: unknown, [port, count]: unknown[]) => {
    const n = count as number;
    const held = inputs[port as number] ?? 0;
    const fits = n >= 1 && n <= held;
    const list = <T,>(make: (channel: number) => T) => (fits ? Array.from({ length: n }, (_, i) => make(i + 1)) : []);
    return [{ levels: list(() => 0), mutes: list((c) => muted.has(c)), pans: list(() => 0), solos: list(() => false), stereos: list(() => false) }];
  };
}

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

describe("counting channels", () => {
  it.each([
    { held: 0, asked: [8, 4, 2, 1] },
    { held: 2, asked: [8, 4, 2, 3] },
    { held: 8, asked: [8, 16, 12, 10, 9] },
    { held: 20, asked: [8, 16, 32, 24, 20, 22, 21] },
    { held: 64, asked: [8, 16, 32, 64] },
    { held: 100, asked: [8, 16, 32, 64] },
  ])("inputs: $held held gives min($held, 64) after asking $asked", async ({ held, asked }) => {
    bridge.answer("GetAudioChannelsData", snapshots({ 4: held }));
    expect(await countInputs(lane, unit, 4)).toBe(Math.min(held, 64));
    expect(bridge.callsOf("GetAudioChannelsData").map((c) => c.args[1])).toEqual(asked);
  });

  it("inputs: lists of another length or no value count as not fitting", async () => {
    bridge.answer("GetAudioChannelsData", (_d, [, count]) =>
      (count as number) <= 4 ? [{ levels: [0], mutes: [false], pans: [0], solos: [false], stereos: [false] }] : [],
    );
    expect(await countInputs(lane, unit, 4)).toBe(1);
  });

  it("outputs: read until one comes back without a value, or 64", async () => {
    bridge.answer("GetVolumeLevel", (_d, [, , channel]) => ((channel as number) <= 4 ? [-6] : []));
    expect(await countOutputs(lane, unit, 4)).toBe(4);
    expect(bridge.callsOf("GetVolumeLevel").map((c) => c.args)).toEqual([1, 2, 3, 4, 5].map((ch) => [4, 1, ch]));

    bridge.reply("GetVolumeLevel", 0);
    expect(await countOutputs(lane, unit, 3)).toBe(64);
  });
});

describe("reading the audio view", () => {
  function unitAnswers(globalMute: number) {
    bridge
      .reply("GetAudioSampleRate", 6)
      .reply("GetAudioClockSource", 1)
      .reply("GetAudioBitDepth", 5)
      .reply("GetAudioGlobalMute", globalMute)
      .answer("GetAudioChannelsData", snapshots({ 4: 2 }, new Set([2])))
      .answer("GetVolumeLevel", (_d, [port, side, channel]) => (port === 4 && side === 1 && channel === 1 ? [-10] : []))
      .reply("GetMuteStatus", true)
      .reply("GetStereoStatus", false)
      .reply("GetPhantomPowerStatus", true)
      .answer("GetHighImpedanceStatus", () => []);
  }

  it("reads the settings, counts the ports' channels and fills the strips", async () => {
    unitAnswers(-1);
    let state: AudioState = initialAudio;
    const ports = await readAudio(lane, unit, (change) => (state = change(state)));
    expect(ports?.map((p) => [p.port, p.inputs.length, p.outputs.length])).toEqual([[4, 2, 1]]);
    expect(state.sampleRate).toEqual({ state: "value", value: 6 });
    expect(state.globalMute).toEqual({ state: "value", value: -1 });
    expect(state.ports.state).toBe("value");
    const [port] = state.ports.state === "value" ? state.ports.value : [];
    expect(port?.inputs.map((s) => [s.mute, s.level, s.phantom, s.highImpedance])).toEqual([
      [{ state: "value", value: false }, { state: "value", value: 0 }, { state: "value", value: true }, { state: "none" }],
      [{ state: "value", value: true }, { state: "value", value: 0 }, { state: "value", value: true }, { state: "none" }],
    ]);
    expect(port?.outputs[0]).toEqual({
      channel: 1,
      level: { state: "value", value: -10 },
      mute: { state: "value", value: true },
      stereo: { state: "value", value: false },
    });
    // The settings first, then the counts, then what the snapshot lacks, one call at a time.
    const names = bridge.calls.map((c) => c.name);
    // No bit depth: the program answers a fixed code for it without asking the unit.
    expect(names.slice(0, 3)).toEqual(["GetAudioSampleRate", "GetAudioClockSource", "GetAudioGlobalMute"]);
    expect(names).not.toContain("GetAudioBitDepth");
    expect(state.bitDepth).toBeUndefined();
    expect(bridge.callsOf("GetPhantomPowerStatus").map((c) => c.args)).toEqual([[4, 0, 1], [4, 0, 2]]);
    expect(bridge.callsOf("GetMuteStatus").map((c) => c.args)).toEqual([[4, 1, 1]]);
  });

  it("shows a snapshot whose lists do not hold one element per input as no data, never zeros", async () => {
    unitAnswers(0);
    let state: AudioState = initialAudio;
    const ports = (await readAudio(lane, unit, (change) => (state = change(state)))) as PortStrips[];
    bridge.answer("GetAudioChannelsData", () => [{ levels: [0], mutes: [false], pans: [0], solos: [false], stereos: [false] }]);
    watchInputs(lane, unit, ports, (change) => (state = change(state)), () => true);
    await vi.advanceTimersByTimeAsync(refreshMs);
    const [port] = state.ports.state === "value" ? state.ports.value : [];
    expect(port?.inputs.map((s) => [s.level, s.mute, s.stereo])).toEqual([
      [{ state: "none" }, { state: "none" }, { state: "none" }],
      [{ state: "none" }, { state: "none" }, { state: "none" }],
    ]);
  });
});

describe("refreshing and writing", () => {
  const port4: PortStrips[] = [{ port: 4, inputs: [], outputs: [] }];
  const withInputs: PortStrips[] = [
    {
      port: 4,
      inputs: [1, 2].map((channel) => ({ channel, level: { state: "waiting" }, mute: { state: "waiting" }, stereo: { state: "waiting" } })),
      outputs: [],
    },
  ];

  it("refreshes each second, skips a tick while a call is pending, pauses while hidden and stops with the view", async () => {
    bridge.answer("GetAudioChannelsData", snapshots({ 4: 2 }));
    let visible = true;
    watchInputs(lane, unit, withInputs, () => {}, () => visible);
    watchInputs(lane, unit, port4, () => {}, () => true); // no inputs: no refresh at all
    await vi.advanceTimersByTimeAsync(refreshMs);
    expect(bridge.callsOf("GetAudioChannelsData").length).toBe(1);

    bridge.holding = true;
    void lane.run(() => audio.GetAudioSampleRate(unit));
    await vi.advanceTimersByTimeAsync(refreshMs * 3);
    expect(bridge.callsOf("GetAudioChannelsData").length).toBe(1);
    bridge.holding = false;
    bridge.release();
    await vi.advanceTimersByTimeAsync(refreshMs);
    expect(bridge.callsOf("GetAudioChannelsData").length).toBe(2);

    visible = false;
    await vi.advanceTimersByTimeAsync(refreshMs * 3);
    expect(bridge.callsOf("GetAudioChannelsData").length).toBe(2);
    visible = true;
    await vi.advanceTimersByTimeAsync(refreshMs * 2);
    const seen = bridge.callsOf("GetAudioChannelsData").length;
    expect(seen).toBeGreaterThan(2);

    lane.close();
    await vi.advanceTimersByTimeAsync(refreshMs * 5);
    expect(bridge.callsOf("GetAudioChannelsData").length).toBe(seen);
    expect(bridge.callsOf("GetAudioChannelsData").every((c) => c.args[0] === 4 && c.args[1] === 2)).toBe(true);
  });

  it("reads an input's level, mute or link back from the snapshot and its other switches one by one", async () => {
    bridge.reply("SetMuteStatus", false).reply("SetPhantomPowerStatus", true).answer("GetAudioChannelsData", snapshots({ 4: 2 }));
    bridge.reply("GetPhantomPowerStatus", true);
    let state: AudioState = { ...initialAudio, ports: { state: "value", value: withInputs } };
    const refused = await writeStrip(lane, unit, 4, 0, 2, 2, "mute", true, (change) => (state = change(state)));
    expect(refused).toEqual({ ok: true, value: false });
    expect(bridge.calls.map((c) => [c.name, ...c.args])).toEqual([
      ["SetMuteStatus", 4, 0, 2, true],
      ["GetAudioChannelsData", 4, 2],
    ]);
    const written = await writeStrip(lane, unit, 4, 0, 1, 2, "phantom", true, (change) => (state = change(state)));
    expect(written).toEqual({ ok: true, value: true });
    expect(bridge.calls.slice(2).map((c) => [c.name, ...c.args])).toEqual([
      ["SetPhantomPowerStatus", 4, 0, 1, true],
      ["GetPhantomPowerStatus", 4, 0, 1],
    ]);
  });

  it("reads a global setting back after writing it, whatever the unit answered", async () => {
    bridge.answer("SetAudioSampleRate", () => []).reply("GetAudioSampleRate", 8);
    let shown: unknown;
    const outcome = await writeSetting(lane, () => audio.SetAudioSampleRate(unit, 6), () => audio.GetAudioSampleRate(unit), (r) => (shown = r));
    expect(outcome?.ok).toBe(false);
    expect(shown).toEqual({ state: "value", value: 8 });
  });
});

describe("address", () => {
  it("has its own path below the unit's", () => {
    expect(audioPath(unit)).toBe("/devices/lumbrx-2U/00ABCDEF12/audio");
    expect(parseRoute(audioPath(unit))).toEqual({ kind: "audio", device: unit });
    expect(parseRoute("/devices/lumbrx-2U/00ABCDEF12/equaliser")).toEqual({ kind: "notFound", path: "/devices/lumbrx-2U/00ABCDEF12/equaliser" });
  });
});
