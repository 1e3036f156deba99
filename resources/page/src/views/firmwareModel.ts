// A unit's firmware section: what it runs and whether it can take an update over its present
// connection, and the three ways to update. A download or a local file restarts the unit into
// its boot loader, where the upload starts by itself; a unit already in its boot loader takes
// a file directly. The update calls report nothing of the update itself, so once one is sent the
// page watches what it can see, whichever view is open: the unit leaving the program's list, its
// boot loader appearing under the same id, and the unit coming back with its firmware version.

import type { Outcome } from "../bridge/client";
import { deviceKey, type DeviceId } from "../bridge/deviceId";
import { CallLane } from "../lane";
import { control } from "../operations/control";
import { info } from "../operations/info";
import { actionReport, type Report } from "../outcomes";
import { readingOf, waiting, type Reading } from "../reading";

export interface FirmwareState {
  readonly version: Reading<string>;
  readonly capable: Reading<boolean>;
  readonly bootloader: Reading<boolean>;
}

export const initialFirmware: FirmwareState = { version: waiting, capable: waiting, bootloader: waiting };

export const firmwareFileFilters: readonly string[] = ["audio/midi"];
export const firmwareFileTitle = "Select Firmware File";

export const restartNotice =
  "The unit restarts into its boot loader and the upload starts by itself. This page follows the update until the unit is back.";

export async function readFirmware(
  lane: CallLane,
  device: DeviceId,
  update: (change: (state: FirmwareState) => FirmwareState) => void,
): Promise<void> {
  const read = async <K extends keyof FirmwareState, T>(key: K, operation: () => Promise<Outcome<T>>) => {
    const outcome = await lane.run(operation);
    if (outcome === undefined) return false;
    update((state) => ({ ...state, [key]: readingOf(outcome) }));
    return true;
  };
  if (!(await read("version", () => info.GetFirmwareVersion(device)))) return;
  if (!(await read("capable", () => info.GetFirmwareCapable(device)))) return;
  await read("bootloader", () => info.GetIsBootloader(device));
}

// Only https, with a host: the program refuses anything else as well.
export function firmwareAddressProblem(text: string): string | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return "Enter the address of the firmware file.";
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return "This is not a web address.";
  }
  if (url.protocol !== "https:" || url.hostname === "") return "The address must begin with https://.";
  return undefined;
}

// The file the user picked in the program's dialog, or nothing when cancelled or unanswered.
export async function pickFirmwareFile(): Promise<string | undefined> {
  const outcome = await control.GetFilepath(firmwareFileFilters, firmwareFileTitle, false);
  return outcome.ok && outcome.value !== "" ? outcome.value : undefined;
}

export type FirmwareSource =
  | { readonly kind: "download"; readonly url: string }
  | { readonly kind: "file"; readonly path: string }
  | { readonly kind: "bootloader"; readonly path: string };

// How an update began: its call answered (the report), or, for an upload to the boot loader, no
// call because the unit runs its firmware again.
export type UpdateStart = { readonly kind: "answered"; readonly report: Report } | { readonly kind: "notInBootloader" };

export const leftBootloaderText = "The unit is no longer in its boot loader: it runs its firmware again, and nothing was uploaded.";

// The program refuses an upload to a unit running its firmware and tells the page nothing, so the
// unit is asked first, in the same turn of the lane as the upload.
export async function startFirmwareUpdate(
  lane: CallLane,
  device: DeviceId,
  source: FirmwareSource,
): Promise<UpdateStart | undefined> {
  return lane.run(async (): Promise<UpdateStart> => {
    if (source.kind === "download") {
      return { kind: "answered", report: actionReport(await info.DownloadFirmware(device, source.url.trim()), "Update sent.") };
    }
    if (source.kind === "file") {
      return { kind: "answered", report: actionReport(await info.LoadLocalFirmware(device, source.path), "Update sent.") };
    }
    const bootloader = await info.GetIsBootloader(device);
    if (!bootloader.ok) {
      return { kind: "answered", report: { tone: "warning", text: "The unit did not answer whether it runs its boot loader: nothing was uploaded." } };
    }
    if (!bootloader.value) return { kind: "notInBootloader" };
    return { kind: "answered", report: actionReport(await info.UpdateFirmware(device, source.path), "Upload sent to the boot loader.") };
  });
}

// ---- following an update

// leaving: sent, the unit not seen gone yet; gone: not in the list; bootloader: listed in its
// boot loader; restarting: its boot loader has left the list; back: listed running its firmware
// again (version read); notRestarted: still there and unchanged when the bound passed; notBack:
// away or in its boot loader for as long as an update may take.
export type UpdateStage = "leaving" | "gone" | "bootloader" | "restarting" | "back" | "notRestarted" | "notBack";

export interface UpdateProgress {
  readonly stage: UpdateStage;
  readonly version?: Reading<string>;
}

export const updatePollMs = 1000;
// A unit that took the file leaves within seconds; one still there after this did not restart.
export const restartBoundMs = 60_000;
// The longest an update may take from the call's answer to the unit's return.
export const longestUpdateMs = 15 * 60_000;

export function updateEnded(progress: UpdateProgress): boolean {
  return progress.stage === "back" || progress.stage === "notRestarted" || progress.stage === "notBack";
}

// While the unit leaves, is away or restarts for its update, a call to it goes nowhere or to a
// unit about to go: no update, reboot or factory reset of it is offered. Its boot loader, while
// it takes the firmware, still takes an upload (the way on from a stalled one) and a reboot.
export function updateHoldsUnit(progress: UpdateProgress | undefined): boolean {
  return progress !== undefined && (progress.stage === "leaving" || progress.stage === "gone" || progress.stage === "restarting");
}

export const updateRunningText =
  "A firmware update of this unit is running: it cannot be updated again, rebooted or reset until the update has ended.";

export function updateStageText(progress: UpdateProgress): string {
  switch (progress.stage) {
    case "leaving":
      return "Update sent: waiting for the unit to restart into its boot loader. Keep it connected.";
    case "gone":
      return "The unit has left to restart. Keep it connected.";
    case "bootloader":
      return "The unit's boot loader is taking the firmware. Keep it connected.";
    case "restarting":
      return "The unit is restarting into its firmware. Keep it connected.";
    case "back": {
      const version = progress.version?.state === "value" ? progress.version.value : undefined;
      return version !== undefined ? `Done: the unit is back with firmware ${version}.` : "Done: the unit is back; it did not say its firmware version.";
    }
    case "notRestarted":
      return "The unit did not restart: the file may have been refused (see the log).";
    case "notBack":
      return "The unit did not come back within 15 minutes: the update may have failed (see the log).";
  }
}

// The updates being followed, by unit. A follow runs on a lane of its own, not the view's: it
// goes on when the user leaves the firmware view, so whichever view is open, the device list's
// warning ends when the update does and the firmware view, opened again, shows where it stands.
const followed = new Map<string, { readonly device: DeviceId; readonly lane: CallLane; progress: UpdateProgress }>();
type ProgressListener = (key: string, progress: UpdateProgress) => void;
const progressListeners = new Set<ProgressListener>();

export function anyUpdateRunning(): boolean {
  return followed.size > 0;
}

// The units whose updates are followed now.
export function followedUnits(): DeviceId[] {
  return Array.from(followed.values(), (entry) => entry.device);
}

export function updateProgressOf(device: DeviceId): UpdateProgress | undefined {
  return followed.get(deviceKey(device))?.progress;
}

// Every step of every followed update, the last one (an ended update) included; the function
// returned unsubscribes.
export function onUpdateProgress(listener: ProgressListener): () => void {
  progressListeners.add(listener);
  return () => progressListeners.delete(listener);
}

// A view found its unit gone while the unit's update is followed: the page waits on the device
// list, on the update's own stages rather than a restart's bounds (an update may take 15 minutes,
// and the boot loader is listed under the unit's id). `show` gets the stage now and each one
// after; `onBack`, instead, once the unit is back. Undefined when no update of the unit is
// followed; else the function that stops the wait.
export function awaitUpdatedUnit(
  device: DeviceId,
  show: (progress: UpdateProgress) => void,
  onBack: () => void,
): (() => void) | undefined {
  const key = deviceKey(device);
  const progress = followed.get(key)?.progress;
  if (progress === undefined) return undefined;
  show(progress);
  const stop = onUpdateProgress((changed, next) => {
    if (changed !== key) return;
    if (updateEnded(next)) stop();
    if (next.stage === "back") onBack();
    else show(next);
  });
  return stop;
}

// The device list's warning while updates are followed: one line when the one unit being updated
// is all the list could mean, else one line per unit being updated, naming it.
export function updateWarnings(listed: readonly string[], updating: readonly { readonly key: string; readonly name: string }[]): string[] {
  const [only] = updating;
  if (only === undefined) return [];
  if (updating.length === 1 && listed.every((key) => key === only.key)) {
    return ["A firmware update is running: do not unplug the unit until it is back."];
  }
  return updating.map(({ name }) => `A firmware update of ${name} is running: do not unplug it until it is back.`);
}

export function updatingText(name: string): string {
  return `${name} is being updated. The page goes back to it once the update is done.`;
}

// Ends every follow without a word (a page that starts afresh).
export function stopFollowingUpdates(): void {
  for (const { lane } of followed.values()) lane.close();
  followed.clear();
}

// Follows an update after its call was answered, one look per updatePollMs: the program's list,
// then (the unit listed) whether it is in its boot loader. Ends when the unit is back, when the
// restart bound passed without a sign of a restart, or when longestUpdateMs has passed since the
// call's answer. An update of a unit whose update is followed already (a second upload to its
// boot loader, which the program refuses while one runs) goes on under that follow and its bounds.
export function followUpdate(device: DeviceId, fromBootloader: boolean): void {
  const key = deviceKey(device);
  if (followed.has(key)) return;
  const lane = new CallLane();
  const started = Date.now();
  const entry = { device, lane, progress: { stage: fromBootloader ? "bootloader" : "leaving" } as UpdateProgress };
  followed.set(key, entry);
  const publish = (progress: UpdateProgress) => {
    if (lane.isClosed) return;
    entry.progress = progress;
    if (updateEnded(progress)) {
      lane.close();
      followed.delete(key);
    }
    for (const listener of [...progressListeners]) listener(key, progress);
  };
  const move = (next: UpdateStage) => {
    if (next !== entry.progress.stage) publish({ stage: next });
  };
  const look = async (): Promise<void> => {
    const listed = await control.GetDevices();
    if (!listed.ok) return;
    if (!listed.value.some((id) => deviceKey(id) === key)) {
      if (entry.progress.stage === "leaving") move("gone");
      else if (entry.progress.stage === "bootloader") move("restarting");
      return;
    }
    const bootloader = await info.GetIsBootloader(device);
    if (!bootloader.ok) return;
    if (bootloader.value) {
      move("bootloader");
      return;
    }
    // Running its firmware: back after a restart, or not yet gone.
    if (entry.progress.stage === "leaving") return;
    const version = await info.GetFirmwareVersion(device);
    publish({ stage: "back", version: readingOf(version) });
  };
  const tick = async () => {
    await lane.run(look);
    if (lane.isClosed) return;
    const waited = Date.now() - started;
    if (entry.progress.stage === "leaving" && waited >= restartBoundMs) move("notRestarted");
    else if (waited >= longestUpdateMs) move("notBack");
    lane.later(updatePollMs, () => void tick());
  };
  publish(entry.progress);
  lane.later(updatePollMs, () => void tick());
}
