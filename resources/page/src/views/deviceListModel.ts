// What the device list knows: the program's list of units, polled, and each unit's product and
// device name, read when the list opens and when a unit newly appears. A poll without an answer
// keeps the list as it was. A list opened because a unit left for a restart waits for that unit:
// listed and connected again, or returnWaitMs passed first.

import { deviceKey, type DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { control } from "../operations/control";
import { info } from "../operations/info";
import { readingOf, waiting, type Reading } from "../reading";
import { returnWaitMs } from "./restartModel";
import { rememberUnitName } from "./unitNames";

export const listPollMs = 2000;

export interface ListedDevice {
  readonly id: DeviceId;
  readonly key: string;
  readonly productName: Reading<string>;
  readonly devName: Reading<string>;
}

// A unit that left for a restart: `onBack` once it is listed and connected again within
// returnWaitMs, else `onNotBack` once.
export interface AwaitedUnit {
  readonly device: DeviceId;
  readonly onBack: () => void;
  readonly onNotBack: () => void;
}

export function watchDeviceList(
  lane: CallLane,
  publish: (devices: readonly ListedDevice[]) => void,
  awaited?: AwaitedUnit,
): void {
  let awaiting = awaited !== undefined;
  if (awaited !== undefined) {
    lane.later(returnWaitMs, () => {
      if (!awaiting) return;
      awaiting = false;
      awaited.onNotBack();
    });
  }

  let known = new Map<string, ListedDevice>();
  const show = () => publish(Array.from(known.values()));
  const change = (key: string, edit: (device: ListedDevice) => ListedDevice) => {
    const device = known.get(key);
    if (device === undefined) return;
    known = new Map(known).set(key, edit(device));
    show();
  };

  lane.every(listPollMs, async () => {
    const listed = await control.GetDevices();
    if (!listed.ok) return;
    const next = new Map<string, ListedDevice>();
    const fresh: ListedDevice[] = [];
    for (const id of listed.value) {
      const key = deviceKey(id);
      let device = known.get(key);
      if (device === undefined) {
        device = { id, key, productName: waiting, devName: waiting };
        fresh.push(device);
      }
      next.set(key, device);
    }
    known = next;
    show();
    // The program's list lags behind its units by up to a scan: a listed unit is back once the
    // program also finds it connected.
    if (awaiting && awaited !== undefined && next.has(deviceKey(awaited.device))) {
      const connected = await control.IsConnected(awaited.device);
      if (awaiting && !lane.isClosed && connected.ok && connected.value) {
        awaiting = false;
        awaited.onBack();
      }
    }
    for (const device of fresh) {
      if (lane.isClosed) return;
      const productName = readingOf(await info.GetProductName(device.id));
      change(device.key, (d) => ({ ...d, productName }));
      if (lane.isClosed) return;
      const devName = readingOf(await info.GetDevName(device.id));
      change(device.key, (d) => ({ ...d, devName }));
      rememberUnitName(device.id, devName, productName);
    }
  });
}
