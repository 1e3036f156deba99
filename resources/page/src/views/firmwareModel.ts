// A unit's firmware section: what it runs and whether it can take an update over its present
// connection, and the three ways to update. A download or a local file restarts the unit into
// its boot loader, where the upload starts by itself; a unit already in its boot loader takes
// a file directly. The update calls report nothing of the update itself, so once one is sent the
// view watches what it can see: the unit leaving the program's list, its boot loader appearing
// under the same id, and the unit coming back with its firmware version.

import type { Outcome } from "../bridge/client";
import { deviceKey, type DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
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
// there and unchanged when the bound passed.
export type UpdateStage = "leaving" | "gone" | "bootloader" | "back" | "notRestarted";

export interface UpdateProgress {
  readonly stage: UpdateStage;
  readonly version?: Reading<string>;
}

export const updatePollMs = 1000;
// A unit that took the file leaves within seconds; one still there after this did not restart.
export const restartBoundMs = 60_000;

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
  }
}

// The units with an update under way, for the device list's warning: until the unit is seen
// back or not restarting, or, when nobody follows it any more, for as long as an update may take.
export const longestUpdateMs = 15 * 60_000;
const updating = new Map<string, number>();
export function anyUpdateRunning(now: number = Date.now()): boolean {
  return [...updating.values()].some((until) => now < until);
}

// Follows an update after its call was answered, one look per updatePollMs on the lane: the
// program's list, then (the unit listed) whether it is in its boot loader. Ends when the unit is
// back or the bound passed without a sign of a restart, or when the lane closes.
export function followUpdate(
  lane: CallLane,
  device: DeviceId,
  fromBootloader: boolean,
  onProgress: (progress: UpdateProgress) => void,
): void {
  const key = deviceKey(device);
  updating.set(key, Date.now() + longestUpdateMs);
  let stage: UpdateStage = fromBootloader ? "bootloader" : "leaving";
  let waited = 0;
  const stop = () => updating.delete(key);
  const move = (next: UpdateStage) => {
    if (next !== stage) onProgress({ stage: next });
    stage = next;
  };
  const look = async (): Promise<boolean> => {
    const listed = await control.GetDevices();
    if (!listed.ok) return false;
    if (!listed.value.some((id) => deviceKey(id) === key)) {
      if (stage === "leaving") move("gone");
      return false;
    }
    const bootloader = await info.GetIsBootloader(device);
    if (!bootloader.ok) return false;
    if (bootloader.value) {
      move("bootloader");
      return false;
    }
    // Running its firmware: back after a restart, or not yet gone.
    if (stage === "leaving") return false;
    const version = await info.GetFirmwareVersion(device);
    stage = "back";
    onProgress({ stage, version: readingOf(version) });
    return true;
  };
  const tick = async () => {
    const finished = await lane.run(look);
    if (finished === undefined) return;
    if (finished) {
      stop();
      return;
    }
    waited += updatePollMs;
    if (stage === "leaving" && waited >= restartBoundMs) {
      move("notRestarted");
      stop();
      return;
    }
    lane.later(updatePollMs, () => void tick());
  };
  onProgress({ stage });
  lane.later(updatePollMs, () => void tick());
}
