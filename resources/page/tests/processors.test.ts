// The MIDI processors view's logic against the fake bridge: the record decoder, the counts, how
// CC processor, algorithm, operation and lookup-table writes travel and show what was read back,
// and the conversions between channels and masks and typed numbers.

import { describe, expect, it } from "vitest";
import { asIntRecord } from "../src/bridge/decoders";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { ccProcessorKeys, type Connection } from "../src/operations/port";
import type { Reading } from "../src/reading";
import {
  channelsOfMask,
  fieldMax,
  freeCCProcessor,
  freeOperation,
  initialCounts,
  maskOfChannels,
  numberProblem,
  operationsInUse,
  parseEntries,
  readCCProcessors,
  readCounts,
  readOperation,
  writeAlgorithm,
  writeCCProcessor,
  writeTableHalf,
  type ProcessorCounts,
} from "../src/views/processorsModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

const connection = (algorithmId: number): Connection => ({
  algorithmId, flags: 0, inputPin: 1, outputPin: 2, channel: 0, outputOrder: 0, yExit: 0, nExit: 0, mExit: 0,
});

describe("the record decoder", () => {
  const decode = asIntRecord(ccProcessorKeys);
  it("accepts exactly the record's keys, each an integer", () => {
    expect(decode({ mode: 1, channelMask: 65535, ccid1: 7, ccid2: 72 })).toEqual({ mode: 1, channelMask: 65535, ccid1: 7, ccid2: 72 });
    for (const refused of [
      { mode: 1, channelMask: 65535, ccid1: 7 },
      { mode: 1, channelMask: 65535, ccid1: 7, ccid2: 72, lutMatchVal: 0 },
      { mode: 1.5, channelMask: 65535, ccid1: 7, ccid2: 72 },
      { mode: "1", channelMask: 65535, ccid1: 7, ccid2: 72 },
      [1, 65535, 7, 72],
      null,
      3,
    ]) {
      expect(decode(refused)).toBeUndefined();
    }
  });
});

describe("counts", () => {
  it("reads the port count and the four maxima in order; one no selector reaches shows as no answer", async () => {
    bridge.reply("GetPortCount", 6).reply("GetCCProcessorMax", 4).reply("GetAMPAlgMax", 200).reply("GetAMPOpMax", 8);
    let counts: ProcessorCounts = initialCounts;
    await readCounts(lane, unit, (change) => (counts = change(counts)));
    expect(bridge.callTexts()).toEqual(["GetPortCount()", "GetCCProcessorMax()", "GetAMPAlgMax()", "GetAMPOpMax()", "GetAMPLUTMax()"]);
    expect(counts).toEqual({
      ports: { state: "value", value: 6 },
      ccProcessors: { state: "value", value: 4 },
      algorithms: { state: "none" },
      operations: { state: "value", value: 8 },
      tables: { state: "none" },
    });
  });
});

describe("CC processors", () => {
  it("reads processors 1 to the count of one side", async () => {
    bridge.answer("GetCCProcessorOut", (_d, [, n]) => (n === 2 ? [] : [{ mode: 1, channelMask: 1, ccid1: n, ccid2: 9 }]));
    const seen: Array<[number, Reading<unknown>]> = [];
    await readCCProcessors(lane, unit, 3, "out", 2, (n, reading) => seen.push([n, reading]));
    expect(bridge.callTexts()).toEqual(["GetCCProcessorOut(3,1)", "GetCCProcessorOut(3,2)"]);
    expect(seen).toEqual([
      [1, { state: "value", value: { mode: 1, channelMask: 1, ccid1: 1, ccid2: 9 } }],
      [2, { state: "none" }],
    ]);
  });

  it("writes a processor, then shows what it read back", async () => {
    const read = { mode: 3, channelMask: 65535, ccid1: 7, ccid2: 72 };
    bridge.reply("SetCCProcessorIn", true).reply("GetCCProcessorIn", read);
    const result = await writeCCProcessor(lane, unit, 1, "in", 2, read);
    expect(bridge.callTexts()).toEqual([`SetCCProcessorIn(1,2,${JSON.stringify(read)})`, "GetCCProcessorIn(1,2)"]);
    expect(result).toEqual({ report: { tone: "success", text: "CC processor 2 saved." }, readBack: { state: "value", value: read } });
  });

  it("frees a processor: unused, every channel, controllers 0", async () => {
    bridge.reply("SetCCProcessorOut", false);
    const result = await freeCCProcessor(lane, unit, 4, "out", 1);
    expect(bridge.callTexts()[0]).toBe('SetCCProcessorOut(4,1,{"mode":0,"channelMask":65535,"ccid1":0,"ccid2":0})');
    expect(result?.report).toEqual({ tone: "danger", text: "The unit refused it." });
    expect(result?.readBack).toEqual({ state: "none" });
  });

  it("turns channels into masks and back", () => {
    expect(maskOfChannels(Array.from({ length: 16 }, (_, i) => i + 1))).toBe(65535);
    expect(maskOfChannels([1, 10])).toBe(0x201);
    expect(channelsOfMask(0x201)).toEqual([1, 10]);
    expect(channelsOfMask(0x1f0000)).toEqual([]);
  });
});

describe("algorithms", () => {
  it("writes a port side's algorithm and reads it back", async () => {
    bridge.reply("SetAMPAlgorithmOut", true).reply("GetAMPAlgorithmOut", 3);
    const result = await writeAlgorithm(lane, unit, 2, "out", 3);
    expect(bridge.callTexts()).toEqual(["SetAMPAlgorithmOut(2,3)", "GetAMPAlgorithmOut(2)"]);
    expect(result?.readBack).toEqual({ state: "value", value: 3 });
  });
});

describe("operations", () => {
  it("lists the operations whose connection names an algorithm", () => {
    const connections = new Map<number, Reading<Connection>>([
      [3, { state: "value", value: connection(2) }],
      [1, { state: "value", value: connection(1) }],
      [2, { state: "value", value: connection(0) }],
      [4, { state: "none" }],
    ]);
    expect(operationsInUse(connections)).toEqual([1, 3]);
  });

  it("reads an operation's connection, headers and stages 2 and 3 in order", async () => {
    bridge.reply("GetAMPOpConnection", connection(1));
    const parts: string[] = [];
    await readOperation(lane, unit, 5, (part, reading) => parts.push(`${part}:${reading.state}`));
    expect(bridge.callTexts()).toEqual([
      "GetAMPOpConnection(5)", "GetAMPOpMatchHeader(5)", "GetAMPOpMatch2x8(5,2)", "GetAMPOpMatch2x8(5,3)",
      "GetAMPOpModifyHeader(5)", "GetAMPOpModify2x8(5,2)", "GetAMPOpModify2x8(5,3)",
    ]);
    expect(parts).toEqual([
      "connection:value", "matchHeader:none", "match2:none", "match3:none", "modifyHeader:none", "modify2:none", "modify3:none",
    ]);
  });

  it("frees an operation with a connection of zeros", async () => {
    bridge.reply("SetAMPOpConnection", true).reply("GetAMPOpConnection", connection(0));
    const result = await freeOperation(lane, unit, 7);
    const zeros = { ...connection(0), inputPin: 0, outputPin: 0 };
    expect(bridge.callsOf("SetAMPOpConnection")[0]?.args).toEqual([7, zeros]);
    expect(result?.report).toEqual({ tone: "success", text: "Operation 7 freed." });
  });
});

describe("lookup tables and typed numbers", () => {
  it("writes one half and reads it back", async () => {
    bridge.reply("SetAMPLookupTable", true).reply("GetAMPLookupTable", [1, 2, 3]);
    const result = await writeTableHalf(lane, unit, 2, 1, [1, 2, 3]);
    expect(bridge.callTexts()).toEqual(["SetAMPLookupTable(2,1,[1,2,3])", "GetAMPLookupTable(2,1)"]);
    expect(result?.readBack).toEqual({ state: "value", value: [1, 2, 3] });
  });

  it("parses halves and refuses what the unit could not take", () => {
    expect(parseEntries("1, 2 3,")).toEqual({ entries: [1, 2, 3] });
    expect(parseEntries("")).toEqual({ entries: [] });
    expect(parseEntries("1, 128")).toEqual({ problem: "Whole numbers from 0 to 127, separated by commas." });
    expect(parseEntries("1, -2")).toEqual({ problem: "Whole numbers from 0 to 127, separated by commas." });
    expect(parseEntries(Array(122).fill("1").join(","))).toEqual({ problem: "At most 121 entries." });
  });

  it("checks record fields against what they carry", () => {
    expect(fieldMax("channelMask")).toBe(0x1fffff);
    expect(fieldMax("inChannelMask")).toBe(0x1fffff);
    expect(fieldMax("channel")).toBe(127);
    expect(numberProblem("127", 127)).toBeUndefined();
    expect(numberProblem("128", 127)).toBe("At most 127.");
    expect(numberProblem("2.5", 127)).toBe("A whole number from 0 to 127.");
    expect(numberProblem("", 127)).toBe("A whole number from 0 to 127.");
  });
});
