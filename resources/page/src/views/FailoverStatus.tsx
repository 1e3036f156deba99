// The failover status panel (armed, switchable; the alarm, clearable) and the unit's failover
// section: its settings, that panel and the scene switch, all on the section's one lane; on a
// first-generation unit also the recovery settings, automatic routing and saving the scene. The
// section waits for the unit's generation before it reads anything, and shows time-outs in that
// generation's unit. The status panel runs on the lane of the view that embeds it.

import { useEffect, useState } from "preact/hooks";
import type { DeviceId } from "../bridge/deviceId";
import { unitGeneration, type Generation } from "../bridge/generation";
import type { CallLane } from "../lane";
import type { Report } from "../outcomes";
import { valueOf } from "../reading";
import { failoverPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { BusyButton, Switch } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import { ScenePanel } from "./Controls";
import { clearAlarm, initialFailover, setArmed, watchFailover, type FailoverState } from "./failoverModel";
import { FailoverSettingsPanel } from "./FailoverSettings";
import { RecoveryPanel, SceneSavePanel } from "./FailoverRecovery";
import { watchConnection } from "./overviewModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";

export function FailoverStatusPanel(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [state, setState] = useState<FailoverState>(initialFailover);
  const [busy, setBusy] = useState<string | undefined>(undefined);
  const [report, setReport] = useState<Report | undefined>(undefined);
  useEffect(() => watchFailover(lane, device, setState), [lane]);

  const run = async (key: string, task: () => Promise<Report | undefined>) => {
    setBusy(key);
    setReport(undefined);
    const outcome = await task();
    if (outcome === undefined) return;
    setReport(outcome);
    setBusy(undefined);
  };
  const armed = valueOf(state.armed);
  return (
    <section aria-labelledby="failoverTitle" id="failoverStatus">
      <h2 class="h5" id="failoverTitle">
        Failover status
      </h2>
      {armed === undefined ? (
        <p>
          Failover armed: <ValueCell reading={state.armed} show={(on) => (on ? "Yes" : "No")} />
        </p>
      ) : (
        <Switch
          id="failoverArmed"
          label="Failover armed"
          checked={armed}
          disabled={busy !== undefined}
          onChange={(on) => void run("armed", () => setArmed(lane, device, on))}
        />
      )}
      <p>
        Alarm: <ValueCell reading={state.alarm} show={(on) => (on ? "Raised" : "Clear")} />
      </p>
      <BusyButton tone="outline-primary" busy={busy === "clear"} onClick={() => void run("clear", () => clearAlarm(lane, device))}>
        Clear alarm
      </BusyButton>
      <Status report={report} />
    </section>
  );
}

export function FailoverStatus(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const path = failoverPath(device);
  const [generation, setGeneration] = useState<Generation | undefined>(undefined);
  const lane = useLane((opened) => {
    setGeneration(undefined);
    watchConnection(opened, device, props.onGone);
    // A unit whose generation stays unknown (a late answer) is shown as the second.
    void unitGeneration(opened, device).then((told) => {
      if (!opened.isClosed) setGeneration(told ?? "second");
    });
  }, path);
  const shown = lane !== undefined && generation !== undefined;
  const first = generation === "first";
  return (
    <div>
      <DeviceHeader
        device={device}
        sections={deviceSections(device)}
        currentPath={path}
      />
      {shown ? <FailoverSettingsPanel key={`${path}/settings`} device={device} lane={lane} generation={generation} /> : null}
      {shown && first ? <RecoveryPanel key={`${path}/recovery`} device={device} lane={lane} /> : null}
      {shown ? <FailoverStatusPanel key={path} device={device} lane={lane} /> : null}
      {shown ? <ScenePanel key={`${path}/scene`} device={device} lane={lane} /> : null}
      {shown && first ? <SceneSavePanel key={`${path}/sceneSave`} device={device} lane={lane} /> : null}
    </div>
  );
}
