// The automation view's logic against the fake bridge: opening reads entries 1 to 64 one call at a
// time, an entry without a value is unknown and never taken as free, adding fills in the record
// and writes the lowest free entry, sends the assign command and re-reads it every 1.5 s until
// it has MIDI channels; cancelling and removing clear the entry; closing stops it all.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { asAutomationEntry, type AutomationEntry } from "../src/bridge/decoders";
import { deviceId, type DeviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { automationPath, parseRoute } from "../src/routes";
import {
  AutomationEditor,
  channelProblem,
  controlIds,
  controlName,
  initialAutomation,
  listedEntries,
  lowestFreeEntry,
  relearnMs,
  type AutomationState,
  type Choice,
} from "../src/views/automationModel";
import { deviceSections } from "../src/views/sections";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;
let state: AutomationState;
const update = (change: (old: AutomationState) => AutomationState) => {
  state = change(state);
};

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  state = initialAutomation;
});

const readsOf = (entry: number) => bridge.callsOf("GetAudioAutomationControlEntry").filter((c) => c.args[0] === entry).length;

function record(change: Partial<AutomationEntry> = {}): AutomationEntry {
  return {
    acaid: 0,
    audioPortId: 0,
    destination: 0,
    audioChannel: 0,
    audioSrcChannel: 0,
    audioControlId: 0,
    audioControlMin: 0,
    audioControlMax: 0,
    midiChannels: [],
    midiCCID: 0,
    ...change,
  };
}

const levelOfInput2 = record({
  audioPortId: 3,
  destination: 1,
  audioChannel: 2,
  audioControlId: 16,
  audioControlMax: 15360,
  midiChannels: [1, 10],
  midiCCID: 7,
});

// A unit whose entries answer from `entries` (a record, or no value); absent ones are free.
function automationUnit(entries: Record<number, AutomationEntry | "no value" | "other shape">) {
  bridge
    .answer("GetAudioAutomationControlEntry", (_device, [entry]) => {
      const found = entries[entry as number];
      if (found === "no value") return [];
      if (found === "other shape") return [{ acaid: entry }];
      return [{ ...(found ?? record()), acaid: entry }];
    })
    .reply("SetAudioAutomationControlEntry", true)
    .reply("AudioAutomationControlAssignCommand", true);
}

async function opened(editor = new AutomationEditor(lane, unit, update)): Promise<AutomationEditor> {
  await editor.open();
  bridge.calls.length = 0;
  return editor;
}

const inputLevel: Choice = { side: "input", channel: 1, control: controlIds.level };

describe("opening", () => {
  it("reads entries 1 to 64, one call at a time", async () => {
    automationUnit({});
    bridge.holding = true;
    const reading = new AutomationEditor(lane, unit, update).open();
    for (let entry = 1; entry <= 3; ++entry) {
      await vi.waitFor(() => expect(bridge.heldCount).toBe(1));
      expect(bridge.calls).toHaveLength(entry);
      bridge.release();
    }
    bridge.holding = false;
    bridge.release();
    await reading;
    expect(bridge.callTexts()).toEqual(Array.from({ length: 64 }, (_, i) => `GetAudioAutomationControlEntry(${i + 1})`));
    expect(state.opened).toBe(true);
  });

  it("lists the entries in use and the unknown ones, never the free ones", async () => {
    automationUnit({ 2: levelOfInput2, 5: "no value", 9: "other shape", 12: record({ audioPortId: 3, audioChannel: 4 }) });
    await opened();
    expect(listedEntries(state).map(({ entry, reading }) => [entry, reading.state])).toEqual([
      [2, "value"],
      [5, "none"],
      [9, "none"],
    ]);
    expect(state.entries[1]).toEqual({ state: "value", value: { ...levelOfInput2, acaid: 2 } });
    expect(controlName(16)).toBe("Level");
  });

  it("stops when the view closes", async () => {
    automationUnit({});
    bridge.holding = true;
    const reading = new AutomationEditor(lane, unit, update).open();
    await vi.waitFor(() => expect(bridge.heldCount).toBe(1));
    lane.close();
    bridge.release();
    await reading;
    expect(bridge.calls).toHaveLength(1);
    expect(state.opened).toBe(false);
  });
});

describe("the entry decoder", () => {
  const good = { ...levelOfInput2, acaid: 2 };
  it.each([
    ["a whole entry", good, true],
    ["no MIDI channels", { ...good, midiChannels: [] }, true],
    ["a key missing", { ...good, midiCCID: undefined }, false],
    ["an extra key", { ...good, extra: 1 }, false],
    ["a fractional field", { ...good, audioChannel: 1.5 }, false],
    ["channels not a list", { ...good, midiChannels: { 0: 1 } }, false],
    ["a channel not an integer", { ...good, midiChannels: [1, "2"] }, false],
    ["not an object", [good], false],
  ])("%s", (_name, value, accepted) => {
    expect(asAutomationEntry(value) !== undefined).toBe(accepted);
  });
});

describe("adding", () => {
  const mixerUnit = deviceId("lumbrx-2D", "0000000007");
  it.each<[string, DeviceId, Choice, Partial<AutomationEntry>]>([
    ["an input's level", unit, { side: "input", channel: 1, control: controlIds.level },
      { audioPortId: 3, destination: 1, audioChannel: 1, audioSrcChannel: 0, audioControlId: 16, audioControlMin: 0, audioControlMax: 15360 }],
    ["an input's phantom power", unit, { side: "input", channel: 6, control: controlIds.phantomPower },
      { audioPortId: 3, destination: 1, audioChannel: 6, audioSrcChannel: 0, audioControlId: 3, audioControlMin: 0, audioControlMax: 15360 }],
    ["an output's mute", unit, { side: "output", channel: 2, control: controlIds.mute },
      { audioPortId: 3, destination: 0, audioChannel: 2, audioSrcChannel: 0, audioControlId: 1, audioControlMin: 49280, audioControlMax: 0 }],
    ["a mixer level on port 4", unit, { side: "mixer", channel: 3, control: controlIds.level },
      { audioPortId: 4, destination: 0, audioChannel: 3, audioSrcChannel: 1, audioControlId: 16, audioControlMin: 49280, audioControlMax: 0 }],
    ["a mixer pan on the model with its mixer on port 5", mixerUnit, { side: "mixer", channel: 8, control: controlIds.pan },
      { audioPortId: 5, destination: 0, audioChannel: 8, audioSrcChannel: 1, audioControlId: 19, audioControlMin: 0, audioControlMax: 127 }],
  ])("fills in %s", async (_name, device, choice, expected) => {
    automationUnit({});
    const editor = await opened(new AutomationEditor(lane, device, update));
    await editor.add(state, choice);
    const [write] = bridge.callsOf("SetAudioAutomationControlEntry");
    // All ten keys, "acaid" the entry, no MIDI channels until the unit learns them.
    expect(write?.args).toEqual([1, record({ ...expected, acaid: 1 })]);
  });

  it("writes the lowest entry known to be free, assigns it and waits for the unit to learn", async () => {
    let learned = false;
    automationUnit({ 1: "no value", 2: levelOfInput2, 3: "other shape" });
    bridge.answer("GetAudioAutomationControlEntry", (_device, [entry]) => {
      if (entry === 1) return [];
      if (entry === 2) return [{ ...levelOfInput2, acaid: 2 }];
      if (entry === 3) return [{}];
      if (entry === 4 && learned) return [{ ...record({ audioPortId: 3, destination: 1, audioChannel: 1, audioControlId: 16 }), acaid: 4, midiChannels: [3], midiCCID: 21 }];
      return [{ ...record(), acaid: entry }];
    });
    const editor = await opened();
    expect(lowestFreeEntry(state)).toBe(4);

    const report = await editor.add(state, inputLevel);
    expect(report?.tone).toBe("success");
    expect(bridge.callTexts().map((text) => text.replace(/,\{.*\}/, ",{…}"))).toEqual([
      "SetAudioAutomationControlEntry(4,{…})",
      "AudioAutomationControlAssignCommand(4)",
    ]);
    expect(state.learning).toBe(4);

    // Not before 1.5 s; then every 1.5 s while the entry has no MIDI channels.
    await vi.advanceTimersByTimeAsync(relearnMs - 1);
    expect(readsOf(4)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(readsOf(4)).toBe(1);
    expect(state.learning).toBe(4);
    learned = true;
    await vi.advanceTimersByTimeAsync(relearnMs);
    expect(readsOf(4)).toBe(2);
    expect(state.learning).toBeUndefined();
    expect(listedEntries(state).map(({ entry }) => entry)).toEqual([1, 2, 3, 4]);

    await vi.advanceTimersByTimeAsync(relearnMs * 4);
    expect(readsOf(4)).toBe(2);
  });

  it("writes nothing when no entry is known to be free", async () => {
    const unknown = Object.fromEntries(Array.from({ length: 64 }, (_, i) => [i + 1, "no value" as const]));
    automationUnit(unknown);
    const editor = await opened();
    expect(lowestFreeEntry(state)).toBeUndefined();
    expect((await editor.add(state, inputLevel))?.text).toBe("No entry is known to be free.");
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    ["the write is refused", "SetAudioAutomationControlEntry", [false], "danger", ["SetAudioAutomationControlEntry"]],
    ["the write brings no answer", "SetAudioAutomationControlEntry", [], "warning", ["SetAudioAutomationControlEntry"]],
    ["the assign command is refused", "AudioAutomationControlAssignCommand", [false], "danger", ["SetAudioAutomationControlEntry", "AudioAutomationControlAssignCommand"]],
  ])("reports it and waits for nothing when %s", async (_name, failing, values, tone, sent) => {
    automationUnit({});
    const editor = await opened();
    bridge.reply(failing, ...values);
    const report = await editor.add(state, inputLevel);
    expect(report?.tone).toBe(tone);
    expect(bridge.calls.map((c) => c.name)).toEqual([...sent, "GetAudioAutomationControlEntry"]);
    expect(state.learning).toBeUndefined();
    await vi.advanceTimersByTimeAsync(relearnMs * 3);
    expect(bridge.calls).toHaveLength(sent.length + 1);
  });

  it("takes each entry once when added twice in a row", async () => {
    automationUnit({});
    const editor = await opened();
    const first = await editor.add(state, inputLevel);
    expect(first?.tone).toBe("success");
    expect((await editor.add(state, inputLevel))?.text).toBe("Entry 1 is still waiting for a MIDI control.");
    expect(bridge.callsOf("SetAudioAutomationControlEntry")).toHaveLength(1);
  });

  it("checks the typed channel", () => {
    expect(channelProblem(" 12 ")).toBeUndefined();
    for (const text of ["0", "65", "-1", "1.5", "", "two"]) expect(channelProblem(text)).toBeDefined();
  });
});

describe("cancelling and removing", () => {
  it("cancel drops the assignment with 0, clears the entry and stops re-reading", async () => {
    automationUnit({});
    const editor = await opened();
    await editor.add(state, inputLevel);
    await vi.advanceTimersByTimeAsync(relearnMs);
    bridge.calls.length = 0;

    const report = await editor.cancel();
    expect(report).toEqual({ tone: "success", text: "Entry 1 cancelled." });
    expect(bridge.callTexts()).toEqual([
      "AudioAutomationControlAssignCommand(0)",
      `SetAudioAutomationControlEntry(1,${JSON.stringify(record({ acaid: 1 }))})`,
      "GetAudioAutomationControlEntry(1)",
    ]);
    expect(state.learning).toBeUndefined();
    await vi.advanceTimersByTimeAsync(relearnMs * 4);
    expect(bridge.calls).toHaveLength(3);
  });

  it("remove writes all fields 0 with no MIDI channels and shows the entry read back", async () => {
    let removed = false;
    automationUnit({});
    bridge.answer("GetAudioAutomationControlEntry", (_device, [entry]) =>
      entry === 2 && !removed ? [{ ...levelOfInput2, acaid: 2 }] : [record({ acaid: entry as number })],
    );
    bridge.answer("SetAudioAutomationControlEntry", () => {
      removed = true;
      return [true];
    });
    const editor = await opened();
    expect(listedEntries(state).map(({ entry }) => entry)).toEqual([2]);
    expect(await editor.remove(2)).toEqual({ tone: "success", text: "Entry 2 removed." });
    expect(bridge.callTexts()).toEqual([`SetAudioAutomationControlEntry(2,${JSON.stringify(record({ acaid: 2 }))})`, "GetAudioAutomationControlEntry(2)"]);
    expect(listedEntries(state)).toEqual([]);
  });

  it("closing the view stops the re-reading", async () => {
    automationUnit({});
    const editor = await opened();
    await editor.add(state, inputLevel);
    bridge.calls.length = 0;
    lane.close();
    await vi.advanceTimersByTimeAsync(relearnMs * 4);
    expect(bridge.calls).toEqual([]);
  });
});

describe("the automation section", () => {
  it("is a section of a unit with its tab", () => {
    expect(parseRoute(automationPath(unit))).toEqual({ kind: "automation", device: unit });
    expect(deviceSections(unit)).toContainEqual({ path: "/devices/vx4-8/00ABCDEF12/automation", label: "Automation" });
  });
});
