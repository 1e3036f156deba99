// Units told to restart: a reboot, a factory reset, a set-up stored with a restart. Such a unit
// leaves the program's list for a few seconds and is expected back, so the page does not treat
// it as unplugged: the view that finds it gone sends the page to the list, which says that the
// unit is restarting, goes back to that view once the unit is listed again, and says that it did
// not come back when returnWaitMs passed first.

import { deviceKey, type DeviceId } from "../bridge/deviceId";

// A unit told to restart leaves within seconds; one found gone later than this after the restart
// was sent is taken as gone.
export const leaveWaitMs = 30_000;
// A restarted unit was back in about 5 s; one not listed again within this did not come back.
export const returnWaitMs = 60_000;

// Units told to restart, each with the time until which its leaving is taken for the restart.
const expected = new Map<string, number>();

export function expectRestart(device: DeviceId, now: number = Date.now()): void {
  expected.set(deviceKey(device), now + leaveWaitMs);
}

// Whether a unit found gone left for the restart it was told; the expectation is used up.
export function leftForRestart(device: DeviceId, now: number = Date.now()): boolean {
  const key = deviceKey(device);
  const until = expected.get(key);
  expected.delete(key);
  return until !== undefined && now < until;
}

// Forgets every restart told (a page that starts afresh).
export function forgetExpectedRestarts(): void {
  expected.clear();
}

// A unit the list waits for: its name, and the view it left.
export interface Restarting {
  readonly device: DeviceId;
  readonly name: string;
  readonly path: string;
}

export function restartingText(name: string): string {
  return `${name} is restarting. The page goes back to it once it is listed again.`;
}

export function notBackText(name: string): string {
  return `${name} did not come back within a minute of its restart. Check its cable and power; once it is connected again it is listed here.`;
}
