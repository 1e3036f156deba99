// The audio mode of the first-generation audio models, without the DOM: which fixed layout the
// unit is in (record, play 1, play 2, stream), setting one, and the base set-up a unit needs
// before a mode can be told or set.
//
// The two-port model ("qvsound-02") has its own rows (`GetTonra2Mode`, `SetupTonra2Base`,
// `SetupTonra2Mode`); the other first-generation audio models take the four-port rows. A mode
// read answers -1 when the unit is not in its base layout (the view offers the base set-up), 0
// when no mode matches or a read came late, 1 to 4 for a mode.
//
// Decisions:
// - A base set-up is stored as preset 0 and the unit rebooted only when it answered true:
//   storing after a refused or late one would keep a half-made layout. The mode is then read
//   once the unit is back from its restart, not before: until then the unit still answers with
//   the layout it had.
// - A mode is set only when the user picks one, 1 to 4. A read of 0 is not answered by setting
//   mode 1 on the unit's behalf: 0 also stands for a read that came late, and writing mode 1
//   then would replace routing that may be the user's own.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { audioSetup } from "../operations/audio";
import { info } from "../operations/info";
import { settingReport, type Report } from "../outcomes";
import { readingOf, type Reading } from "../reading";
import { expectRestart, leaveWaitMs } from "./restartModel";

export const twoPortModel = "qvsound-02";
export const firstGenerationAudioModels: readonly string[] = ["sound-0012", twoPortModel, "qvsound-04", "qvsound4c"];

export const modeAnswer = { notBase: -1, unknown: 0 } as const;

export const audioModes: ReadonlyArray<readonly [number, string]> = [
  [1, "Record"],
  [2, "Play 1"],
  [3, "Play 2"],
  [4, "Stream"],
];

export function isAudioMode(mode: number): boolean {
  return audioModes.some(([code]) => code === mode);
}

export function hasAudioModes(device: DeviceId): boolean {
  return firstGenerationAudioModels.includes(device.productId);
}

// The rows a model takes: the two-port model its own, every other audio model the four-port rows.
export function modeRows(device: DeviceId) {
  return device.productId === twoPortModel
    ? { read: audioSetup.GetTonra2Mode, base: audioSetup.SetupTonra2Base, setup: audioSetup.SetupTonra2Mode }
    : { read: audioSetup.GetTonra4Mode, base: audioSetup.SetupTonra4Base, setup: audioSetup.SetupTonra4Mode };
}

export async function readAudioMode(lane: CallLane, device: DeviceId): Promise<Reading<number> | undefined> {
  const outcome = await lane.run(() => modeRows(device).read(device));
  return outcome === undefined ? undefined : readingOf(outcome);
}

export interface ModeResult {
  readonly report: Report;
  // The mode read again after the set-up; absent when the unit restarts or nothing was sent.
  readonly mode?: Reading<number>;
  // The restart was sent: the mode is read once the unit is back (modeAfterRestart).
  readonly restarting?: boolean;
}

// The step a long set-up runs now, for the view to show.
export type StepListener = (step: string) => void;

// Sets a mode, then reads the mode again. A mode outside 1 to 4 is refused here and never sent.
export async function chooseAudioMode(
  lane: CallLane,
  device: DeviceId,
  mode: number,
  onStep: StepListener = () => undefined,
): Promise<ModeResult | undefined> {
  if (!Number.isInteger(mode) || !isAudioMode(mode)) return { report: { tone: "danger", text: "Choose a mode from 1 to 4." } };
  const rows = modeRows(device);
  return lane.run(async () => {
    const name = audioModes.find(([code]) => code === mode)?.[1] ?? String(mode);
    onStep(`Setting the unit up for ${name}; this can take up to a minute.`);
    const outcome = await rows.setup(device, mode);
    onStep("Reading the mode again.");
    const read = readingOf(await rows.read(device));
    return { report: settingReport(outcome, `Mode set to ${name}.`), mode: read };
  });
}

// What follows a base set-up answered true, inside a task that already holds the lane: preset 0
// stored, then the restart. `done` opens the success text.
export async function storeBaseSetup(device: DeviceId, done: string, onStep: StepListener = () => undefined): Promise<Report> {
  onStep("Storing the set-up as preset 0.");
  const saved = await info.SavePreset(device, 0);
  if (!saved.ok) return { tone: "danger", text: `${done}, but preset 0 could not be stored; the unit was not restarted.` };
  onStep("Restarting the unit.");
  const rebooted = await info.Reboot(device);
  if (!rebooted.ok) return { tone: "warning", text: `${done} and stored as preset 0, but the restart could not be sent.` };
  expectRestart(device);
  return { tone: "success", text: `${done} and stored as preset 0; the unit restarts.` };
}

// The report of a base set-up that did not answer true: nothing stored, no restart. `before`
// opens the sentence ("Sample rate set, but "), or nothing.
export function baseSetupFailed(outcome: Outcome<boolean>, before = ""): Report {
  const late = !outcome.ok && (outcome.error.kind === "no-result" || outcome.error.kind === "timeout");
  const what = outcome.ok
    ? "the unit refused the base set-up"
    : late
      ? "the unit did not answer the base set-up"
      : `the base set-up could not be sent (${outcome.error.message})`;
  const text = `${before}${what}; nothing was stored and the unit was not restarted.`;
  return { tone: late ? "warning" : "danger", text: text.charAt(0).toUpperCase() + text.slice(1) };
}

// The model's base set-up; when it answered true, preset 0 stored and the unit restarted, else
// the mode read again so the view shows where the unit stands.
export async function runModeBaseSetup(
  lane: CallLane,
  device: DeviceId,
  onStep: StepListener = () => undefined,
): Promise<ModeResult | undefined> {
  const rows = modeRows(device);
  return lane.run(async () => {
    onStep("Making the base set-up; this can take up to a minute.");
    const outcome = await rows.base(device);
    if (outcome.ok && outcome.value) {
      const report = await storeBaseSetup(device, "Base set-up made", onStep);
      return report.tone === "success" ? { report, restarting: true } : { report };
    }
    onStep("Reading the mode again.");
    return { report: baseSetupFailed(outcome), mode: readingOf(await rows.read(device)) };
  });
}

// The mode once a unit told to restart is back. A unit that leaves sends the page to the list,
// which opens this view again once the unit is back, and the view reads the mode as it opens;
// so here the mode is read again only when the view still stands after leaveWaitMs (the unit
// did not leave, or was back before the view looked). Nothing once the lane has closed.
export function modeAfterRestart(lane: CallLane, device: DeviceId, onMode: (mode: Reading<number>) => void): void {
  lane.later(leaveWaitMs, () => {
    void readAudioMode(lane, device).then((mode) => mode !== undefined && onMode(mode));
  });
}
