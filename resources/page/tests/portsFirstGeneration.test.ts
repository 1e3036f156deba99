// The MIDI ports view's logic on a first-generation unit against the fake bridge: how the page
// tells the generation (asked once per unit), one name per port, and remaps as kinds plus one
// destination channel.

import { beforeEach, describe, expect, it } from "vitest";
import { asRemapSysEx1 } from "../src/bridge/decoders";
import { deviceId } from "../src/bridge/deviceId";
import { forgetGenerations, unitGeneration } from "../src/bridge/generation";
import { CallLane } from "../src/lane";
import {
  filterKinds,
  initialPorts,
  readPorts,
  readRemapSysEx1,
  renamePortSysEx1,
  unremappedSysEx1,
  writeRemapSysEx1,
  type PortsState,
} from "../src/views/portsModel";
import { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx1-9", "0000001A");
const emptyChannels = { levels: [], mutes: [], pans: [], solos: [], stereos: [] };
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  forgetGenerations();
});


describe("telling the generation", () => {
  it.each([
    { answer: [emptyChannels], generation: "second" },
    { answer: [], generation: "first" },
  ])("an audio read of no channels answering $answer is the $generation generation, asked once", async ({ answer, generation }) => {
    bridge.reply("GetAudioChannelsData", ...answer);
    expect(await unitGeneration(lane, unit)).toBe(generation);
    expect(await unitGeneration(lane, unit)).toBe(generation);
    expect(bridge.callTexts()).toEqual(["GetAudioChannelsData(1,0)"]);
  });

  it("asks each unit on its own", async () => {
    bridge.answer("GetAudioChannelsData", (device) => ((device as { serialNo: string }).serialNo === "2" ? [emptyChannels] : []));
    expect(await unitGeneration(lane, deviceId("vx1-9", "1"))).toBe("first");
    expect(await unitGeneration(lane, deviceId("vx4-8", "2"))).toBe("second");
    expect(bridge.calls.length).toBe(2);
  });

  it.each([
    { case: "a value of another shape", setUp: (b: FakeBridge) => b.reply("GetAudioChannelsData", [1]) },
    { case: "a missing bridge function", setUp: (b: FakeBridge) => b.omit("GetAudioChannelsData") },
  ])("tells neither on $case, and asks again next time", async ({ setUp }) => {
    setUp(bridge);
    expect(await unitGeneration(lane, unit)).toBeUndefined();
    bridge.uninstall();
    bridge = new FakeBridge().reply("GetAudioChannelsData");
    bridge.install();
    expect(await unitGeneration(lane, unit)).toBe("first");
    expect(bridge.callTexts()).toEqual(["GetAudioChannelsData(1,0)"]);
  });

  it("tells nothing once the view has closed", async () => {
    lane.close();
    expect(await unitGeneration(lane, unit)).toBeUndefined();
    expect(bridge.calls).toEqual([]);
  });
});

describe("one name per port", () => {
  it("reads each port's name once and shows it for both sides", async () => {
    bridge
      .reply("GetDevMIDIPortInfo", 2)
      .reply("GetPortCount", 2)
      .reply("GetPortType", 1)
      .reply("GetPortHasInput", true)
      .reply("GetPortHasOutput", true)
      .answer("GetPortNameIn", (_d, [p]) => [`Port ${p}`])
      .reply("GetPortConnectFlags", 0)
      .reply("GetPortRoute", []);
    let state: PortsState = initialPorts;
    await readPorts(lane, unit, (change) => (state = change(state)), "first");
    const perPort = (p: number) =>
      ["GetPortType", "GetPortHasInput", "GetPortHasOutput", "GetPortNameIn", "GetPortConnectFlags"].map((name) => `${name}(${p})`);
    expect(bridge.callTexts()).toEqual([
      "GetDevMIDIPortInfo()", "GetPortCount()", ...perPort(1), ...perPort(2), "GetPortRoute(1)", "GetPortRoute(2)",
    ]);
    expect(state.ports.map((p) => [p.nameIn, p.nameOut])).toEqual([
      [{ state: "value", value: "Port 1" }, { state: "value", value: "Port 1" }],
      [{ state: "value", value: "Port 2" }, { state: "value", value: "Port 2" }],
    ]);
  });

  it("a rename writes the name and reads it back once", async () => {
    bridge.reply("SetPortName", true).reply("GetPortNameIn", "Desk");
    const result = await renamePortSysEx1(lane, unit, 3, "Desk");
    expect(bridge.callTexts()).toEqual(['SetPortName(3,"Desk")', "GetPortNameIn(3)"]);
    expect(result).toEqual({
      report: { tone: "success", text: "Port 3 renamed." },
      nameIn: { state: "value", value: "Desk" },
      nameOut: { state: "value", value: "Desk" },
    });
  });
});

describe("remaps as kinds plus one channel", () => {
  it("writes the first-generation form and shows what was read back", async () => {
    bridge.reply("SetRemapChannelOutSysEx1", true).reply("GetRemapChannelOutSysEx1", { filters: [2, 3], channel: 12 });
    const result = await writeRemapSysEx1(lane, unit, 1, "out", 10, { kinds: [2, 3], channel: 12 });
    expect(bridge.callTexts()).toEqual(['SetRemapChannelOutSysEx1(1,10,{"filters":[2,3],"channel":12})', "GetRemapChannelOutSysEx1(1,10)"]);
    expect(result).toEqual({
      report: { tone: "success", text: "Remap of channel 10 saved." },
      readBack: { state: "value", value: { kinds: [2, 3], channel: 12 } },
    });
  });

  it("reads the side asked for; resetting sends no kind and the channel itself", async () => {
    bridge.reply("GetRemapChannelInSysEx1", { filters: [], channel: 4 }).reply("SetRemapChannelInSysEx1", true);
    expect(await readRemapSysEx1(lane, unit, 2, "in", 4)).toEqual({ state: "value", value: { kinds: [], channel: 4 } });
    await writeRemapSysEx1(lane, unit, 2, "in", 4, unremappedSysEx1(4));
    expect(bridge.callTexts()).toEqual([
      "GetRemapChannelInSysEx1(2,4)", 'SetRemapChannelInSysEx1(2,4,{"filters":[],"channel":4})', "GetRemapChannelInSysEx1(2,4)",
    ]);
  });

  it.each([
    [{ filters: [1, 6], channel: 3 }, { kinds: [1, 6], channel: 3 }],
    [{ filters: [], channel: 0 }, { kinds: [], channel: 0 }],
    [{ filters: [1], channel: 3, extra: 1 }, undefined],
    [{ filters: ["1"], channel: 3 }, undefined],
    [{ filters: [1] }, undefined],
    [{ "1": 3 }, undefined],
    [[1, 3], undefined],
  ])("asRemapSysEx1(%j)", (value, expected) => {
    expect(asRemapSysEx1(value)).toEqual(expected);
  });

  it("offers this generation's kinds: notes on and off as one, realtime messages as one", () => {
    const kinds = filterKinds("first");
    expect(kinds.channel.map(([kind]) => kind)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(kinds.channel[0]).toEqual([1, "Note On/Off"]);
    expect(kinds.system.map(([kind]) => kind)).toEqual([3, 4, 5, 6, 8, 9, 10, 11]);
    expect(kinds.system[0]).toEqual([3, "Realtime Events"]);
  });
});
