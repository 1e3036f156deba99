// The MIDI ports view's logic against the fake bridge: what it reads and in which order, how
// route, name, filter and remap writes travel and show what was read back, the decoders of
// lists and remaps, and "clear all" with its own time limit.

import { describe, expect, it, vi } from "vitest";
import { asIntList, asIntMap } from "../src/bridge/decoders";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import {
  clearAllTimeoutMs,
  identityRemap,
  initialFilters,
  initialPorts,
  readFilters,
  readPorts,
  renamePort,
  runClearAll,
  toggled,
  writeChannelFilters,
  writeRemap,
  writeRoute,
  writeSystemFilters,
  type FilterState,
  type PortsState,
} from "../src/views/portsModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});


describe("reading the ports", () => {
  function twoPorts() {
    bridge
      .reply("GetDevMIDIPortInfo", 2)
      .reply("GetPortCount", 2)
      .answer("GetPortType", (_d, [p]) => [p])
      .reply("GetPortHasInput", true)
      .answer("GetPortHasOutput", (_d, [p]) => (p === 2 ? [] : [false]))
      .answer("GetPortNameIn", (_d, [p]) => [`In ${p}`])
      .answer("GetPortNameOut", (_d, [p]) => [`Out ${p}`])
      .reply("GetPortConnectFlags", 3)
      .answer("GetPortRoute", (_d, [p]) => (p === 1 ? [[2]] : [[1, "x"]]));
  }

  it("reads the connection, the count, each port and then the matrix, one call at a time", async () => {
    twoPorts();
    let state: PortsState = initialPorts;
    await readPorts(lane, unit, (change) => (state = change(state)));
    // The connection flags of this generation mean nothing the page knows: not read.
    const perPort = (p: number) =>
      ["GetPortType", "GetPortHasInput", "GetPortHasOutput", "GetPortNameIn", "GetPortNameOut"].map((name) => `${name}(${p})`);
    expect(bridge.callTexts()).toEqual([
      "GetDevMIDIPortInfo()", "GetPortCount()", ...perPort(1), ...perPort(2), "GetPortRoute(1)", "GetPortRoute(2)",
    ]);
    expect(state.connection).toEqual({ state: "value", value: 2 });
    expect(state.ports[0]).toEqual({
      number: 1,
      type: { state: "value", value: 1 },
      hasInput: { state: "value", value: true },
      hasOutput: { state: "value", value: false },
      nameIn: { state: "value", value: "In 1" },
      nameOut: { state: "value", value: "Out 1" },
      connectFlags: { state: "waiting" },
      route: { state: "value", value: [2] },
    });
    expect(state.ports[1]!.hasOutput).toEqual({ state: "none" });
    expect(state.ports[1]!.route).toEqual({ state: "none" }); // a list with a text in it is refused
  });

  it.each([{ count: [] }, { count: [-1] }, { count: [128] }, { count: ["2"] }])("reads no port when the count is $count", async ({ count }) => {
    bridge.reply("GetDevMIDIPortInfo", 1).reply("GetPortCount", ...count);
    let state: PortsState = initialPorts;
    await readPorts(lane, unit, (change) => (state = change(state)));
    expect(state.count).toEqual({ state: "none" });
    expect(state.ports).toEqual([]);
    expect(bridge.calls.length).toBe(2);
  });

  it("stops reading when the view closes", async () => {
    twoPorts();
    bridge.holding = true;
    const reading = readPorts(lane, unit, () => {});
    await vi.advanceTimersByTimeAsync(0);
    bridge.release();
    await vi.advanceTimersByTimeAsync(0);
    lane.close();
    bridge.release();
    await reading;
    expect(bridge.callTexts()).toEqual(["GetDevMIDIPortInfo()", "GetPortCount()"]);
  });
});

describe("writes show what was read back", () => {
  it("a route cell writes the source's whole list, then reads it", async () => {
    bridge.reply("SetPortRoute", true).reply("GetPortRoute", [2, 5]);
    expect(toggled([5, 2], 3)).toEqual([2, 3, 5]);
    expect(toggled([2, 3, 5], 3)).toEqual([2, 5]);
    const result = await writeRoute(lane, unit, 1, toggled([5], 2));
    expect(bridge.callTexts()).toEqual(["SetPortRoute(1,[2,5])", "GetPortRoute(1)"]);
    expect(result).toEqual({ report: { tone: "success", text: "Routes of port 1 saved." }, readBack: { state: "value", value: [2, 5] } });
  });

  it.each([
    { answer: [false], text: "The unit refused it.", tone: "danger" },
    { answer: [], text: "The unit did not answer.", tone: "warning" },
  ])("a write answering $answer shows as failed and still shows what was read", async ({ answer, text, tone }) => {
    bridge.reply("SetFilterChannelOut", ...answer).reply("GetFilterChannelOut", [1]);
    const result = await writeChannelFilters(lane, unit, 3, "out", 10, [1, 3]);
    expect(bridge.callTexts()).toEqual(["SetFilterChannelOut(3,10,[1,3])", "GetFilterChannelOut(3,10)"]);
    expect(result).toEqual({ report: { tone, text }, readBack: { state: "value", value: [1] } });
  });

  it("a rename writes both sides and reads both names back", async () => {
    bridge.reply("SetPortName", true).reply("GetPortNameIn", "Desk").reply("GetPortNameOut", "Desk");
    const result = await renamePort(lane, unit, 2, "Desk");
    expect(bridge.callTexts()).toEqual(['SetPortName(2,"Desk")', "GetPortNameIn(2)", "GetPortNameOut(2)"]);
    expect(result?.nameOut).toEqual({ state: "value", value: "Desk" });
  });

  it("system filters go to the side asked for", async () => {
    bridge.reply("SetFilterSystemIn", true).reply("GetFilterSystemIn", [0, 8]);
    await writeSystemFilters(lane, unit, 4, "in", [0, 8]);
    expect(bridge.callTexts()).toEqual(["SetFilterSystemIn(4,[0,8])", "GetFilterSystemIn(4)"]);
  });

  it("a remap travels as an object of kinds to channels; identity maps every kind to the channel", async () => {
    bridge.reply("SetRemapChannelIn", true).reply("GetRemapChannelIn", { "0": 5, "2": 7 });
    const result = await writeRemap(lane, unit, 1, "in", 5, new Map([[0, 5], [2, 7]]));
    expect(bridge.callTexts()).toEqual(['SetRemapChannelIn(1,5,{"0":5,"2":7})', "GetRemapChannelIn(1,5)"]);
    expect(result?.readBack).toEqual({ state: "value", value: new Map([[0, 5], [2, 7]]) });
    expect([...identityRemap(9)]).toEqual([[0, 9], [1, 9], [2, 9], [3, 9], [4, 9], [5, 9], [6, 9]]);
  });
});

describe("filters of one side", () => {
  it("reads the system filters, then channels 1 to 16", async () => {
    bridge.reply("GetFilterSystemOut", [11]).answer("GetFilterChannelOut", (_d, [, c]) => (c === 3 ? [] : [[c === 1 ? 6 : 0]]));
    let state: FilterState = initialFilters;
    await readFilters(lane, unit, 2, "out", (change) => (state = change(state)));
    expect(bridge.callTexts()).toEqual(["GetFilterSystemOut(2)", ...Array.from({ length: 16 }, (_, i) => `GetFilterChannelOut(2,${i + 1})`)]);
    expect(state.system).toEqual({ state: "value", value: [11] });
    expect(state.channels[0]).toEqual({ state: "value", value: [6] });
    expect(state.channels[2]).toEqual({ state: "none" });
  });
});

describe("decoders", () => {
  it.each([
    [[1, 2], [1, 2]],
    [[], []],
    [[1.5], undefined],
    [{ "0": 1 }, undefined],
    ["1", undefined],
  ])("asIntList(%j) is %j", (value, expected) => {
    expect(asIntList(value)).toEqual(expected);
  });

  it.each([
    [{ "0": 5, "-1": 2 }, new Map([[0, 5], [-1, 2]])],
    [{}, new Map()],
    [{ a: 1 }, undefined],
    [{ "1": "2" }, undefined],
    [[5], undefined],
    [null, undefined],
  ])("asIntMap(%j)", (value, expected) => {
    expect(asIntMap(value)).toEqual(expected);
  });
});

describe("clear all", () => {
  it("waits about two seconds per port, then reports it done", async () => {
    expect(clearAllTimeoutMs({ state: "value", value: 16 })).toBe(32000);
    expect(clearAllTimeoutMs({ state: "none" })).toBe(2000);
    const done = await runClearAll(lane, unit, { state: "value", value: 2 });
    expect(bridge.callTexts()).toEqual(["ClearAll()"]);
    expect(done).toEqual({ tone: "success", text: "All routes, filters and remaps cleared." });
  });

  it("gives up after its own limit, not the page's fifteen seconds", async () => {
    bridge.holding = true;
    const running = runClearAll(lane, unit, { state: "value", value: 3 });
    await vi.advanceTimersByTimeAsync(5999);
    let settled = false;
    void running.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await running).toEqual({ tone: "warning", text: "The program did not answer." });
  });
});
