// The sections of a unit's pages, in the order of their tabs; a section whose whole family the
// unit has no form of has no tab, and a unit in its boot loader has only its overview and its
// firmware section.

import type { DeviceId } from "../bridge/deviceId";
import { audioPath, controlsPath, failoverPath, firmwarePath, networkPath, overviewPath, portsPath, processorsPath, usbPath } from "../routes";
import { mixerPath } from "../routes";
import { automationPath } from "../routes";
import type { SectionTab } from "../ui/DeviceHeader";
import { knownGeneration } from "../bridge/generation";
import { absentFamily, type Family } from "./families";

export function deviceSections(device: DeviceId, inBootloader = false): SectionTab[] {
  if (inBootloader) {
    return [
      { path: overviewPath(device), label: "Overview" },
      { path: firmwarePath(device), label: "Firmware" },
    ];
  }
  const generation = knownGeneration(device);
  const tabs: Array<SectionTab & { family?: Family }> = [
    { path: overviewPath(device), label: "Overview" },
    { path: portsPath(device), label: "MIDI ports" },
    { path: processorsPath(device), label: "MIDI processors", family: "processors" },
    { path: audioPath(device), label: "Audio" },
    { path: controlsPath(device), label: "Controls", family: "controls" },
    { path: networkPath(device), label: "Network" },
    { path: firmwarePath(device), label: "Firmware" },
    { path: failoverPath(device), label: "Failover" },
    { path: usbPath(device), label: "USB" },
    { path: mixerPath(device), label: "Mixer" },
    { path: automationPath(device), label: "Automation", family: "automation" },
  ];
  return tabs
    .filter((tab) => tab.family === undefined || absentFamily(generation, tab.family) === undefined)
    .map(({ path, label }) => ({ path, label }));
}
