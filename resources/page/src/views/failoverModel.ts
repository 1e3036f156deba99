// The failover status panel's logic: whether failover is armed and whether its alarm is raised,
// read in turn every 200 ms on the view's lane (one call in flight), with the unit's failover
// notifications on while the panel is shown and off when it closes.

import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { failover } from "../operations/audio";
import { settingReport, type Report } from "../outcomes";
import { readingOf, waiting, type Reading } from "../reading";

export const failoverPollMs = 200;

export interface FailoverState {
  readonly armed: Reading<boolean>;
  readonly alarm: Reading<boolean>;
}

export const initialFailover: FailoverState = { armed: waiting, alarm: waiting };

export type FailoverUpdate = (change: (state: FailoverState) => FailoverState) => void;

// Turns the notifications on, then polls armed and alarm in turn. Returns what the panel calls
// when it goes (the lane may already be closed): the polls stop and the notifications go off,
// sent outside the lane.
export function watchFailover(lane: CallLane, device: DeviceId, update: FailoverUpdate): () => void {
  let shown = true;
  void lane.run(() => failover.SetFailoverNotifications(device, true));
  let next: keyof FailoverState = "armed";
  lane.every(failoverPollMs, async () => {
    if (!shown) return;
    const key = next;
    next = key === "armed" ? "alarm" : "armed";
    const outcome = await (key === "armed" ? failover.GetFailoverArmed(device) : failover.GetFailoverAlarm(device));
    if (shown && !lane.isClosed) update((state) => ({ ...state, [key]: readingOf(outcome) }));
  });
  return () => {
    if (!shown) return;
    shown = false;
    void failover.SetFailoverNotifications(device, false);
  };
}

export async function setArmed(lane: CallLane, device: DeviceId, on: boolean): Promise<Report | undefined> {
  const outcome = await lane.run(() => failover.SetFailoverArmed(device, on));
  if (outcome === undefined) return undefined;
  return settingReport(outcome, on ? "Failover armed." : "Failover disarmed.");
}

export async function clearAlarm(lane: CallLane, device: DeviceId): Promise<Report | undefined> {
  const outcome = await lane.run(() => failover.ClearFailoverAlarm(device));
  if (outcome === undefined) return undefined;
  return settingReport(outcome, "Alarm cleared.");
}
