// A unit's firmware section: what it runs and whether it can take an update over its present
// connection, and the three ways to update. A download or a local file restarts the unit into
// its boot loader, where the upload starts by itself; a unit already in its boot loader takes
// a file directly. The program says whether it took a download or a local file, and nothing of
// an upload to a boot loader (it reads that file only after it has answered); no call reports
// the update itself, so once one is under way the page watches what it can see, whichever view
// is open: the unit leaving the program's list, its boot loader appearing under the same id, and
// the unit coming back with its firmware version.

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

// How an update call was answered. taken: the program took the file (true); unanswered: the
// page's limit passed first, so the program may still take it; sent: an upload reached the
// program for the boot loader (its answer carries nothing); failed: not taken, said beside the
// form; notInBootloader: no upload, as the unit runs its firmware again.
export type UpdateStart =
  | { readonly kind: "taken" }
  | { readonly kind: "unanswered" }
  | { readonly kind: "sent" }
  | { readonly kind: "failed"; readonly report: Report }
  | { readonly kind: "notInBootloader" };

export const leftBootloaderText = "The unit is no longer in its boot loader: it runs its firmware again, and nothing was uploaded.";

export const refusedText =
  "Refused: the program did not take the update. The log says why, unless the unit had just been disconnected.";
export const callFailedText = "The update call failed (see the log).";
export const secondUploadText = "If an upload to this boot loader is already running, the program refuses this one (see the log).";

// A download's or a local file's answer. A call the handler's guard ended (or one for a unit the
// program no longer lists) comes back without a value; one the page's limit ended may still run,
// as the program takes calls one at a time and a download holds the others.
export function answeredStart(outcome: Outcome<boolean>): UpdateStart {
  if (outcome.ok) return outcome.value ? { kind: "taken" } : { kind: "failed", report: { tone: "danger", text: refusedText } };
  switch (outcome.error.kind) {
    case "timeout":
      return { kind: "unanswered" };
    case "no-result":
      return { kind: "failed", report: { tone: "danger", text: callFailedText } };
    case "wrong-type":
      return { kind: "failed", report: { tone: "danger", text: `The update call failed: ${outcome.error.message}` } };
    default:
      return { kind: "failed", report: { tone: "danger", text: `It could not be sent: ${outcome.error.message}` } };
  }
}

// The program refuses an upload to a unit running its firmware and tells the page nothing, so the
// unit is asked first, in the same turn of the lane as the upload. A download runs on no view's
// lane (startDownload).
export async function startFirmwareUpdate(
  lane: CallLane,
  device: DeviceId,
  source: Exclude<FirmwareSource, { kind: "download" }>,
): Promise<UpdateStart | undefined> {
  return lane.run(async (): Promise<UpdateStart> => {
    if (source.kind === "file") return answeredStart(await info.LoadLocalFirmware(device, source.path));
    const bootloader = await info.GetIsBootloader(device);
    if (!bootloader.ok) {
      return { kind: "failed", report: { tone: "warning", text: "The unit did not answer whether it runs its boot loader: nothing was uploaded." } };
    }
    if (!bootloader.value) return { kind: "notInBootloader" };
    const sent = await info.UpdateFirmware(device, source.path);
    return sent.ok ? { kind: "sent" } : { kind: "failed", report: actionReport(sent, "") };
  });
}

// ---- following an update

// leaving: under way, the unit not seen gone yet; gone: not in the list; bootloader: listed in
// its boot loader; restarting: its boot loader has left the list; back: listed running its
// firmware again (version read); notRestarted: still there and unchanged when the bound passed;
// notBack: away for as long as an update may take; notUploaded: still in its boot loader then;
// rebooted: a reboot sent to its boot loader ended the update.
export type UpdateStage =
  | "leaving"
  | "gone"
  | "bootloader"
  | "restarting"
  | "back"
  | "notRestarted"
  | "notBack"
  | "notUploaded"
  | "rebooted";

// How the followed update began, where that changes what the page knows: absent for a file or
// download the program took; unanswered when the page's limit passed before the program's
// answer; upload for a file handed to the program for the unit's boot loader.
export type FollowedStart = "unanswered" | "upload";

export interface UpdateProgress {
  readonly stage: UpdateStage;
  readonly start?: FollowedStart;
  readonly version?: Reading<string>;
}

export const updatePollMs = 1000;
// A unit that took the file leaves within seconds; one still there after this did not restart.
export const restartBoundMs = 60_000;
// The longest an update may take from the call's answer to the unit's return.
export const longestUpdateMs = 15 * 60_000;

export function updateEnded(progress: UpdateProgress): boolean {
  return (
    progress.stage === "back" ||
    progress.stage === "notRestarted" ||
    progress.stage === "notBack" ||
    progress.stage === "notUploaded" ||
    progress.stage === "rebooted"
  );
}

// While the unit leaves, is away or restarts for its update, a call to it goes nowhere or to a
// unit about to go: no update, reboot or factory reset of it is offered. Its boot loader still
// takes a reboot, which ends an upload that runs or has stopped, and an upload, which the program
// refuses while another runs to it, however long that one has stalled.
export function updateHoldsUnit(progress: UpdateProgress | undefined): boolean {
  return progress !== undefined && (progress.stage === "leaving" || progress.stage === "gone" || progress.stage === "restarting");
}

export const updateRunningText =
  "A firmware update of this unit is running: it cannot be updated again, rebooted or reset until the update has ended.";

export const downloadingText =
  "The firmware file is being downloaded. The program answers other calls once the download has finished.";

export function updateStageText(progress: UpdateProgress): string {
  switch (progress.stage) {
    case "leaving":
      return progress.start === "unanswered"
        ? "The program has not answered the update call: the update may still start (see the log). Waiting for the unit to restart into its boot loader. Keep it connected."
        : "Update sent: waiting for the unit to restart into its boot loader. Keep it connected.";
    case "gone":
      return "The unit has left to restart. Keep it connected.";
    case "bootloader":
      return progress.start === "upload"
        ? "The file went to the program for the unit's boot loader; the unit restarts into its new firmware once the boot loader has taken it. If nothing changes, the log says whether the program refused the file or the upload stopped. An upload that stopped ends only with a reboot (Reboot, in the unit's Overview); then start the update again."
        : "The unit's boot loader is taking the firmware. Keep it connected.";
    case "restarting":
      return "The unit is restarting into its firmware. Keep it connected.";
    case "back": {
      const version = progress.version?.state === "value" ? progress.version.value : undefined;
      return version !== undefined ? `Done: the unit is back with firmware ${version}.` : "Done: the unit is back; it did not say its firmware version.";
    }
    case "notRestarted":
      return progress.start === "unanswered"
        ? "The unit did not restart: the file may have been refused (see the log)."
        : "The unit did not restart into its boot loader within a minute (see the log).";
    case "notBack":
      return "The unit did not come back within 15 minutes: the update may have failed (see the log).";
    case "notUploaded":
      return "The upload did not complete: after 15 minutes the unit is still in its boot loader. Reboot it (Reboot, in its Overview), then start a new update (see the log).";
    case "rebooted":
      return "The firmware update was ended by a reboot of the unit's boot loader.";
  }
}

// The updates being followed, by unit. A follow runs on a lane of its own, not the view's: it
// goes on when the user leaves the firmware view, so whichever view is open, the device list's
// warning ends when the update does and the firmware view, opened again, shows where it stands.
interface Follow {
  readonly device: DeviceId;
  readonly lane: CallLane;
  readonly publish: (progress: UpdateProgress) => void;
  progress: UpdateProgress;
}
const followed = new Map<string, Follow>();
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

// ---- how an update ended, kept for the user

// An update that ended without the unit back, or a download's refusal that came while no firmware
// view of its unit was open: kept until the user moves on (the page's own moves keep it), and
// shown on the unit's firmware view and overview and on the device list under the unit's name; a
// page on another view goes to the list for it.
export interface UpdateEnding {
  readonly device: DeviceId;
  readonly text: string;
}

const endings = new Map<string, UpdateEnding>();
// Called with the unit whose ending arrived, or with nothing when endings were forgotten.
type EndingListener = (arrived: DeviceId | undefined) => void;
const endingListeners = new Set<EndingListener>();

function tellEndings(arrived: DeviceId | undefined): void {
  for (const listener of [...endingListeners]) listener(arrived);
}

function keepEnding(device: DeviceId, text: string): void {
  endings.set(deviceKey(device), { device, text });
  tellEndings(device);
}

export function updateEndings(): UpdateEnding[] {
  return Array.from(endings.values());
}

export function updateEndingOf(device: DeviceId): UpdateEnding | undefined {
  return endings.get(deviceKey(device));
}

export function onUpdateEndings(listener: EndingListener): () => void {
  endingListeners.add(listener);
  return () => endingListeners.delete(listener);
}

// The user moved on, or a new update of the unit superseded its ending.
export function forgetUpdateEndings(device?: DeviceId): void {
  const had = endings.size;
  if (device === undefined) endings.clear();
  else endings.delete(deviceKey(device));
  if (endings.size !== had) tellEndings(undefined);
}

// ---- what becomes of an update call's answer

// The open firmware view of a unit takes what it should say beside the form that sent an update;
// without one, a refusal is kept as the unit's ending.
type AnswerTaker = (form: string, report: Report) => void;
const answerTakers = new Map<string, AnswerTaker>();

export function takeUpdateAnswers(device: DeviceId, taker: AnswerTaker): () => void {
  const key = deviceKey(device);
  answerTakers.set(key, taker);
  return () => {
    if (answerTakers.get(key) === taker) answerTakers.delete(key);
  };
}

// Acts on an update call's answer, whether or not the view that sent it is still open: a taken
// or unanswered file or download is followed; an upload is followed, or, when an update of the
// unit is followed already, goes on under that follow (the program refuses it while an upload
// runs); a failure is said beside its form.
export function settleUpdate(device: DeviceId, form: string, start: Exclude<UpdateStart, { kind: "notInBootloader" }>): void {
  const taker = answerTakers.get(deviceKey(device));
  switch (start.kind) {
    case "taken":
      followUpdate(device);
      return;
    case "unanswered":
      followUpdate(device, "unanswered");
      return;
    case "sent":
      if (updateProgressOf(device) === undefined) followUpdate(device, "upload");
      else taker?.(form, { tone: "warning", text: secondUploadText });
      return;
    case "failed":
      if (taker !== undefined) taker(form, start.report);
      else keepEnding(device, start.report.text);
  }
}

// Downloads waiting for the program's answer, by unit. The program runs one call at a time and a
// download holds it until the file is fetched and handed over, so the call is on no view's lane
// and its answer is acted on wherever the user is by then.
const downloads = new Map<string, DeviceId>();
const downloadListeners = new Set<() => void>();

export function downloadRunning(device: DeviceId): boolean {
  return downloads.has(deviceKey(device));
}

export function onDownloads(listener: () => void): () => void {
  downloadListeners.add(listener);
  return () => downloadListeners.delete(listener);
}

function tellDownloads(): void {
  for (const listener of [...downloadListeners]) listener();
}

export async function startDownload(device: DeviceId, url: string): Promise<void> {
  const key = deviceKey(device);
  if (downloads.has(key)) return;
  downloads.set(key, device);
  tellDownloads();
  const outcome = await info.DownloadFirmware(device, url.trim());
  // The page started afresh meanwhile.
  if (downloads.get(key) !== device) return;
  downloads.delete(key);
  tellDownloads();
  const start = answeredStart(outcome);
  if (start.kind !== "notInBootloader") settleUpdate(device, "download", start);
}

// Ends every follow and forgets every ending and download without a word (a page that starts
// afresh).
export function stopFollowingUpdates(): void {
  for (const { lane } of followed.values()) lane.close();
  followed.clear();
  endings.clear();
  downloads.clear();
  answerTakers.clear();
}

// A reboot the program took ended the followed update of the unit (an upload its boot loader was
// taking): the follow ends with that.
export function endFollowedUpdate(device: DeviceId): void {
  const entry = followed.get(deviceKey(device));
  if (entry !== undefined) entry.publish({ ...startOf(entry.progress), stage: "rebooted" });
}

function startOf(progress: UpdateProgress): { start?: FollowedStart } {
  return progress.start === undefined ? {} : { start: progress.start };
}

// Follows an update from the call's answer, one look per updatePollMs: the program's list, then
// (the unit listed) whether it is in its boot loader. Ends when the unit is back, when the
// restart bound passed without a sign of a restart, or when longestUpdateMs has passed since the
// call's answer. An update of a unit whose update is followed already (a second upload to its
// boot loader, which the program refuses while one runs) goes on under that follow and its bounds.
// An update that ends without the unit back is kept as the unit's ending.
export function followUpdate(device: DeviceId, start?: FollowedStart): void {
  const key = deviceKey(device);
  if (followed.has(key)) return;
  forgetUpdateEndings(device);
  const lane = new CallLane();
  const started = Date.now();
  const from = start === undefined ? {} : { start };
  const publish = (progress: UpdateProgress) => {
    if (lane.isClosed) return;
    entry.progress = progress;
    if (updateEnded(progress)) {
      lane.close();
      followed.delete(key);
      if (progress.stage !== "back") keepEnding(device, updateStageText(progress));
    }
    for (const listener of [...progressListeners]) listener(key, progress);
  };
  const entry: Follow = { device, lane, publish, progress: { ...from, stage: start === "upload" ? "bootloader" : "leaving" } };
  followed.set(key, entry);
  const move = (next: UpdateStage) => {
    if (next !== entry.progress.stage) publish({ ...from, stage: next });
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
    publish({ ...from, stage: "back", version: readingOf(version) });
  };
  const tick = async () => {
    await lane.run(look);
    if (lane.isClosed) return;
    const waited = Date.now() - started;
    if (entry.progress.stage === "leaving" && waited >= restartBoundMs) move("notRestarted");
    // A boot loader still listed at the bound has not taken the whole file.
    else if (waited >= longestUpdateMs) move(entry.progress.stage === "bootloader" ? "notUploaded" : "notBack");
    lane.later(updatePollMs, () => void tick());
  };
  publish(entry.progress);
  lane.later(updatePollMs, () => void tick());
}
