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

export async function startFirmwareUpdate(
  lane: CallLane,
  device: DeviceId,
  source: FirmwareSource,
): Promise<Report | undefined> {
  const outcome = await lane.run(() =>
    source.kind === "download"
      ? info.DownloadFirmware(device, source.url.trim())
      : source.kind === "file"
        ? info.LoadLocalFirmware(device, source.path)
        : info.UpdateFirmware(device, source.path),
  );
  if (outcome === undefined) return undefined;
  const sent = source.kind === "bootloader" ? "Upload sent to the boot loader." : "Update sent.";
  return actionReport(outcome, sent);
}

// ---- following an update

// leaving: sent, the unit not seen gone yet; gone: not in the list; bootloader: listed in its
// boot loader; back: listed running its firmware again (version read); notRestarted: still
// there and unchanged when the bound passed; notBack: gone or in its boot loader for as long as
// an update may take.
export type UpdateStage = "leaving" | "gone" | "bootloader" | "back" | "notRestarted" | "notBack";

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

export function updateStageText(progress: UpdateProgress): string {
  switch (progress.stage) {
    case "leaving":
      return "Update sent: waiting for the unit to restart into its boot loader. Keep it connected.";
    case "gone":
      return "The unit has left to restart. Keep it connected.";
    case "bootloader":
      return "The unit's boot loader is taking the firmware. Keep it connected.";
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
const followed = new Map<string, { readonly lane: CallLane; progress: UpdateProgress }>();
type ProgressListener = (key: string, progress: UpdateProgress) => void;
const progressListeners = new Set<ProgressListener>();

export function anyUpdateRunning(): boolean {
  return followed.size > 0;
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
// restart bound passed without a sign of a restart, or when the unit has been away for as long
// as an update may take. A new follow of the same unit replaces the one before.
export function followUpdate(device: DeviceId, fromBootloader: boolean): void {
  const key = deviceKey(device);
  followed.get(key)?.lane.close();
  const lane = new CallLane();
  const started = Date.now();
  const entry = { lane, progress: { stage: fromBootloader ? "bootloader" : "leaving" } as UpdateProgress };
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
