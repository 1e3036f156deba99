// The failover view's first-generation panels: the recovery settings with automatic routing, and
// saving the current scene. Both run on the lane of the view that embeds them; the recovery
// settings are read before a change is offered and again after every change, whose outcome shows
// below the part of the panel it changed.

import { useEffect, useState } from "preact/hooks";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { reportAt, type PlacedReport, type Report } from "../outcomes";
import { valueOf } from "../reading";
import { BusyButton, Field, Switch } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import {
  changeRecovery,
  hasBit,
  initialRecovery,
  readRecovery,
  recoveryChannelCount,
  recoveryFlags,
  recoveryPortsFrom,
  routeAutomatically,
  saveCurrentScene,
  withBit,
  type RecoveryChange,
  type RecoveryState,
} from "./recoveryModel";

function PortsEntry(props: { ports: readonly number[]; disabled: boolean; report: Report | undefined; onSend: (ports: number[]) => void }) {
  const [entry, setEntry] = useState<string | undefined>(undefined);
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const text = entry ?? props.ports.join(", ");
  const send = () => {
    const parsed = recoveryPortsFrom(text);
    if (typeof parsed === "string") {
      setProblem(parsed);
      return;
    }
    setProblem(undefined);
    setEntry(undefined);
    props.onSend(parsed);
  };
  return (
    <div class="mb-3">
      <Field id="recoveryPorts" label="Recovery ports" chars={40} value={text} hint="Port numbers 1 to 48, separated by commas" problem={problem} onInput={setEntry} />
      <BusyButton busy={props.disabled} small tone="outline-primary" onClick={send}>
        Set ports
      </BusyButton>
      <Status report={props.report} />
    </div>
  );
}

export function RecoveryPanel(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [state, setState] = useState<RecoveryState>(initialRecovery);
  const [ready, setReady] = useState(false);
  const [busy, setBusy] = useState<string | undefined>(undefined);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  useEffect(() => {
    void readRecovery(lane, device, setState).then((done) => done && setReady(true));
  }, [lane]);

  // `at` names the part of the panel the outcome shows below.
  const run = async (key: string, at: string, task: () => Promise<Report | undefined>) => {
    setBusy(key);
    setPlaced(undefined);
    const outcome = await task();
    if (outcome === undefined) return;
    setPlaced({ at, report: outcome });
    setBusy(undefined);
  };
  const change = (requested: RecoveryChange) =>
    void run("change", requested.kind, () => changeRecovery(lane, device, requested, setState));
  const disabled = busy !== undefined || !ready;
  const sendMidi = valueOf(state.sendMidi);
  const flags = valueOf(state.flags);
  const channels = valueOf(state.channels);
  const ports = valueOf(state.ports);
  return (
    <section aria-labelledby="recoveryTitle" id="failoverRecovery">
      <h2 class="h5" id="recoveryTitle">
        Recovery
      </h2>
      {sendMidi === undefined ? (
        <p>
          Send MIDI on Failover: <ValueCell reading={state.sendMidi} show={(on) => (on ? "Yes" : "No")} />
        </p>
      ) : (
        <Switch id="recoverySendMidi" label="Send MIDI on Failover" checked={sendMidi} disabled={disabled} onChange={(on) => change({ kind: "sendMidi", on })} />
      )}
      <Status report={reportAt(placed, "sendMidi")} />
      {sendMidi === true ? (
        <div id="recoveryMessages">
          {flags === undefined ? (
            <p>
              Messages: <ValueCell reading={state.flags} />
            </p>
          ) : (
            recoveryFlags.map(([bit, label]) => (
              <Switch
                id={`recoveryFlag-${bit}`}
                label={label}
                checked={hasBit(flags, bit)}
                disabled={disabled}
                onChange={(on) => change({ kind: "flags", mask: withBit(flags, bit, on) })}
              />
            ))
          )}
          <Status report={reportAt(placed, "flags")} />
          <fieldset id="recoveryChannels">
            <legend class="h6">Channels</legend>
            {channels === undefined ? (
              <ValueCell reading={state.channels} />
            ) : (
              Array.from({ length: recoveryChannelCount }, (_, bit) => (
                <Switch
                  id={`recoveryChannel-${bit + 1}`}
                  label={`Channel ${bit + 1}`}
                  checked={hasBit(channels, bit)}
                  disabled={disabled}
                  onChange={(on) => change({ kind: "channels", mask: withBit(channels, bit, on) })}
                />
              ))
            )}
            <Status report={reportAt(placed, "channels")} />
          </fieldset>
          {ports === undefined ? (
            <p>
              Recovery ports: <ValueCell reading={state.ports} />
            </p>
          ) : (
            <PortsEntry
              ports={ports}
              disabled={disabled}
              report={reportAt(placed, "ports")}
              onSend={(list) => change({ kind: "ports", ports: list })}
            />
          )}
        </div>
      ) : null}
      <p>
        <BusyButton tone="outline-primary" busy={busy === "route"} onClick={() => void run("route", "route", () => routeAutomatically(lane, device))}>
          Route automatically
        </BusyButton>
      </p>
      <Status report={reportAt(placed, "route")} />
    </section>
  );
}

// Stores the scene the unit is in now.
export function SceneSavePanel(props: { device: DeviceId; lane: CallLane }) {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const save = async () => {
    setBusy(true);
    setReport(undefined);
    const outcome = await saveCurrentScene(props.lane, props.device);
    if (outcome === undefined) return;
    setReport(outcome);
    setBusy(false);
  };
  return (
    <section aria-label="Save the scene" id="sceneSave">
      <BusyButton tone="outline-primary" busy={busy} onClick={() => void save()}>
        Save scene
      </BusyButton>
      <Status report={report} />
    </section>
  );
}
