// The failover settings panel: mode, flags, trigger mode and each trigger's kind, channel and
// time-out, each as the unit's generation offers it (one line names what it does not). It reads
// everything before it offers a change and again after every change, on the lane of the view
// that embeds it; a change's outcome shows beside its control.

import { useEffect, useState } from "preact/hooks";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { reportAt, type PlacedReport, type Report } from "../outcomes";
import { valueOf, type Reading } from "../reading";
import { BusyButton, Field, Select, Switch } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import {
  changeFailoverSetting,
  changePlace,
  failoverModes,
  failoverSignal,
  initialFailoverSettings,
  midiTriggerPorts,
  notOfferedText,
  offeredFlags,
  offersMode,
  readFailoverSettings,
  shownTimeout,
  timeoutRange,
  timeoutToSend,
  timeoutUnit,
  triggerChannelCount,
  triggerLevels,
  triggerModes,
  triggers,
  type FailoverChange,
  type FailoverSettingsState,
  type Generation,
  type Trigger,
} from "./failoverSettingsModel";

// The choices, with a value the unit holds that none of them names first, as the unit's code.
function choices(list: ReadonlyArray<readonly [number, string]>, current: number) {
  const known = list.some(([value]) => value === current);
  return [
    ...(known ? [] : [{ value: String(current), label: `Code ${current}` }]),
    ...list.map(([value, label]) => ({ value: String(value), label })),
  ];
}

function NumberChoice(props: {
  id: string;
  label: string;
  reading: Reading<number>;
  list: ReadonlyArray<readonly [number, string]>;
  disabled: boolean;
  onChange: (value: number) => void;
}) {
  const current = valueOf(props.reading);
  if (current === undefined) {
    return (
      <p>
        {props.label}: <ValueCell reading={props.reading} />
      </p>
    );
  }
  return (
    <Select
      id={props.id}
      label={props.label}
      value={String(current)}
      options={choices(props.list, current)}
      disabled={props.disabled}
      onChange={(value) => props.onChange(Number(value))}
    />
  );
}

function TimeoutEntry(props: {
  id: string;
  generation: Generation;
  disabled: boolean;
  report: Report | undefined;
  onSend: (value: number) => void;
}) {
  const [entry, setEntry] = useState("");
  const value = timeoutToSend(entry);
  return (
    <div class="mb-3">
      <Field
        id={props.id}
        label={`New time-out (${timeoutUnit(props.generation)})`}
        chars={8}
        value={entry}
        hint={timeoutRange(props.generation)}
        onInput={setEntry}
      />
      <BusyButton
        busy={props.disabled}
        small
        tone="outline-primary"
        onClick={() => {
          if (value !== undefined) props.onSend(value);
        }}
      >
        Set time-out
      </BusyButton>
      <Status report={props.report} />
    </div>
  );
}

function TriggerSettings(props: {
  trigger: Trigger;
  label: string;
  state: FailoverSettingsState;
  generation: Generation;
  busy: boolean;
  placed: PlacedReport | undefined;
  change: (change: FailoverChange) => void;
}) {
  const { trigger, state, busy, change } = props;
  const reportOf = (kind: "level" | "channel" | "timeout") => reportAt(props.placed, changePlace({ kind, trigger, value: 0 }));
  const settings = state[trigger];
  const level = valueOf(settings.level);
  const channel = valueOf(settings.channel);
  const channelEditable = level === failoverSignal && channel !== undefined;
  const ports = midiTriggerPorts.map((port) => [port, `Port ${port}`] as const);
  return (
    <fieldset id={`${trigger}Trigger`}>
      <legend class="h6">{props.label}</legend>
      <NumberChoice
        id={`${trigger}Level`}
        label="Kind"
        reading={settings.level}
        list={triggerLevels(trigger)}
        disabled={busy}
        onChange={(value) => change({ kind: "level", trigger, value })}
      />
      <Status report={reportOf("level")} />
      {channelEditable && trigger === "midi" ? (
        <NumberChoice
          id={`${trigger}Channel`}
          label="MIDI port"
          reading={settings.channel}
          list={ports}
          disabled={busy}
          onChange={(value) => change({ kind: "channel", trigger, value })}
        />
      ) : channelEditable ? (
        <NumberChoice
          id={`${trigger}Channel`}
          label="Channel"
          reading={settings.channel}
          list={Array.from({ length: triggerChannelCount(trigger, props.generation) }, (_, i) => [i + 1, `Channel ${i + 1}`] as const)}
          disabled={busy}
          onChange={(value) => change({ kind: "channel", trigger, value })}
        />
      ) : (
        <p>
          {trigger === "midi" ? "MIDI port" : "Channel"}: <ValueCell reading={settings.channel} />
        </p>
      )}
      <Status report={reportOf("channel")} />
      <p>
        Time-out:{" "}
        <span id={`${trigger}TimeoutShown`}>
          <ValueCell reading={settings.timeout} show={(value) => shownTimeout(value, props.generation)} />
        </span>
      </p>
      <TimeoutEntry
        id={`${trigger}Timeout`}
        generation={props.generation}
        disabled={busy}
        report={reportOf("timeout")}
        onSend={(value) => change({ kind: "timeout", trigger, value })}
      />
    </fieldset>
  );
}

export function FailoverSettingsPanel(props: { device: DeviceId; lane: CallLane; generation: Generation }) {
  const { device, lane } = props;
  const [state, setState] = useState<FailoverSettingsState>(initialFailoverSettings);
  const [ready, setReady] = useState(false);
  const [busy, setBusy] = useState(false);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  useEffect(() => {
    void readFailoverSettings(lane, device, props.generation, setState).then((done) => done && setReady(true));
  }, [lane]);

  const change = async (requested: FailoverChange) => {
    setBusy(true);
    setPlaced(undefined);
    const outcome = await changeFailoverSetting(lane, device, props.generation, requested, setState);
    if (outcome === undefined) return;
    setPlaced({ at: changePlace(requested), report: outcome });
    setBusy(false);
  };
  const disabled = busy || !ready;
  const notOffered = notOfferedText(props.generation);
  return (
    <section aria-labelledby="failoverSettingsTitle" id="failoverSettings">
      <h2 class="h5" id="failoverSettingsTitle">
        Failover settings
      </h2>
      {notOffered === undefined ? null : (
        <p class="text-muted" id="failoverNotOffered">
          {notOffered}
        </p>
      )}
      {offersMode(props.generation) ? (
        <>
          <NumberChoice
            id="failoverMode"
            label="Failover mode"
            reading={state.mode}
            list={failoverModes}
            disabled={disabled}
            onChange={(value) => void change({ kind: "mode", value })}
          />
          <Status report={reportAt(placed, "mode")} />
        </>
      ) : null}
      {offeredFlags(props.generation).map(([flag, label]) => {
        const reading = state.flags[flag];
        return (
          <>
            {reading.state === "value" ? (
              <Switch
                id={`flag-${flag}`}
                label={label}
                checked={reading.value}
                disabled={disabled}
                onChange={(on) => void change({ kind: "flag", flag, on })}
              />
            ) : (
              <p>
                {label}: <ValueCell reading={reading} />
              </p>
            )}
            <Status report={reportAt(placed, changePlace({ kind: "flag", flag, on: true }))} />
          </>
        );
      })}
      <NumberChoice
        id="triggerMode"
        label="Trigger mode"
        reading={state.triggerMode}
        list={triggerModes}
        disabled={disabled}
        onChange={(value) => void change({ kind: "triggerMode", value })}
      />
      <Status report={reportAt(placed, "triggerMode")} />
      {triggers.map(([trigger, label]) => (
        <TriggerSettings
          trigger={trigger}
          label={label}
          state={state}
          generation={props.generation}
          busy={disabled}
          placed={placed}
          change={(c) => void change(c)}
        />
      ))}
    </section>
  );
}
