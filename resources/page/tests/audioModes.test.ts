// The first-generation audio mode and the sample-rate change flows against the fake bridge: which
// rows each model takes, a mode out of range never sent, a base set-up stored and followed by a
// restart only after a true answer (the unit's leaving then expected, its mode read once it is
// back), the flows' steps in order on one lane task, and a mode set-up that answers after the
// usual page limit still counted.

import { describe, expect, it, vi } from "vitest";
import { callTimeoutMs } from "../src/bridge/client";
import { deviceId, type DeviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { audio, audioModeTimeoutMs, meters } from "../src/operations/audio";
import { valueOf } from "../src/reading";
import { chooseAudioMode, hasAudioModes, modeAfterRestart, readAudioMode, runModeBaseSetup } from "../src/views/audioModeModel";
import { leftForRestart } from "../src/views/restartModel";
import { changeFormat } from "../src/views/formatChangeModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const twoPort = deviceId("qvsound-02", "0000000A01");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

const calls = () => bridge.calls.map((c) => [c.name, ...c.args]);
const late = (b: FakeBridge, name: string) => b.answer(name, () => []);

describe("audio mode screen", () => {
  it.each([
    { model: "qvsound-02", rows: ["GetTonra2Mode", "SetupTonra2Mode", "SetupTonra2Base"] },
    { model: "qvsound-04", rows: ["GetTonra4Mode", "SetupTonra4Mode", "SetupTonra4Base"] },
    { model: "qvsound4c", rows: ["GetTonra4Mode", "SetupTonra4Mode", "SetupTonra4Base"] },
    { model: "sound-0012", rows: ["GetTonra4Mode", "SetupTonra4Mode", "SetupTonra4Base"] },
  ])("$model reads, sets and bases its mode with $rows", async ({ model, rows }) => {
    const unit = deviceId(model, "1");
    expect(hasAudioModes(unit)).toBe(true);
    const [read, setup, base] = rows as [string, string, string];
    bridge.reply(read, -1).reply(setup, true).reply(base, false);
    expect(valueOf((await readAudioMode(lane, unit))!)).toBe(-1);
    await chooseAudioMode(lane, unit, 2);
    await runModeBaseSetup(lane, unit);
    expect(calls()).toEqual([[read], [setup, 2], [read], [base], [read]]);
  });

  it("is not offered on other models", () => {
    for (const model of ["lumbrx-2D", "lumbrx-1U", "qvport-04", "qvsound-0"]) expect(hasAudioModes(deviceId(model, "1"))).toBe(false);
  });

  it.each([0, 5, -1, 2.5, Number.NaN])("mode %s is refused and never sent", async (mode) => {
    const result = await chooseAudioMode(lane, twoPort, mode);
    expect(result?.report).toEqual({ tone: "danger", text: "Choose a mode from 1 to 4." });
    expect(result?.mode).toBeUndefined();
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    { answer: (b: FakeBridge) => b.reply("SetupTonra2Mode", true), report: { tone: "success", text: "Mode set to Play 2." } },
    { answer: (b: FakeBridge) => b.reply("SetupTonra2Mode", false), report: { tone: "danger", text: "The unit refused it." } },
    { answer: (b: FakeBridge) => late(b, "SetupTonra2Mode"), report: { tone: "warning", text: "The unit did not answer." } },
  ])("a mode set-up reports $report.text and shows the mode read again", async ({ answer, report }) => {
    answer(bridge);
    bridge.reply("GetTonra2Mode", 0);
    const result = await chooseAudioMode(lane, twoPort, 3);
    expect(result?.report).toEqual(report);
    expect(result?.mode).toEqual({ state: "value", value: 0 });
  });

  it.each([
    { afterMs: callTimeoutMs + 5_000, text: "Mode set to Record." },
    { afterMs: audioModeTimeoutMs + 1_000, text: "The unit did not answer." },
  ])("a mode set-up answering after $afterMs ms reports $text", async ({ afterMs, text }) => {
    bridge.reply("SetupTonra2Mode", true).reply("GetTonra2Mode", 1);
    bridge.holding = true;
    const pending = chooseAudioMode(lane, twoPort, 1);
    await vi.advanceTimersByTimeAsync(0);
    bridge.holding = false;
    await vi.advanceTimersByTimeAsync(afterMs);
    bridge.release();
    expect((await pending)?.report.text).toBe(text);
  });

  it.each([
    ["refused", (b: FakeBridge) => b.reply("SetupTonra2Base", false), "danger", "The unit refused the base set-up; nothing was stored and the unit was not restarted."],
    ["unanswered", (b: FakeBridge) => late(b, "SetupTonra2Base"), "warning", "The unit did not answer the base set-up; nothing was stored and the unit was not restarted."],
  ])("a base set-up %s stores nothing, does not restart and reads the mode again", async (_case, answer, tone, text) => {
    answer(bridge);
    bridge.reply("GetTonra2Mode", -1);
    const result = await runModeBaseSetup(lane, twoPort);
    expect(result?.report).toEqual({ tone, text });
    expect(result?.mode).toEqual({ state: "value", value: -1 });
    expect(calls()).toEqual([["SetupTonra2Base"], ["GetTonra2Mode"]]);
  });

  it("a base set-up answered true stores preset 0, then restarts the unit, whose leaving is then expected", async () => {
    bridge.reply("SetupTonra2Base", true);
    const result = await runModeBaseSetup(lane, twoPort);
    expect(result).toEqual({
      report: { tone: "success", text: "Base set-up made and stored as preset 0; the unit restarts." },
      restarting: true,
    });
    expect(calls()).toEqual([["SetupTonra2Base"], ["SavePreset", 0], ["Reboot"]]);
    expect(leftForRestart(twoPort)).toBe(true);
  });

  it.each([
    ["preset 0 not stored", "SavePreset", "danger", "Base set-up made, but preset 0 could not be stored; the unit was not restarted."],
    ["the restart not sent", "Reboot", "warning", "Base set-up made and stored as preset 0, but the restart could not be sent."],
  ])("a base set-up with %s expects no restart", async (_case, missing, tone, text) => {
    bridge.reply("SetupTonra2Base", true).omit(missing);
    const result = await runModeBaseSetup(lane, twoPort);
    expect(result).toEqual({ report: { tone, text } });
    expect(leftForRestart(twoPort)).toBe(false);
  });

  it("reads the mode after a restart only when the view still stands after 30 s", async () => {
    bridge.reply("GetTonra2Mode", 1);
    const shown: unknown[] = [];
    modeAfterRestart(lane, twoPort, (mode) => shown.push(mode));
    await vi.advanceTimersByTimeAsync(29_000);
    expect(calls()).toEqual([]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(shown).toEqual([{ state: "value", value: 1 }]);
    expect(calls()).toEqual([["GetTonra2Mode"]]);

    // The unit left: the view closed with its lane, and the view opened again reads for itself.
    modeAfterRestart(lane, twoPort, (mode) => shown.push(mode));
    lane.close();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls()).toEqual([["GetTonra2Mode"]]);
  });

  it("tells each step of a set-up as it starts, each before its call", async () => {
    const steps: string[] = [];
    const noted = (step: string) => steps.push(`${step} [${calls().length} calls]`);
    bridge.reply("SetupTonra2Base", true).reply("SetupTonra2Mode", true).reply("GetTonra2Mode", 3);
    await runModeBaseSetup(lane, twoPort, noted);
    await chooseAudioMode(lane, twoPort, 3, noted);
    expect(steps).toEqual([
      "Making the base set-up; this can take up to a minute. [0 calls]",
      "Storing the set-up as preset 0. [1 calls]",
      "Restarting the unit. [2 calls]",
      "Setting the unit up for Play 2; this can take up to a minute. [3 calls]",
      "Reading the mode again. [4 calls]",
    ]);
  });

  it("a base set-up whose preset could not be stored does not restart the unit", async () => {
    bridge.reply("SetupTonra2Base", true).omit("SavePreset");
    const result = await runModeBaseSetup(lane, twoPort);
    expect(result?.report.tone).toBe("danger");
    expect(result?.report.text).toBe("Base set-up made, but preset 0 could not be stored; the unit was not restarted.");
    expect(calls()).toEqual([["SetupTonra2Base"]]);
    expect(leftForRestart(twoPort)).toBe(false);
  });
});

describe("sample-rate change", () => {
  const change = (unit: DeviceId, code = 8) =>
    changeFormat(lane, unit, () => audio.SetAudioSampleRate(unit, code), () => audio.GetAudioSampleRate(unit), "Sample rate set");

  it.each([
    {
      model: "lumbrx-1U",
      steps: [["SetupOutputs"], ["SetAudioSampleRate", 8], ["SetupOutputs"], ["GetAudioSampleRate"]],
      text: "Sample rate set; the outputs are set up for it.",
    },
    {
      model: "sound-0012",
      steps: [["SetupOutputs"], ["SetAudioSampleRate", 8], ["SetupOutputs"], ["GetAudioSampleRate"]],
      text: "Sample rate set; the outputs are set up for it.",
    },
    {
      model: "qvsound-02",
      steps: [["SetAudioSampleRate", 8], ["GetAudioSampleRate"], ["SetupTonra2Base"], ["SavePreset", 0], ["Reboot"]],
      text: "Sample rate set; base set-up made and stored as preset 0; the unit restarts.",
    },
    {
      model: "qvsound-04",
      steps: [["SetAudioSampleRate", 8], ["GetAudioSampleRate"], ["SetupTonra4Base"], ["SavePreset", 0], ["Reboot"]],
      text: "Sample rate set; base set-up made and stored as preset 0; the unit restarts.",
    },
    {
      model: "qvsound4c",
      steps: [["SetAudioSampleRate", 8], ["GetAudioSampleRate"], ["SetupTonra4Base"], ["SavePreset", 0], ["Reboot"]],
      text: "Sample rate set; base set-up made and stored as preset 0; the unit restarts.",
    },
    { model: "lumbrx-2D", steps: [["SetAudioSampleRate", 8], ["GetAudioSampleRate"]], text: "Sample rate set." },
  ])("$model: its steps in order, and the rate read back", async ({ model, steps, text }) => {
    for (const name of ["SetupOutputs", "SetAudioSampleRate", "SetupTonra2Base", "SetupTonra4Base"]) bridge.reply(name, true);
    bridge.reply("GetAudioSampleRate", 8);
    const result = await change(deviceId(model, "1"));
    expect(calls()).toEqual(steps);
    expect(result).toEqual({ report: { tone: "success", text }, read: { state: "value", value: 8 } });
  });

  it("runs as one task on the lane: a poll waits until every step is done", async () => {
    const unit = deviceId("sound-0012", "1");
    bridge.reply("SetupOutputs", true).reply("SetAudioSampleRate", true).reply("GetAudioSampleRate", 7);
    bridge.holding = true;
    const pending = change(unit, 7);
    const poll = lane.run(() => meters.GetAudioPortSourceMeters(unit, 1));
    for (let step = 0; step < 5; ++step) {
      await vi.advanceTimersByTimeAsync(0);
      bridge.release();
    }
    await Promise.all([pending, poll]);
    expect(bridge.calls.map((c) => c.name)).toEqual([
      "SetupOutputs",
      "SetAudioSampleRate",
      "SetupOutputs",
      "GetAudioSampleRate",
      "GetAudioPortSourceMeters",
    ]);
  });

  it.each([
    { model: "qvsound-02", base: "SetupTonra2Base", answer: false, tone: "danger", reason: "the unit refused the base set-up" },
    { model: "qvsound-04", base: "SetupTonra4Base", answer: undefined, tone: "warning", reason: "the unit did not answer the base set-up" },
  ])("$model: a base set-up answering $answer after the change stores nothing and does not restart", async ({ model, base, answer, tone, reason }) => {
    bridge.reply("SetAudioSampleRate", true).reply("GetAudioSampleRate", 8);
    if (answer === undefined) late(bridge, base);
    else bridge.reply(base, answer);
    const result = await change(deviceId(model, "1"));
    expect(result?.report).toEqual({ tone, text: `Sample rate set, but ${reason}; nothing was stored and the unit was not restarted.` });
    expect(calls()).toEqual([["SetAudioSampleRate", 8], ["GetAudioSampleRate"], [base]]);
  });

  it.each([
    { write: false, text: "The unit refused it." },
    { write: undefined, text: "The unit did not answer." },
  ])("qvsound-04: a rate change answering $write makes no base set-up", async ({ write, text }) => {
    if (write === undefined) late(bridge, "SetAudioSampleRate");
    else bridge.reply("SetAudioSampleRate", write);
    bridge.reply("GetAudioSampleRate", 6);
    const result = await change(deviceId("qvsound-04", "1"));
    expect(result?.report.text).toBe(text);
    expect(result?.read).toEqual({ state: "value", value: 6 });
    expect(calls()).toEqual([["SetAudioSampleRate", 8], ["GetAudioSampleRate"]]);
  });

  it.each([
    { before: false, tone: "danger", text: "Nothing was changed: the unit refused the outputs set-up." },
    { before: undefined, tone: "warning", text: "Nothing was changed: the unit did not answer the outputs set-up." },
  ])("lumbrx-1U: an outputs set-up answering $before before the change leaves the rate alone", async ({ before, tone, text }) => {
    if (before === undefined) late(bridge, "SetupOutputs");
    else bridge.reply("SetupOutputs", before);
    bridge.reply("GetAudioSampleRate", 6);
    const result = await change(deviceId("lumbrx-1U", "1"));
    expect(result).toEqual({ report: { tone, text }, read: { state: "value", value: 6 } });
    expect(calls()).toEqual([["SetupOutputs"], ["GetAudioSampleRate"]]);
  });

  it("sound-0012: the outputs set-up after the change is reported when it fails, and runs after a refused change", async () => {
    let outputs = 0;
    bridge.answer("SetupOutputs", () => [++outputs === 1]).reply("SetAudioSampleRate", true).reply("GetAudioSampleRate", 8);
    const unit = deviceId("sound-0012", "1");
    expect((await change(unit))?.report).toEqual({
      tone: "danger",
      text: "Sample rate set, but the unit refused the outputs set-up after it.",
    });

    outputs = 0;
    bridge.calls.length = 0;
    bridge.reply("SetAudioSampleRate", false);
    expect((await change(unit))?.report.text).toBe("The unit refused it.");
    expect(calls()).toEqual([["SetupOutputs"], ["SetAudioSampleRate", 8], ["SetupOutputs"], ["GetAudioSampleRate"]]);
  });
});
