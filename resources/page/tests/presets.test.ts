// The overview's preset tools and the failover status panel against the fake bridge: the current
// preset name poll, renaming with read-back, backup and restore through the file dialog, the
// failover reads taking turns with the notifications around them, and program notifications
// following the selected unit.

import { describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { ProgramNotificationFollower } from "../src/programNotifications";
import { failoverPath, parseRoute } from "../src/routes";
import { clearAlarm, initialFailover, setArmed, watchFailover, type FailoverState } from "../src/views/failoverModel";
import { readPresetNameMax, renameCurrentPreset, startBackup, startRestore, watchCurrentPresetName } from "../src/views/presetsModel";
import { deviceSections } from "../src/views/sections";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unitA = deviceId("vx4-8", "00ABCDEF12");
const unitB = deviceId("vx1-4", "0000001A");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

const names = () => bridge.calls.map((c) => [c.name, ...c.args]);

describe("current preset", () => {
  it("polls the name every 2 s, shows a missing answer as such, and stops with the view", async () => {
    const answers = [["Live"], [], ["Studio"]];
    bridge.answer("GetCurrentPresetName", () => answers.shift() ?? ["Studio"]);
    const seen: unknown[] = [];
    watchCurrentPresetName(lane, unitA, (name) => seen.push(name));
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1999);
    expect(bridge.callsOf("GetCurrentPresetName").length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(seen).toEqual([{ state: "value", value: "Live" }, { state: "none" }, { state: "value", value: "Studio" }]);
    lane.close();
    await vi.advanceTimersByTimeAsync(10000);
    expect(bridge.callsOf("GetCurrentPresetName").length).toBe(3);
  });

  it.each([
    { answer: [true], text: "Preset name saved.", tone: "success" },
    { answer: [false], text: "The unit refused it.", tone: "danger" },
    { answer: [], text: "The unit did not answer.", tone: "warning" },
  ])("renames with the trimmed name and reads the name back ($text)", async ({ answer, text, tone }) => {
    bridge.reply("SetPresetName", ...answer).reply("GetCurrentPresetName", "Stage");
    const done = await renameCurrentPreset(lane, unitA, "  Stage ");
    expect(names()).toEqual([["SetPresetName", "Stage"], ["GetCurrentPresetName"]]);
    expect(done).toEqual({ report: { tone, text }, name: { state: "value", value: "Stage" } });
  });
});

describe("backup and restore", () => {
  it.each([
    { preset: 0, started: "The backup of all presets has started." },
    { preset: 3, started: "The backup of preset 3 has started." },
  ])("backs up preset selector $preset to the file chosen in the save dialog", async ({ preset, started }) => {
    bridge.reply("GetFilepath", "/home/u/presets.syx").reply("BackupPresets", true);
    const outcome = await startBackup(lane, unitA, preset);
    expect(bridge.calls).toEqual([
      { name: "GetFilepath", device: 0, args: [["Sysex File|.syx"], "Select Backup File", true] },
      { name: "BackupPresets", device: unitA, args: [preset, "/home/u/presets.syx"] },
    ]);
    expect(outcome).toEqual({
      kind: "answered",
      report: {
        tone: "success",
        text: `${started} The file is written once the unit has sent every preset; the program's log records when it was written or why not. Keep the unit connected meanwhile.`,
      },
    });
  });

  it("restores from the file chosen in the open dialog", async () => {
    bridge.reply("GetFilepath", "/home/u/presets.syx").reply("RestorePresets", true);
    const outcome = await startRestore(lane, unitA);
    expect(bridge.calls).toEqual([
      { name: "GetFilepath", device: 0, args: [["Sysex File|.syx"], "Select Restore File", false] },
      { name: "RestorePresets", device: unitA, args: ["/home/u/presets.syx"] },
    ]);
    expect(outcome).toEqual({
      kind: "answered",
      report: {
        tone: "success",
        text: "The restore has started. The program sends the file to the unit message by message; its log records any failure. Keep the unit connected meanwhile.",
      },
    });
  });

  it("sends nothing to the unit when the dialog is cancelled", async () => {
    bridge.answer("GetFilepath", () => []);
    await expect(startBackup(lane, unitA, 0)).resolves.toEqual({ kind: "cancelled" });
    await expect(startRestore(lane, unitA)).resolves.toEqual({ kind: "cancelled" });
    expect(bridge.calls.map((c) => c.name)).toEqual(["GetFilepath", "GetFilepath"]);
  });

  it("says a restore that did not start may have any of its causes, a refused backup is refused, and no answer is none", async () => {
    bridge.reply("GetFilepath", "/f.syx").reply("RestorePresets", false).reply("BackupPresets", false);
    await expect(startRestore(lane, unitA)).resolves.toEqual({
      kind: "answered",
      report: {
        tone: "danger",
        text: "The restore did not start: the file may not be a backup of this unit, or the unit must be connected over USB; see the log.",
      },
    });
    await expect(startBackup(lane, unitA, 0)).resolves.toEqual({ kind: "answered", report: { tone: "danger", text: "The unit refused it." } });
    bridge.reply("RestorePresets").reply("BackupPresets");
    await expect(startRestore(lane, unitA)).resolves.toEqual({ kind: "answered", report: { tone: "warning", text: "The unit did not answer." } });
    await expect(startBackup(lane, unitA, 0)).resolves.toEqual({ kind: "answered", report: { tone: "warning", text: "The unit did not answer." } });
  });

  it.each([
    { answer: [24], max: 24 },
    { answer: [0], max: undefined },
    { answer: [], max: undefined },
  ])("takes the longest preset name $answer as the name field's limit: $max", async ({ answer, max }) => {
    bridge.reply("GetPresetNameMax", ...answer);
    await expect(readPresetNameMax(lane, unitA)).resolves.toBe(max);
    expect(bridge.callTexts()).toEqual(["GetPresetNameMax()"]);
  });

  it("keeps polling while the dialog is open, and sends nothing once the view has closed", async () => {
    bridge.holding = true;
    bridge.reply("GetCurrentPresetName", "Live").reply("GetFilepath", "/f.syx");
    const backup = startBackup(lane, unitA, 0);
    watchCurrentPresetName(lane, unitA, () => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls.map((c) => c.name)).toEqual(["GetFilepath", "GetCurrentPresetName"]);
    lane.close();
    bridge.release(2);
    await expect(backup).resolves.toBeUndefined();
    expect(bridge.callsOf("BackupPresets")).toEqual([]);
  });
});

describe("failover status", () => {
  it("turns notifications on, reads armed and alarm in turn every 200 ms, one at a time, and turns them off when shown no more", async () => {
    bridge.holding = true;
    bridge.reply("SetFailoverNotifications", true).reply("GetFailoverArmed", true).reply("GetFailoverAlarm", false);
    let state: FailoverState = initialFailover;
    const stop = watchFailover(lane, unitA, (change) => (state = change(state)));
    await vi.advanceTimersByTimeAsync(0);
    expect(names()).toEqual([["SetFailoverNotifications", true]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.calls.length).toBe(1);
    bridge.release();
    await vi.advanceTimersByTimeAsync(0);
    // Each read waits for the one before and the 200 ms after it.
    for (const read of ["GetFailoverArmed", "GetFailoverAlarm"]) {
      await vi.advanceTimersByTimeAsync(200);
      expect([bridge.heldCount, bridge.calls.at(-1)?.name]).toEqual([1, read]);
      await vi.advanceTimersByTimeAsync(1000);
      expect(bridge.heldCount).toBe(1);
      bridge.release();
      await vi.advanceTimersByTimeAsync(0);
    }
    await vi.advanceTimersByTimeAsync(200);
    expect([bridge.heldCount, bridge.calls.at(-1)?.name]).toEqual([1, "GetFailoverArmed"]);
    expect(state).toEqual({ armed: { state: "value", value: true }, alarm: { state: "value", value: false } });
    lane.close();
    stop();
    stop();
    bridge.release(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(names().filter(([name]) => name === "SetFailoverNotifications")).toEqual([
      ["SetFailoverNotifications", true],
      ["SetFailoverNotifications", false],
    ]);
    expect(bridge.callsOf("GetFailoverArmed").length + bridge.callsOf("GetFailoverAlarm").length).toBe(3);
  });

  it("stops its reads when the panel goes while the view's lane stays open", async () => {
    bridge.reply("GetFailoverArmed", false).reply("GetFailoverAlarm", true);
    const stop = watchFailover(lane, unitA, () => {});
    await vi.advanceTimersByTimeAsync(450);
    stop();
    const reads = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.calls.length).toBe(reads);
  });

  it.each([
    { on: true, answer: [true], report: { tone: "success", text: "Failover armed." } },
    { on: false, answer: [true], report: { tone: "success", text: "Failover disarmed." } },
    { on: true, answer: [false], report: { tone: "danger", text: "The unit refused it." } },
  ])("switches armed $on", async ({ on, answer, report }) => {
    bridge.reply("SetFailoverArmed", ...answer);
    await expect(setArmed(lane, unitA, on)).resolves.toEqual(report);
    expect(names()).toEqual([["SetFailoverArmed", on]]);
  });

  it("clears the alarm", async () => {
    bridge.reply("ClearFailoverAlarm", true);
    await expect(clearAlarm(lane, unitA)).resolves.toEqual({ tone: "success", text: "Alarm cleared." });
  });

  it("is a section of a unit with its tab", () => {
    expect(parseRoute(failoverPath(unitA))).toEqual({ kind: "failover", device: unitA });
    expect(deviceSections(unitA)).toContainEqual({ path: "/devices/vx4-8/00ABCDEF12/failover", label: "Failover" });
  });
});

describe("program notifications", () => {
  it("follow the selected unit: off for the one before, on for the new one", async () => {
    const follower = new ProgramNotificationFollower();
    follower.select(unitA);
    follower.select(deviceId("vx4-8", "00ABCDEF12"));
    follower.select(unitB);
    follower.select(undefined);
    follower.select(undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls.map((c) => [c.name, c.device, ...c.args])).toEqual([
      ["SetProgramNotifications", unitA, true],
      ["SetProgramNotifications", unitA, false],
      ["SetProgramNotifications", unitB, true],
      ["SetProgramNotifications", unitB, false],
    ]);
  });
});
