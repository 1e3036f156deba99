// What a change of the audio format (the sample rate) brings with it on the models that need
// more than the write, without the DOM:
// - the models with the headphone set-up ("lumbrx-1U", "sound-0012"): the outputs set-up before
//   and after the change, since the headphones set-up holds at low rates only. When the set-up
//   before does not answer true the format is left as it is: a change then would meet a layout
//   half written.
// - the audio-mode models "qvsound-02", "qvsound-04" and "qvsound4c": after a change the unit
//   answered true, the model's own base set-up (the two-port model's `SetupTonra2Base`, the
//   others' `SetupTonra4Base`: the four-port base leaves a two-port unit in a layout its mode
//   read does not know), then preset 0 stored and the unit restarted, only when the base set-up
//   answered true.
// Every other model only writes. The format is read back before any restart. The steps run as
// one task on the view's lane, so no poll slips in between them.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { audioSetup } from "../operations/audio";
import { settingReport, type Report } from "../outcomes";
import { readingOf, type Reading } from "../reading";
import { baseSetupFailed, modeRows, storeBaseSetup } from "./audioModeModel";
import { headphoneSetupModels } from "./headphoneModel";

export const baseAfterChangeModels: readonly string[] = ["qvsound-02", "qvsound-04", "qvsound4c"];

export type FormatFlow = "write" | "outputsAround" | "baseAfter";

export function formatFlow(device: DeviceId): FormatFlow {
  if (headphoneSetupModels.includes(device.productId)) return "outputsAround";
  if (baseAfterChangeModels.includes(device.productId)) return "baseAfter";
  return "write";
}

export interface FormatChange {
  readonly report: Report;
  // The format as read back after the change.
  readonly read: Reading<number>;
}

const answeredTrue = (outcome: Outcome<boolean>) => outcome.ok && outcome.value;

function isLate(outcome: Outcome<boolean>): boolean {
  return !outcome.ok && (outcome.error.kind === "no-result" || outcome.error.kind === "timeout");
}

// Why the outputs set-up did not answer true, as the end of a sentence.
function outputsFailure(outcome: Outcome<boolean>): string {
  if (outcome.ok) return "the unit refused the outputs set-up";
  return isLate(outcome) ? "the unit did not answer the outputs set-up" : `the outputs set-up could not be sent (${outcome.error.message})`;
}

// Writes the format with the model's steps around it and reads it back; `done` names the change
// ("Sample rate set"). Undefined when the lane closed first.
export async function changeFormat(
  lane: CallLane,
  device: DeviceId,
  write: () => Promise<Outcome<boolean>>,
  read: () => Promise<Outcome<number>>,
  done: string,
): Promise<FormatChange | undefined> {
  const flow = formatFlow(device);
  return lane.run(async (): Promise<FormatChange> => {
    if (flow === "outputsAround") {
      const before = await audioSetup.SetupOutputs(device);
      if (!answeredTrue(before)) {
        const reason = outputsFailure(before);
        return {
          report: { tone: isLate(before) ? "warning" : "danger", text: `Nothing was changed: ${reason}.` },
          read: readingOf(await read()),
        };
      }
      const written = await write();
      const after = await audioSetup.SetupOutputs(device);
      const readBack = readingOf(await read());
      if (!answeredTrue(written)) return { report: settingReport(written, `${done}.`), read: readBack };
      if (!answeredTrue(after)) {
        return { report: { tone: isLate(after) ? "warning" : "danger", text: `${done}, but ${outputsFailure(after)} after it.` }, read: readBack };
      }
      return { report: { tone: "success", text: `${done}; the outputs are set up for it.` }, read: readBack };
    }

    const written = await write();
    const readBack = readingOf(await read());
    if (flow === "write" || !answeredTrue(written)) return { report: settingReport(written, `${done}.`), read: readBack };
    const base = await modeRows(device).base(device);
    if (!answeredTrue(base)) return { report: baseSetupFailed(base, `${done}, but `), read: readBack };
    return { report: await storeBaseSetup(device, `${done}; base set-up made`), read: readBack };
  });
}
