// The headphone set-up of the models that have one: whether the unit's back outputs feed
// headphones (3) or line outputs (2), unknown (0), or, on the first generation, wanting the base
// set-up first (1). Choosing a set-up calls it and reads the status again. The base set-up is
// stored as preset 0 and the unit rebooted only when the set-up answered true: storing after a
// refused or failed one would keep a half-made layout.

import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { audioSetup } from "../operations/audio";
import { info } from "../operations/info";
import { settingReport, type Report } from "../outcomes";
import { readingOf, type Reading } from "../reading";

export const headphoneSetupModels: readonly string[] = ["lumbrx-1U", "sound-0012"];

export const headphoneStatus = { unknown: 0, baseWanted: 1, outputs: 2, headphones: 3 } as const;

export function hasHeadphoneSetup(device: DeviceId): boolean {
  return headphoneSetupModels.includes(device.productId);
}

export async function readHeadphoneSetup(lane: CallLane, device: DeviceId): Promise<Reading<number> | undefined> {
  const outcome = await lane.run(() => audioSetup.GetHeadphoneSetupStatus(device));
  return outcome === undefined ? undefined : readingOf(outcome);
}

export interface SetupResult {
  readonly report: Report;
  readonly status: Reading<number>;
}

export async function chooseHeadphoneSetup(
  lane: CallLane,
  device: DeviceId,
  which: "headphones" | "outputs",
): Promise<SetupResult | undefined> {
  return lane.run(async () => {
    const outcome = await (which === "headphones" ? audioSetup.SetupHeadphones(device) : audioSetup.SetupOutputs(device));
    const status = readingOf(await audioSetup.GetHeadphoneSetupStatus(device));
    const report = settingReport(outcome, which === "headphones" ? "Set up for headphones." : "Set up for outputs.");
    return { report, status };
  });
}

// The base set-up, then preset 0 stored and the unit rebooted, only after a true answer.
export async function runBaseSetup(lane: CallLane, device: DeviceId): Promise<Report | undefined> {
  return lane.run(async () => {
    const outcome = await audioSetup.SetupBase(device);
    if (!outcome.ok || !outcome.value) return settingReport(outcome, "");
    const saved = await info.SavePreset(device, 0);
    if (!saved.ok) return { tone: "danger", text: "The base set-up is made, but preset 0 could not be stored." };
    await info.Reboot(device);
    return { tone: "success", text: "Base set-up made and stored; the unit restarts." };
  });
}
