// The firmware section and the diagnostics report against the fake bridge: the reads, the
// address rule, the file dialog's answers, each update's call and what its answer leads to, the
// update followed, how it ended kept for the user, a unit found gone during it, and the report's
// path or failure.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId, type DeviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { diagnosticsTimeoutMs } from "../src/operations/control";
import type { Report } from "../src/outcomes";
import { runDiagnostics } from "../src/views/diagnosticsModel";
import {
  awaitUpdatedUnit,
  downloadRunning,
  firmwareAddressProblem,
  forgetUpdateEndings,
  initialFirmware,
  anyUpdateRunning,
  followUpdate,
  onDownloads,
  onUpdateEndings,
  onUpdateProgress,
  pickFirmwareFile,
  readFirmware,
  settleUpdate,
  startDownload,
  startFirmwareUpdate,
  stopFollowingUpdates,
  takeUpdateAnswers,
  updateEndingOf,
  updateEndings,
  updateHoldsUnit,
  updateProgressOf,
  updateStageText,
  updateWarnings,
  type FirmwareState,
  type FollowedStart,
  type UpdateProgress,
  type UpdateStage,
} from "../src/views/firmwareModel";
import { rebootUnit } from "../src/views/overviewModel";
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

  const refused = { tone: "danger", text: "Refused: the program did not take the update. The log says why, unless the unit had just been disconnected." };
  const failed = { tone: "danger", text: "The update call failed (see the log)." };
  it.each([
    { answer: [true], started: { kind: "taken" } },
    { answer: [false], started: { kind: "failed", report: refused } },
    // The handler's guard ended the call, or the program no longer lists the unit.
    { answer: [], started: { kind: "failed", report: failed } },
    {
      answer: ["yes"],
      started: { kind: "failed", report: { tone: "danger", text: "The update call failed: libQuorvane.LoadLocalFirmware answered a value of another type" } },
    },
  ])("a local file answered $answer", async ({ answer, started }) => {
    bridge.reply("LoadLocalFirmware", ...answer);
    await expect(startFirmwareUpdate(lane, unit, { kind: "file", path: "/f.mid" })).resolves.toEqual(started);
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([["LoadLocalFirmware", ["/f.mid"]]]);
  });

  it("takes a local file the program has not answered within the page's limit as possibly taken", async () => {
    bridge.holding = true;
    const pending = startFirmwareUpdate(lane, unit, { kind: "file", path: "/f.mid" });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(bridge.heldCount).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(pending).resolves.toEqual({ kind: "unanswered" });
  });

  it("uploads to a boot loader that says it runs, and calls it sent: the answer carries nothing", async () => {
    bridge.reply("GetIsBootloader", true);
    await expect(startFirmwareUpdate(lane, unit, { kind: "bootloader", path: "/f.mid" })).resolves.toEqual({ kind: "sent" });
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ["GetIsBootloader", []],
      ["UpdateFirmware", ["/f.mid"]],
    ]);
  });

  it.each([
    { answer: [false], started: { kind: "notInBootloader" } },
    {
      answer: [],
      started: { kind: "failed", report: { tone: "warning", text: "The unit did not answer whether it runs its boot loader: nothing was uploaded." } },
    },
    {
      answer: ["yes"],
      started: { kind: "failed", report: { tone: "warning", text: "The unit did not answer whether it runs its boot loader: nothing was uploaded." } },
    },
  ])("uploads nothing to a unit whose boot loader answers $answer to the question asked first", async ({ answer, started }) => {
    bridge.reply("GetIsBootloader", ...answer);
    await expect(startFirmwareUpdate(lane, unit, { kind: "bootloader", path: "/f.mid" })).resolves.toEqual(started);
    expect(bridge.calls.map((c) => c.name)).toEqual(["GetIsBootloader"]);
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

  function follow(start?: FollowedStart): UpdateProgress[] {
    const seen: UpdateProgress[] = [];
    unsubscribe = onUpdateProgress((key, progress) => key === "vx4-8/00ABCDEF12" && seen.push(progress));
    followUpdate(unit, start);
    return seen;
  }

  it("shows the unit leave, its boot loader take the file and leave, and the unit come back with its version", async () => {
    unitSeenAs(["listed", "gone", "gone", "bootloader", "bootloader", "gone", "gone", "listed"]);
    const seen = follow();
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
    // Nothing is looked at once the unit is back, and nothing is kept of an update that brought it back.
    expect(updateEndings()).toEqual([]);
    const calls = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bridge.calls.length).toBe(calls);
  });

  it.each<[string, FollowedStart | undefined, string, string]>([
    [
      "taken",
      undefined,
      "Update sent: waiting for the unit to restart into its boot loader. Keep it connected.",
      "The unit did not restart into its boot loader within a minute (see the log).",
    ],
    [
      "not answered within the page's limit",
      "unanswered",
      "The program has not answered the update call: the update may still start (see the log). Waiting for the unit to restart into its boot loader. Keep it connected.",
      "The unit did not restart: the file may have been refused (see the log).",
    ],
  ])("says the unit did not restart when it stays as it was for a minute, and not before: an update %s", async (_case, start, leaving, notRestarted) => {
    unitSeenAs(["listed"]);
    const seen = follow(start);
    await vi.advanceTimersByTimeAsync(58_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving"]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "notRestarted"]);
    expect(seen.map(updateStageText)).toEqual([leaving, notRestarted]);
    expect(updateEndings()).toEqual([{ device: unit, text: notRestarted }]);
    expect(bridge.callsOf("Reboot")).toEqual([]);
    expect(bridge.callsOf("RebootBL")).toEqual([]);
  });

  it("follows an upload to the boot loader, claiming only what the page knows, until the unit runs its firmware again", async () => {
    unitSeenAs(["bootloader", "gone", "listed"], "2.0.1");
    const seen = follow("upload");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(seen).toEqual([
      { stage: "bootloader", start: "upload" },
      { stage: "restarting", start: "upload" },
      { stage: "back", start: "upload", version: { state: "value", value: "2.0.1" } },
    ]);
    expect(updateStageText(seen[0] as UpdateProgress)).toBe(
      "The file went to the program for the unit's boot loader; the unit restarts into its new firmware once the boot loader has taken it. If nothing changes, the log says whether the program refused the file or the upload stopped. An upload that stopped ends only with a reboot (Reboot, in the unit's Overview); then start the update again.",
    );
  });

  it("goes on when the firmware view closes, through looks without an answer, until the unit is back", async () => {
    let answering = false;
    let look = 0;
    bridge.answer("GetDevices", () => (answering ? [++look < 3 ? [] : [unit]] : []));
    bridge.reply("GetIsBootloader", false).reply("GetFirmwareVersion", "1.5.0");
    const seen = follow();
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

  it.each<[string, Array<"listed" | "gone" | "bootloader">, FollowedStart | undefined, UpdateStage[], string]>([
    [
      "away",
      ["gone", "bootloader", "gone"],
      undefined,
      ["leaving", "gone", "bootloader", "restarting", "notBack"],
      "The unit did not come back within 15 minutes: the update may have failed (see the log).",
    ],
    [
      "still in its boot loader after a file",
      ["gone", "bootloader"],
      undefined,
      ["leaving", "gone", "bootloader", "notUploaded"],
      "The upload did not complete: after 15 minutes the unit is still in its boot loader. Reboot it (Reboot, in its Overview), then start a new update (see the log).",
    ],
    [
      "still in its boot loader after an upload",
      ["bootloader"],
      "upload",
      ["bootloader", "notUploaded"],
      "The upload did not complete: after 15 minutes the unit is still in its boot loader. Reboot it (Reboot, in its Overview), then start a new update (see the log).",
    ],
  ])("gives up on a unit %s for 15 minutes, and not before", async (_case, looks, start, stages, text) => {
    unitSeenAs(looks);
    const seen = follow(start);
    await vi.advanceTimersByTimeAsync(14 * 60_000 + 50_000);
    expect(seen.map((p) => p.stage)).toEqual(stages.slice(0, -1));
    expect(anyUpdateRunning()).toBe(true);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(seen.map((p) => p.stage)).toEqual(stages);
    expect(updateStageText(seen.at(-1) as UpdateProgress)).toBe(text);
    expect(anyUpdateRunning()).toBe(false);
    expect(updateEndings()).toEqual([{ device: unit, text }]);
    const calls = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.calls.length).toBe(calls);
  });

  it("reads the page's clock at each look: a clock moved on ends the follow at the next look", async () => {
    unitSeenAs(["gone", "bootloader"]);
    const seen = follow();
    await vi.advanceTimersByTimeAsync(3_000);
    vi.setSystemTime(Date.now() + 15 * 60_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone", "bootloader", "notUploaded"]);
  });

  it("follows each unit on its own; an update of a unit followed already goes on under its follow and bounds", async () => {
    const other = deviceId("vx1-4", "0000001A");
    bridge.answer("GetDevices", () => [[]]);
    const seen = follow();
    followUpdate(other, "upload");
    expect(updateProgressOf(other)).toEqual({ stage: "bootloader", start: "upload" });
    await vi.advanceTimersByTimeAsync(1_000);
    // One look per second for each unit.
    expect(bridge.callsOf("GetDevices").length).toBe(2);
    await vi.advanceTimersByTimeAsync(14 * 60_000 + 58_000);
    // A second upload to the unit's boot loader, two seconds before the bound.
    followUpdate(unit, "upload");
    expect(updateProgressOf(unit)).toEqual({ stage: "gone" });
    await vi.advanceTimersByTimeAsync(500);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone"]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(seen.map((p) => p.stage)).toEqual(["leaving", "gone", "notBack"]);
  });

  it("ends with a reboot the program took while its boot loader takes the upload, and says so", async () => {
    unitSeenAs(["bootloader"]);
    const seen = follow("upload");
    await vi.advanceTimersByTimeAsync(2_000);
    await expect(rebootUnit(lane, unit)).resolves.toEqual({ tone: "success", text: "Reboot sent." });
    const text = "The firmware update was ended by a reboot of the unit's boot loader.";
    expect(seen).toEqual([
      { stage: "bootloader", start: "upload" },
      { stage: "rebooted", start: "upload" },
    ]);
    expect(updateStageText(seen[1] as UpdateProgress)).toBe(text);
    expect(anyUpdateRunning()).toBe(false);
    expect(updateEndings()).toEqual([{ device: unit, text }]);
    const calls = bridge.calls.length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.calls.length).toBe(calls);
  });

  it("goes on through a reboot the program did not take", async () => {
    unitSeenAs(["bootloader"]);
    bridge.omit("Reboot");
    const seen = follow("upload");
    await rebootUnit(lane, unit);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(seen.map((p) => p.stage)).toEqual(["bootloader"]);
    expect(anyUpdateRunning()).toBe(true);
  });
});

describe("what becomes of an update call's answer", () => {
  const refused: Report = { tone: "danger", text: "Refused: the program did not take the update. The log says why, unless the unit had just been disconnected." };
  const secondUpload: Report = { tone: "warning", text: "If an upload to this boot loader is already running, the program refuses this one (see the log)." };
  let said: Array<[string, Report]>;
  let stopTaking: (() => void) | undefined;
  let arrived: DeviceId[];
  let stopListening: (() => void) | undefined;
  beforeEach(() => {
    said = [];
    arrived = [];
    stopTaking = takeUpdateAnswers(unit, (form, report) => said.push([form, report]));
    stopListening = onUpdateEndings((device) => device !== undefined && arrived.push(device));
    bridge.answer("GetDevices", () => [[unit]]);
    bridge.reply("GetIsBootloader", false);
  });
  afterEach(() => {
    stopTaking?.();
    stopListening?.();
  });

  it("follows a taken or unanswered update without a word beside the form", () => {
    settleUpdate(unit, "file", { kind: "taken" });
    expect(updateProgressOf(unit)).toEqual({ stage: "leaving" });
    stopFollowingUpdates();
    settleUpdate(unit, "download", { kind: "unanswered" });
    expect(updateProgressOf(unit)).toEqual({ stage: "leaving", start: "unanswered" });
    expect(said).toEqual([]);
  });

  it("says a refusal beside its form at once, follows nothing and keeps nothing", async () => {
    settleUpdate(unit, "file", { kind: "failed", report: refused });
    expect(said).toEqual([["file", refused]]);
    expect(anyUpdateRunning()).toBe(false);
    expect(updateEndings()).toEqual([]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(bridge.calls).toEqual([]);
  });

  it("keeps a refusal whose view has closed as the unit's ending, and tells of its arrival", () => {
    stopTaking?.();
    settleUpdate(unit, "download", { kind: "failed", report: refused });
    expect(said).toEqual([]);
    expect(updateEndings()).toEqual([{ device: unit, text: refused.text }]);
    expect(updateEndingOf(unit)).toEqual({ device: unit, text: refused.text });
    expect(arrived).toEqual([unit]);
    expect(anyUpdateRunning()).toBe(false);
  });

  it("follows a first upload; a second one, sent while the first is followed, is said beside its form and the follow goes on unchanged", () => {
    settleUpdate(unit, "bootloader", { kind: "sent" });
    expect(updateProgressOf(unit)).toEqual({ stage: "bootloader", start: "upload" });
    expect(said).toEqual([]);
    settleUpdate(unit, "bootloader", { kind: "sent" });
    expect(said).toEqual([["bootloader", secondUpload]]);
    expect(updateProgressOf(unit)).toEqual({ stage: "bootloader", start: "upload" });
  });

  it("holds a download apart from every view's lane, and acts on its answer once it comes", async () => {
    const changes = vi.fn();
    const stop = onDownloads(changes);
    bridge.reply("DownloadFirmware", false);
    bridge.holding = true;
    const pending = startDownload(unit, " https://e.org/f.mid ");
    expect(downloadRunning(unit)).toBe(true);
    // A second press while it runs sends nothing.
    void startDownload(unit, "https://e.org/g.mid");
    // Longer than the program's own download time-outs.
    await vi.advanceTimersByTimeAsync(14 * 60_000);
    expect(bridge.callTexts()).toEqual(['DownloadFirmware("https://e.org/f.mid")']);
    expect(said).toEqual([]);
    bridge.release();
    await pending;
    stop();
    expect(downloadRunning(unit)).toBe(false);
    expect(changes).toHaveBeenCalledTimes(2);
    expect(said).toEqual([["download", refused]]);
    expect(anyUpdateRunning()).toBe(false);
  });

  it.each([
    { answer: [true], progress: { stage: "leaving" } },
    { answer: undefined, progress: { stage: "leaving", start: "unanswered" } },
  ])("follows a download answered $answer (none: the page's limit of 15 minutes)", async ({ answer, progress }) => {
    if (answer !== undefined) bridge.reply("DownloadFirmware", ...answer);
    bridge.holding = true;
    const pending = startDownload(unit, "https://e.org/f.mid");
    if (answer !== undefined) {
      bridge.release();
    } else {
      await vi.advanceTimersByTimeAsync(15 * 60_000 - 1);
      expect(downloadRunning(unit)).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
    }
    await pending;
    expect(downloadRunning(unit)).toBe(false);
    expect(updateProgressOf(unit)).toEqual(progress);
    expect(said).toEqual([]);
  });

  it("forgets a unit's ending when the user moves on or a new update of it is followed", () => {
    const other = deviceId("vx1-4", "0000001A");
    stopTaking?.();
    settleUpdate(unit, "file", { kind: "failed", report: refused });
    settleUpdate(other, "file", { kind: "failed", report: refused });
    expect(updateEndings().map((ending) => ending.device)).toEqual([unit, other]);
    followUpdate(other);
    expect(updateEndings().map((ending) => ending.device)).toEqual([unit]);
    forgetUpdateEndings();
    expect(updateEndings()).toEqual([]);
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
    [{ stage: "notUploaded" }, false],
    [{ stage: "rebooted" }, false],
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
    followUpdate(other, "upload");
    expect(awaitUnit().stop).toBeUndefined();
    followUpdate(unit, "upload");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(updateProgressOf(unit)).toBeUndefined();
    const ended = awaitUnit();
    expect(ended.stop).toBeUndefined();
    expect(ended.shown).toEqual([]);
  });

  it("waits through the restart and the boot loader, listed under the unit's id, longer than a restart's minute; back once the unit runs its firmware", async () => {
    followUpdate(unit);
    const wait = awaitUnit();
    expect(wait.stop).toBeDefined();
    // Another unit's update comes to its end meanwhile.
    followUpdate(other, "upload");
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
      text: "The unit did not restart into its boot loader within a minute (see the log).",
    },
    {
      how: "the unit stayed away",
      away: "gone" as const,
      stage: "notBack",
      text: "The unit did not come back within 15 minutes: the update may have failed (see the log).",
    },
  ])("shows how the update ended when $how, and does not go back", async ({ away, stage, text }) => {
    followUpdate(unit);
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
    followUpdate(unit, "upload");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(updateProgressOf(unit)).toBeUndefined();
    expect(wait.shown.length).toBe(shown);
    expect(wait.onBack).not.toHaveBeenCalled();
  });

  it("stops when the page leaves the list: nothing shown and no going back after", async () => {
    followUpdate(unit);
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
