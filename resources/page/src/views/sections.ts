// The sections of a unit's pages, in the order of their tabs.

import type { DeviceId } from "../bridge/deviceId";
import { audioPath, controlsPath, failoverPath, firmwarePath, networkPath, overviewPath, portsPath, processorsPath, usbPath } from "../routes";
import { mixerPath } from "../routes";
import { automationPath } from "../routes";
import type { SectionTab } from "../ui/DeviceHeader";

export function deviceSections(device: DeviceId): SectionTab[] {
  return [
    { path: overviewPath(device), label: "Overview" },
    { path: portsPath(device), label: "MIDI ports" },
    { path: processorsPath(device), label: "MIDI processors" },
    { path: audioPath(device), label: "Audio" },
    { path: controlsPath(device), label: "Controls" },
    { path: networkPath(device), label: "Network" },
    { path: firmwarePath(device), label: "Firmware" },
    { path: failoverPath(device), label: "Failover" },
    { path: usbPath(device), label: "USB" },
    { path: mixerPath(device), label: "Mixer" },
    { path: automationPath(device), label: "Automation" },
  ];
}
