// The bridge's control functions that the page uses: the program answers these itself.
// "ScanDevices" and "ShowDevTools" take no callback and send no answer. "GetFilepath" answers
// when the user closes the program's file dialog (no value when cancelled); "RunDiagnostics"
// holds the program for the report (about 5 s plus 1 s per unit) and answers with its file.

import { call } from "../bridge/client";
import { asBool, asDeviceList, asString } from "../bridge/decoders";
import { noDevice, type DeviceId } from "../bridge/deviceId";
import { bridgeFunction } from "../bridge/libQuorvane";

// A user may keep a file dialog open for long; the page waits for the answer all that time.
export const fileDialogTimeoutMs = 24 * 60 * 60 * 1000;
export const diagnosticsTimeoutMs = 2 * 60 * 1000;

function notify(name: string): void {
  const fn = bridgeFunction(name);
  if (fn !== undefined) fn();
}

export const control = {
  ScanDevices: () => notify("ScanDevices"),
  ShowDevTools: () => notify("ShowDevTools"),
  GetDevices: () => call("GetDevices", noDevice, [], asDeviceList),
  IsConnected: (device: DeviceId) => call("IsConnected", device, [], asBool),
  GetFilepath: (filters: readonly string[], title: string, save: boolean) =>
    call("GetFilepath", noDevice, [filters, title, save], asString, fileDialogTimeoutMs),
  RunDiagnostics: () => call("RunDiagnostics", noDevice, [], asString, diagnosticsTimeoutMs),
} as const;
