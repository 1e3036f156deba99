// The firmware section and the diagnostics report against the fake bridge: the reads, the
// address rule, the file dialog's answers, each update's call and report, the update followed
// and a unit found gone during it, and the report's path or failure.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { diagnosticsTimeoutMs } from "../src/operations/control";
import { firmwareDownloadTimeoutMs } from "../src/operations/info";
import { runDiagnostics } from "../src/views/diagnosticsModel";
import {
  awaitUpdatedUnit,
  firmwareAddressProblem,
  initialFirmware,
  anyUpdateRunning,
  followUpdate,
  onUpdateProgress,
  pickFirmwareFile,
  readFirmware,
  startFirmwareUpdate,
  updateHoldsUnit,
  updateProgressOf,
  updateStageText,
  updateWarnings,
  type FirmwareState,
  type UpdateProgress,
} from "../src/views/firmwareModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

describe("firmware section", () => {
  it("reads the version, the capability and the boot loader state, and shows a missing answer as none", async () => {
    bridge.reply("GetFirmwareVersion", "1.4.2").reply("GetIsBootloader", false);
    let state: FirmwareState = initialFirmware;
    await readFirmware(lane, unit, (change) => (state = change(state)));
    expect(state).toEqual({
      version: { state: "value", value: "1.4.2" },
      capable: { state: "none" },
      bootloader: { state: "value", value: false },
    });
    expect(bridge.calls.map((c) => c.name)).toEqual(["GetFirmwareVersion", "GetFirmwareCapable", "GetIsBootloader"]);
  });

  it.each<[string, string | undefined]>([
    ["https://example.org/fw/unit.mid", undefined],
    ["  https://example.org/unit.mid ", undefined],
    ["", "Enter the address of the firmware file."],
    ["http://example.org/unit.mid", "The address must begin with https://."],
    ["file:///tmp/unit.mid", "The address must begin with https://."],
    ["unit.mid", "This is not a web address."],
  ])("address %j", (text, problem) => {
    expect(firmwareAddressProblem(text)).toBe(problem);
  });

  it("asks the program's dialog for a MIDI file and takes only a path", async () => {
    bridge.reply("GetFilepath", "/home/u/unit.mid");
    await expect(pickFirmwareFile()).resolves.toBe("/home/u/unit.mid");
    expect(bridge.callsOf("GetFilepath")[0]).toEqual({ name: "GetFilepath", device: 0, args: [["audio/midi"], "Select Firmware File", false] });
    bridge.answer("GetFilepath", () => []);
    await expect(pickFirmwareFile()).resolves.toBeUndefined();
  });

  it("sends each update with its source and says only that it was sent", async () => {
    bridge.reply("GetIsBootloader", true);
    const file = await startFirmwareUpdate(lane, unit, { kind: "file", path: "/f.mid" });
    const download = await startFirmwareUpdate(lane, unit, { kind: "download", url: " https://e.org/f.mid " });
    const direct = await startFirmwareUpdate(lane, unit, { kind: "bootloader", path: "/f.mid" });
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ["LoadLocalFirmware", ["/f.mid"]],
      ["DownloadFirmware", ["https://e.org/f.mid"]],
      ["GetIsBootloader", []],
      ["UpdateFirmware", ["/f.mid"]],
    ]);
    expect(file).toEqual({ kind: "answered", report: { tone: "success", text: "Update sent." } });
    expect(download).toEqual({ kind: "answered", report: { tone: "success", text: "Update sent." } });
    expect(direct).toEqual({ kind: "answered", report: { tone: "success", text: "Upload sent to the boot loader." } });
  });

  it.each([
    { answer: [false], started: { kind: "notInBootloader" } },
    {
      answer: [],
      started: { kind: "answered", report: { tone: "warning", text: "The unit did not answer whether it runs its boot loader: nothing was uploaded." } },
    },
    {
      answer: ["yes"],
      started: { kind: "answered", report: { tone: "warning", text: "The unit did not answer whether it runs its boot loader: nothing was uploaded." } },
    },
  ])("uploads nothing to a unit whose boot loader answers $answer to the question asked first", async ({ answer, started }) => {
    bridge.reply("GetIsBootloader", ...answer);
    await expect(startFirmwareUpdate(lane, unit, { kind: "bootloader", path: "/f.mid" })).resolves.toEqual(started);
    expect(bridge.calls.map((c) => c.name)).toEqual(["GetIsBootloader"]);
  });

  it("waits for a download longer than the program's own download time-outs", async () => {
    bridge.holding = true;
    const pending = startFirmwareUpdate(lane, unit, { kind: "download", url: "https://e.org/f.mid" });
    await vi.advanceTimersByTimeAsync(60_000);
    bridge.release();
    expect(await pending).toEqual({ kind: "answered", report: { tone: "success", text: "Update sent." } });
    expect(firmwareDownloadTimeoutMs).toBeGreaterThan(45_000);
  });

  it("stops with the view: a closed lane sends nothing", async () => {
    lane.close();
    await expect(startFirmwareUpdate(lane, unit, { kind: "file", path: "/f.mid" })).resolves.toBeUndefined();
    expect(bridge.calls).toEqual([]);
  });
});

describe("following an update", () => {
  // Each look of the follower: whether the program lists the unit, and if so whether it runs its
  // boot loader; the version the unit is back with.
  function unitSeenAs(looks: Array<"listed" | "gone" | "bootloader">, version = "1.5.0") {
    let look = -1;
    const now = () => looks[Math.min(look, looks.length - 1)];
    bridge.answer("GetDevices", () => {
      ++look;
      return [now() === "gone" ? [] : [unit]];
    });
    bridge.answer("GetIsBootloader", () => [now() === "bootloader"]);
    bridge.reply("GetFirmwareVersion", version);
  }

  let unsubscribe: (() => void) | undefined;
  afterEach(() => unsubscribe?.());

  function follow(fromBootloader: boolean): UpdateProgress[] {
    const seen: UpdateProgress[] = [];
    unsubscribe = onUpdateProgress((key, progress) => key === "vx4-8/00ABCDEF12" && seen.push(progress));
    followUpdate(unit, fromBootloader);
    return seen;
  }

  it("shows the unit leave, its boot loader take the file and leave, and the unit come back with its version", async () => {
    unitSeenAs(["listed", "gone", "gone", "bootloader", "bootloader", "gone", "gone", "listed"]);
    const seen = follow(false);
    expect(anyUpdateRunning()).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(seen).toEqual([
      { stage: "leaving" },
      { stage: "gone" },
      { stage: "bootloader" },
      { stage: "restarting" },
      { stage: "back", version: { state: "value", value: "1.5.0" } },
    ]);
    expect(seen.map(updateStageText)).toEqual([
      "Update sent: waiting for the unit to restart into its boot loader. Keep it connected.",
      "The unit has left to restart. Keep it connected.",
      "The unit's boot loader is taking the firmware. Keep it connected.",
      "The unit is restarting into its firmware. Keep it connected.",
      "Done: the unit is back with firmware 1.5.0.",
    ]);
    expect(anyUpdateRunning()).toBe(false);
    // Nothing is looked at once the unit is back.
    const calls = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.calls.length).toBe(calls);
  });

  it("says the unit did not restart when it stays as it was for a minute, and not before", async () => {
    unitSeenAs(["listed"]);
    const seen = follow(false);
    await vi.advanceTimersByTimeAsync(58_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving"]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "notRestarted"]);
    expect(updateStageText(seen[1] as UpdateProgress)).toBe("The unit did not restart: the file may have been refused (see the log).");
    expect(bridge.callsOf("Reboot")).toEqual([]);
    expect(bridge.callsOf("RebootBL")).toEqual([]);
  });

  it("follows an upload to the boot loader until the unit runs its firmware again", async () => {
    unitSeenAs(["bootloader", "gone", "listed"], "2.0.1");
    const seen = follow(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(seen).toEqual([{ stage: "bootloader" }, { stage: "restarting" }, { stage: "back", version: { state: "value", value: "2.0.1" } }]);
  });

  it("goes on when the firmware view closes, through looks without an answer, until the unit is back", async () => {
    let answering = false;
    let look = 0;
    bridge.answer("GetDevices", () => (answering ? [++look < 3 ? [] : [unit]] : []));
    bridge.reply("GetIsBootloader", false).reply("GetFirmwareVersion", "1.5.0");
    const seen = follow(false);
    await vi.advanceTimersByTimeAsync(5_000);
    // The view's lane closes with the view: the follow is not on it.
    lane.close();
    expect(seen.map((p) => p.stage)).toEqual(["leaving"]);
    expect(updateProgressOf(unit)).toEqual({ stage: "leaving" });
    answering = true;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone"]);
    expect(anyUpdateRunning()).toBe(true);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(seen.at(-1)).toEqual({ stage: "back", version: { state: "value", value: "1.5.0" } });
    expect(anyUpdateRunning()).toBe(false);
    expect(updateProgressOf(unit)).toBeUndefined();
    const calls = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(bridge.calls.length).toBe(calls);
  });

  it("gives up on a unit away for 15 minutes, and not before", async () => {
    unitSeenAs(["gone", "bootloader"]);
    const seen = follow(false);
    await vi.advanceTimersByTimeAsync(14 * 60_000 + 50_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone", "bootloader"]);
    expect(anyUpdateRunning()).toBe(true);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone", "bootloader", "notBack"]);
    expect(updateStageText(seen[3] as UpdateProgress)).toBe(
      "The unit did not come back within 15 minutes: the update may have failed (see the log).",
    );
    expect(anyUpdateRunning()).toBe(false);
    const calls = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.calls.length).toBe(calls);
  });

  it("follows each unit on its own; an update of a unit followed already goes on under its follow and bounds", async () => {
    const other = deviceId("vx1-4", "0000001A");
    bridge.answer("GetDevices", () => [[]]);
    const seen = follow(false);
    followUpdate(other, true);
    expect(updateProgressOf(other)).toEqual({ stage: "bootloader" });
    await vi.advanceTimersByTimeAsync(1_000);
    // One look per second for each unit.
    expect(bridge.callsOf("GetDevices").length).toBe(2);
    await vi.advanceTimersByTimeAsync(14 * 60_000 + 58_000);
    // A second upload to the unit's boot loader, two seconds before the bound.
    followUpdate(unit, true);
    expect(updateProgressOf(unit)).toEqual({ stage: "gone" });
    await vi.advanceTimersByTimeAsync(500);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone"]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone", "notBack"]);
  });
});

describe("controls while an update is followed", () => {
  it.each<[UpdateProgress | undefined, boolean]>([
    [undefined, false],
    [{ stage: "leaving" }, true],
    [{ stage: "gone" }, true],
    [{ stage: "bootloader" }, false],
    [{ stage: "restarting" }, true],
    [{ stage: "back", version: { state: "value", value: "1.5.0" } }, false],
    [{ stage: "notRestarted" }, false],
    [{ stage: "notBack" }, false],
  ])("at %j, no update, reboot or reset of the unit is offered: %s", (progress, held) => {
    expect(updateHoldsUnit(progress)).toBe(held);
  });

  const unitKey = "vx4-8/00ABCDEF12";
  const otherKey = "vx1-4/0000001A";
  const plain = "A firmware update is running: do not unplug the unit until it is back.";
  it.each<[string, string[], Array<{ key: string; name: string }>, string[]]>([
    ["none followed", [unitKey, otherKey], [], []],
    ["the unit alone listed", [unitKey], [{ key: unitKey, name: "Velmora X4" }], [plain]],
    ["the unit away and nothing listed", [], [{ key: unitKey, name: "Velmora X4" }], [plain]],
    [
      "another unit listed beside it",
      [otherKey, unitKey],
      [{ key: unitKey, name: "Velmora X4" }],
      ["A firmware update of Velmora X4 is running: do not unplug it until it is back."],
    ],
    [
      "the unit away and another unit listed",
      [otherKey],
      [{ key: unitKey, name: "Velmora X4" }],
      ["A firmware update of Velmora X4 is running: do not unplug it until it is back."],
    ],
    [
      "both units followed",
      [unitKey, otherKey],
      [
        { key: unitKey, name: "Velmora X4" },
        { key: otherKey, name: "Stage left" },
      ],
      [
        "A firmware update of Velmora X4 is running: do not unplug it until it is back.",
        "A firmware update of Stage left is running: do not unplug it until it is back.",
      ],
    ],
  ])("the device list's warning with %s", (_case, listed, updating, warnings) => {
    expect(updateWarnings(listed, updating)).toEqual(warnings);
  });
});

describe("a unit found gone during its update", () => {
  const other = deviceId("vx1-4", "0000001A");
  // What the follower finds of the unit at each look, as the test sets it; the other unit is
  // listed running its firmware.
  let seenAs: "listed" | "gone" | "bootloader";
  beforeEach(() => {
    seenAs = "listed";
    bridge.answer("GetDevices", () => [seenAs === "gone" ? [other] : [other, unit]]);
    bridge.answer("GetIsBootloader", (device) => [device === unit && seenAs === "bootloader"]);
    bridge.answer("IsConnected", (device) => [device !== unit || seenAs !== "gone"]);
    bridge.reply("GetFirmwareVersion", "1.5.0");
  });

  function awaitUnit() {
    const shown: UpdateProgress[] = [];
    const onBack = vi.fn();
    const stop = awaitUpdatedUnit(unit, (progress) => shown.push(progress), onBack);
    return { shown, onBack, stop };
  }

  it("is not waited for when no update of it is followed: none, another unit's, or one that has ended", async () => {
    expect(awaitUnit()).toEqual({ shown: [], onBack: expect.any(Function), stop: undefined });
    followUpdate(other, true);
    expect(awaitUnit().stop).toBeUndefined();
    followUpdate(unit, true);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(updateProgressOf(unit)).toBeUndefined();
    const ended = awaitUnit();
    expect(ended.stop).toBeUndefined();
    expect(ended.shown).toEqual([]);
  });

  it("waits through the restart and the boot loader, listed under the unit's id, longer than a restart's minute; back once the unit runs its firmware", async () => {
    followUpdate(unit, false);
    const wait = awaitUnit();
    expect(wait.stop).toBeDefined();
    // Another unit's update comes to its end meanwhile.
    followUpdate(other, true);
    seenAs = "gone";
    await vi.advanceTimersByTimeAsync(3_000);
    expect(updateProgressOf(other)).toBeUndefined();
    seenAs = "bootloader";
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(wait.onBack).not.toHaveBeenCalled();
    expect(wait.shown).toEqual([{ stage: "leaving" }, { stage: "gone" }, { stage: "bootloader" }]);

    seenAs = "listed";
    await vi.advanceTimersByTimeAsync(2_000);
    expect(wait.onBack).toHaveBeenCalledTimes(1);
    expect(wait.shown.length).toBe(3);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(wait.onBack).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      how: "the unit stayed as it was",
      away: "listed" as const,
      stage: "notRestarted",
      text: "The unit did not restart: the file may have been refused (see the log).",
    },
    {
      how: "the unit stayed away",
      away: "gone" as const,
      stage: "notBack",
      text: "The unit did not come back within 15 minutes: the update may have failed (see the log).",
    },
  ])("shows how the update ended when $how, and does not go back", async ({ away, stage, text }) => {
    followUpdate(unit, false);
    const wait = awaitUnit();
    seenAs = away;
    await vi.advanceTimersByTimeAsync(20 * 60_000);
    const last = wait.shown.at(-1) as UpdateProgress;
    expect(last.stage).toBe(stage);
    expect(updateStageText(last)).toBe(text);
    seenAs = "listed";
    await vi.advanceTimersByTimeAsync(60_000);
    expect(wait.onBack).not.toHaveBeenCalled();
    // A later update of the unit is not taken for the one that ended.
    const shown = wait.shown.length;
    followUpdate(unit, true);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(updateProgressOf(unit)).toBeUndefined();
    expect(wait.shown.length).toBe(shown);
    expect(wait.onBack).not.toHaveBeenCalled();
  });

  it("stops when the page leaves the list: nothing shown and no going back after", async () => {
    followUpdate(unit, false);
    seenAs = "gone";
    await vi.advanceTimersByTimeAsync(2_000);
    const wait = awaitUnit();
    wait.stop?.();
    seenAs = "listed";
    await vi.advanceTimersByTimeAsync(5_000);
    expect(updateProgressOf(unit)).toBeUndefined();
    expect(wait.shown).toEqual([{ stage: "gone" }]);
    expect(wait.onBack).not.toHaveBeenCalled();
  });
});

describe("diagnostics", () => {
  it("answers with the report's path, or a failure without one", async () => {
    bridge.reply("RunDiagnostics", "/data/output_20260304-050607.log");
    await expect(runDiagnostics()).resolves.toEqual({ ok: true, path: "/data/output_20260304-050607.log" });
    expect(bridge.callsOf("RunDiagnostics")[0]).toEqual({ name: "RunDiagnostics", device: 0, args: [] });
    bridge.answer("RunDiagnostics", () => []);
    await expect(runDiagnostics()).resolves.toEqual({ ok: false });
  });

  it("waits for a report longer than the page's usual limit", async () => {
    bridge.reply("RunDiagnostics", "/data/r.log");
    bridge.holding = true;
    const pending = runDiagnostics();
    await vi.advanceTimersByTimeAsync(60_000);
    bridge.release();
    await expect(pending).resolves.toEqual({ ok: true, path: "/data/r.log" });
    expect(diagnosticsTimeoutMs).toBe(120_000);
  });
});
