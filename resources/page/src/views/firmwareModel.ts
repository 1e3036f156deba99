// A unit's firmware section: what it runs and whether it can take an update over its present
// connection, and the three ways to update. A download or a local file restarts the unit into
// its boot loader, where the upload starts by itself; a unit already in its boot loader takes
// a file directly. The connection is polled as on the overview: the unit leaves the list while
// it restarts, and the page goes back to the list then.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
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
  "The unit restarts into its boot loader and the upload starts by itself. This page returns to the device list while the unit restarts.";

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
  const sent =
    source.kind === "bootloader"
      ? "Upload started: the unit takes the file in its boot loader and restarts when done."
      : `Update started. ${restartNotice}`;
  return actionReport(outcome, sent);
}
