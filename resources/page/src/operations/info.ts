// The information table's operations: one typed row per bridge name, spelled as the program's
// table spells it. Presets are the unit's numbers, 0 to GetPresetMax - 1 (GetPresetMax is the
// number of presets); the program refuses a preset number outside 0 to 127 and sends nothing.

import { act, call } from "../bridge/client";
import { asBool, asInt, asPanelButton, asString } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";

export const firmwareDownloadTimeoutMs = 15 * 60 * 1000;

export const info = {
  GetProductName: (device: DeviceId) => call("GetProductName", device, [], asString),
  GetDevName: (device: DeviceId) => call("GetDevName", device, [], asString),
  SetDevName: (device: DeviceId, name: string) => call("SetDevName", device, [name], asBool),
  GetFirmwareVersion: (device: DeviceId) => call("GetFirmwareVersion", device, [], asString),
  GetHardwareVersion: (device: DeviceId) => call("GetHardwareVersion", device, [], asString),
  GetIsBootloader: (device: DeviceId) => call("GetIsBootloader", device, [], asBool),
  GetPresetMax: (device: DeviceId) => call("GetPresetMax", device, [], asInt),
  GetPresetName: (device: DeviceId, preset: number) => call("GetPresetName", device, [preset], asString),
  RestorePreset: (device: DeviceId, preset: number) => act("RestorePreset", device, [preset]),
  SavePreset: (device: DeviceId, preset: number) => act("SavePreset", device, [preset]),
  Reboot: (device: DeviceId) => act("Reboot", device, []),
  GetFirmwareCapable: (device: DeviceId) => call("GetFirmwareCapable", device, [], asBool),
  // A download and a local file answer whether the program took the update: true (the unit is
  // being restarted into its boot loader) or false (refused; the program logs why, but not for a
  // unit it has just lost); a call its handler's guard ended answers without a value. A download
  // holds the program's worker until the file is fetched and handed over, so its limit exceeds
  // the download's own time-outs. An upload to a boot loader answers without a value, before the
  // program has read the file.
  DownloadFirmware: (device: DeviceId, url: string) =>
    call("DownloadFirmware", device, [url], asBool, firmwareDownloadTimeoutMs),
  LoadLocalFirmware: (device: DeviceId, path: string) => call("LoadLocalFirmware", device, [path], asBool),
  UpdateFirmware: (device: DeviceId, path: string) => act("UpdateFirmware", device, [path]),
} as const;

// The panel-button rows of the information table: buttons 1 to 4. The inactive colour is sent as
// 1 and the active colour as 0; "status" is the unit's and never sent.
export const panelButtons = {
  GetPanelButtonConfiguration: (device: DeviceId, button: number) =>
    call("GetPanelButtonConfiguration", device, [button], asPanelButton),
  SetPanelButtonConfiguration: (device: DeviceId, button: number, mode: { momentary: boolean; enabled: boolean }) =>
    call(
      "SetPanelButtonConfiguration",
      device,
      [button, { momentary: mode.momentary, enabled: mode.enabled, inactiveColor: 1, activeColor: 0 }],
      asBool,
    ),
} as const;

// The preset rows of the information table: the current preset and its name, the global
// settings, a factory reset and the bulk backup and restore. BackupPresets takes 0 for every
// preset or the number of one preset, and the path of the file to write; both answer true once
// the transfer has started (it goes on in the program).
export const presets = {
  GetSerialNumber: (device: DeviceId) => call("GetSerialNumber", device, [], asString),
  GetPresetNumber: (device: DeviceId) => call("GetPresetNumber", device, [], asInt),
  GetPresetNameMax: (device: DeviceId) => call("GetPresetNameMax", device, [], asInt),
  GetCurrentPresetName: (device: DeviceId) => call("GetCurrentPresetName", device, [], asString),
  SetPresetName: (device: DeviceId, name: string) => call("SetPresetName", device, [name], asBool),
  SaveGlobal: (device: DeviceId) => act("SaveGlobal", device, []),
  RestoreGlobal: (device: DeviceId) => act("RestoreGlobal", device, []),
  FactoryReset: (device: DeviceId) => act("FactoryReset", device, []),
  RebootBL: (device: DeviceId) => act("RebootBL", device, []),
  BackupPresets: (device: DeviceId, preset: number, path: string) => call("BackupPresets", device, [preset, path], asBool),
  RestorePresets: (device: DeviceId, path: string) => call("RestorePresets", device, [path], asBool),
} as const;

// The USB-host rows of the information table: a USB-host MIDI port's host details and its
// reservation. SetUSBReservation takes the MIDI port, the attached device (from 1) and that
// device's port; the program copies the serial number too.
export const usbReservation = {
  GetUSBHostVendorName: (device: DeviceId, port: number) => call("GetUSBHostVendorName", device, [port], asString),
  GetUSBHostProductName: (device: DeviceId, port: number) => call("GetUSBHostProductName", device, [port], asString),
  GetUSBHostReserve: (device: DeviceId, port: number) => call("GetUSBHostReserve", device, [port], asBool),
  GetUSBReserveVendorName: (device: DeviceId, port: number) =>
    call("GetUSBReserveVendorName", device, [port], asString),
  GetUSBReserveProductName: (device: DeviceId, port: number) =>
    call("GetUSBReserveProductName", device, [port], asString),
  SetUSBReservation: (device: DeviceId, port: number, attached: number, devicePort: number) =>
    call("SetUSBReservation", device, [port, attached, devicePort], asBool),
  ClearUSBReservation: (device: DeviceId, port: number) => call("ClearUSBReservation", device, [port], asBool),
} as const;
