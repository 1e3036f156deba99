// The second-generation audio view's port meters against the fake bridge: channel counts from the
// meter lists (the probe only where a list is empty), the 125 ms poll that skips while a call is
// pending and drops a meter without a value to the floor, and the notifications that are on only
// while the view is shown.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { initialAudio, pollPortMeters, readAudio, type AudioState, type PortStrips } from "../src/views/audioModel";
import { meterFloorDb, meterNotificationsWhileShown, meterPollMs } from "../src/views/mixerModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("lumbrx-2U", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;
let state: AudioState;
const update = (change: (s: AudioState) => AudioState) => {
  state = change(state);
};

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  state = initialAudio;
});

const portsShown = () => (state.ports.state === "value" ? state.ports.value : []);

describe("channel counts", () => {
  it.each([
    {
      name: "both lists give the counts and nothing is probed",
      source: [-6, -12, -78],
      destination: [0, -3],
      counts: [3, 2],
      probed: [false, false],
    },
    {
      name: "an empty source list leaves the inputs to the probe",
      source: [],
      destination: [0],
      counts: [1, 1],
      probed: [true, false],
    },
    {
      name: "a destination list that did not come leaves the outputs to the probe",
      source: [-6],
      destination: undefined,
      counts: [1, 2],
      probed: [false, true],
    },
  ])("$name", async ({ source, destination, counts, probed }) => {
    bridge
      .answer("GetAudioPortSourceMeters", (_d, [port]) => (port === 4 ? [source] : [[]]))
      .answer("GetAudioPortDestinationMeters", (_d, [port]) => (port === 4 && destination !== undefined ? [destination] : [[]]))
      // The probe finds one input and two outputs on port 4, none elsewhere.
      .answer("GetAudioChannelsData", (_d, [port, n]) => {
        const list = <T,>(value: T) => (port === 4 && n === 1 ? [value] : []);
        return [{ levels: list(0), mutes: list(false), pans: list(0), solos: list(false), stereos: list(false) }];
      })
      .answer("GetVolumeLevel", (_d, [port, side, channel]) => (port === 4 && side === 1 && (channel as number) <= 2 ? [-3] : []));
    const ports = await readAudio(lane, unit, update);
    expect(ports?.map((p) => [p.port, p.inputs.length, p.outputs.length])).toEqual([[4, ...counts]]);
    // The input probe starts by asking for 8 channels; the output probe reads levels until one
    // past the last output.
    const port4 = (name: string) => bridge.callsOf(name).filter((c) => c.args[0] === 4);
    expect(port4("GetAudioChannelsData").some((c) => c.args[1] === 8)).toBe(probed[0]);
    expect(port4("GetVolumeLevel").some((c) => c.args[1] === 1 && c.args[2] === counts[1]! + 1)).toBe(probed[1]);
    // The lists' values are the first meter positions; a probed side starts at the floor.
    expect(ports?.[0]?.inputMeters).toEqual(source.length > 0 ? source : Array(counts[0]).fill(meterFloorDb));
    expect(ports?.[0]?.outputMeters).toEqual(destination ?? Array(counts[1]).fill(meterFloorDb));
  });

  it("takes at most 64 channels from a list", async () => {
    bridge.answer("GetAudioPortSourceMeters", (_d, [port]) => (port === 5 ? [Array(70).fill(-10)] : [[]]));
    const ports = await readAudio(lane, unit, update);
    expect(ports?.find((p) => p.port === 5)?.inputs).toHaveLength(64);
  });
});

describe("port meters", () => {
  const shown: PortStrips[] = [
    { port: 3, inputs: [], outputs: [] },
    {
      port: 4,
      inputs: [1, 2].map((channel) => ({ channel, level: { state: "waiting" }, mute: { state: "waiting" }, stereo: { state: "waiting" } })),
      outputs: [{ channel: 1, level: { state: "waiting" }, mute: { state: "waiting" }, stereo: { state: "waiting" } }],
      inputMeters: [meterFloorDb, meterFloorDb],
      outputMeters: [meterFloorDb],
    },
  ];

  it("polls each side every 125 ms, one call in flight, skips while pending, drops a meter without a value and stops", async () => {
    state = { ...initialAudio, ports: { state: "value", value: shown } };
    bridge.reply("GetAudioPortSourceMeters", [-6, 20]).reply("GetAudioPortDestinationMeters", [-100]);
    let live = true;
    pollPortMeters(lane, unit, shown, update, () => live);
    await vi.advanceTimersByTimeAsync(0);
    // A port without channels is not asked; the values are held on the scale.
    expect(bridge.calls.map((c) => [c.name, ...c.args])).toEqual([
      ["GetAudioPortSourceMeters", 4],
      ["GetAudioPortDestinationMeters", 4],
    ]);
    expect(portsShown()[1]?.inputMeters).toEqual([-6, 6]);
    expect(portsShown()[1]?.outputMeters).toEqual([meterFloorDb]);

    bridge.reply("GetAudioPortSourceMeters", [-30]);
    await vi.advanceTimersByTimeAsync(meterPollMs);
    expect(bridge.callsOf("GetAudioPortSourceMeters")).toHaveLength(2);
    expect(portsShown()[1]?.inputMeters).toEqual([-30, meterFloorDb]);

    // A held reply without a value: later ticks are skipped, not queued.
    bridge.answer("GetAudioPortSourceMeters", () => []);
    bridge.holding = true;
    await vi.advanceTimersByTimeAsync(meterPollMs * 4);
    expect(bridge.callsOf("GetAudioPortSourceMeters")).toHaveLength(3);
    expect(bridge.heldCount).toBe(1);
    bridge.holding = false;
    bridge.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(portsShown()[1]?.inputMeters).toEqual([meterFloorDb, meterFloorDb]);

    live = false;
    const seen = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(meterPollMs * 4);
    expect(bridge.calls.length).toBe(seen);
  });

  it("switches notifications on through the lane and off once when the view goes, even after the lane closed", async () => {
    bridge.reply("SetMeterNotifications", true);
    const notifications = meterNotificationsWhileShown(lane, unit);
    await vi.advanceTimersByTimeAsync(0);
    expect(notifications.live()).toBe(true);
    lane.close();
    expect(notifications.live()).toBe(false);
    notifications.switchOff();
    notifications.switchOff();
    expect(bridge.callsOf("SetMeterNotifications").map((c) => c.args)).toEqual([[true], [false]]);
  });
});
