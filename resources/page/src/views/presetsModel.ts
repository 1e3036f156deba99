// The overview's preset tools beyond loading and saving one preset: the current preset's name
// (polled every 2 s, renameable), the global settings, a factory reset (which restarts the unit),
// and the bulk backup and restore through the program's file dialog. A backup or restore answers once it has started and
// no call reports its end, so the view says it started and where its outcome shows.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { control } from "../operations/control";
import { presets } from "../operations/info";
import { actionReport, settingReport, type Report } from "../outcomes";
import { readingOf, type Reading } from "../reading";
import { expectRestart } from "./restartModel";

export const presetNamePollMs = 2000;

export const presetFileFilters: readonly string[] = ["Sysex File|.syx"];
export const backupFileTitle = "Select Backup File";
export const restoreFileTitle = "Select Restore File";

// BackupPresets' selector for every preset; any other number backs up that preset alone.
export const allPresets = 0;

export const backupOutcomeNotice =
  "The file is written once the unit has sent every preset; the program's log records when it was written or why not. Keep the unit connected meanwhile.";
export const restoreOutcomeNotice =
  "The program sends the file to the unit message by message; its log records any failure. Keep the unit connected meanwhile.";
export const restoreNotStarted =
  "The restore did not start: the file may not be a backup of this unit, or the unit must be connected over USB; see the log.";

export function watchCurrentPresetName(lane: CallLane, device: DeviceId, onName: (name: Reading<string>) => void): void {
  lane.every(presetNamePollMs, async () => {
    const outcome = await presets.GetCurrentPresetName(device);
    if (!lane.isClosed) onName(readingOf(outcome));
  });
}

// The longest preset name the unit keeps, when it tells one (a first-generation unit does not).
export async function readPresetNameMax(lane: CallLane, device: DeviceId): Promise<number | undefined> {
  const outcome = await lane.run(() => presets.GetPresetNameMax(device));
  return outcome !== undefined && outcome.ok && outcome.value > 0 ? outcome.value : undefined;
}

// Renames the current preset, then reads the name back; undefined once the lane has closed.
export async function renameCurrentPreset(
  lane: CallLane,
  device: DeviceId,
  name: string,
): Promise<{ report: Report; name: Reading<string> } | undefined> {
  const written = await lane.run(() => presets.SetPresetName(device, name.trim()));
  if (written === undefined) return undefined;
  const readBack = await lane.run(() => presets.GetCurrentPresetName(device));
  if (readBack === undefined) return undefined;
  return { report: settingReport(written, "Preset name saved."), name: readingOf(readBack) };
}

// Resets the unit to its factory settings, which restarts it: once the program took the reset,
// the unit is expected to leave and come back. Undefined when the lane closed first.
export async function factoryReset(lane: CallLane, device: DeviceId): Promise<Report | undefined> {
  const outcome = await lane.run(() => presets.FactoryReset(device));
  if (outcome === undefined) return undefined;
  if (outcome.ok) expectRestart(device);
  return actionReport(outcome, "Factory reset sent.");
}

// The file the user chose in the program's dialog; nothing when cancelled or unanswered. The
// dialog is not a unit call, so it stays outside the lane and the polls go on meanwhile.
async function pickPresetFile(title: string, save: boolean): Promise<string | undefined> {
  const outcome = await control.GetFilepath(presetFileFilters, title, save);
  return outcome.ok && outcome.value !== "" ? outcome.value : undefined;
}

export type TransferStart = { readonly kind: "cancelled" } | { readonly kind: "answered"; readonly report: Report };

function backupReport(outcome: Outcome<boolean>, started: string): Report {
  return settingReport(outcome, `${started} ${backupOutcomeNotice}`);
}

// RestorePresets answers false for every failure before it starts, not only a refusal.
function restoreReport(outcome: Outcome<boolean>): Report {
  if (outcome.ok && !outcome.value) return { tone: "danger", text: restoreNotStarted };
  return settingReport(outcome, `The restore has started. ${restoreOutcomeNotice}`);
}

export async function startBackup(lane: CallLane, device: DeviceId, preset: number): Promise<TransferStart | undefined> {
  const path = await pickPresetFile(backupFileTitle, true);
  if (path === undefined) return { kind: "cancelled" };
  const outcome = await lane.run(() => presets.BackupPresets(device, preset, path));
  if (outcome === undefined) return undefined;
  const what = preset === allPresets ? "The backup of all presets" : `The backup of preset ${preset}`;
  return { kind: "answered", report: backupReport(outcome, `${what} has started.`) };
}

export async function startRestore(lane: CallLane, device: DeviceId): Promise<TransferStart | undefined> {
  const path = await pickPresetFile(restoreFileTitle, false);
  if (path === undefined) return { kind: "cancelled" };
  const outcome = await lane.run(() => presets.RestorePresets(device, path));
  if (outcome === undefined) return undefined;
  return { kind: "answered", report: restoreReport(outcome) };
}
