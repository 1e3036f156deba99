// A unit's mixer: a strip per input (level in whole dB, pan, mute, solo, stereo link) and the
// output (level, mute), each input with its meter on the -78 to +6 dB scale. Every write is read
// back; a refused or failed one shows why beside it (an input's in its row), and the control shows
// the unit's value again. Models
// with a headphone set-up show it below the mixer. A first-generation unit's mixer (its mixer 3)
// shows each input's meter in the mixes of outputs 1 and 2, and the meters of both outputs.

import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import type { DeviceId } from "../bridge/deviceId";
import { unitGeneration } from "../bridge/generation";
import type { CallLane } from "../lane";
import { reportAt, type PlacedReport, type Report } from "../outcomes";
import { waiting, type Reading } from "../reading";
import { mixerPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { BusyButton, Switch } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import {
  initialMixer,
  levelFrom,
  mixerLayout,
  meterCeilingDb,
  meterFloorDb,
  panFrom,
  setInputLevel,
  setInputPan,
  setInputSwitch,
  setOutputLevel,
  setOutputMute,
  watchMixer,
  type InputStrip,
  type InputSwitch,
  type MixerLayout,
  type MixerState,
  type MixerUpdate,
} from "./mixerModel";
import { watchConnection } from "./overviewModel";
import { chooseHeadphoneSetup, hasHeadphoneSetup, headphoneStatus, readHeadphoneSetup, runBaseSetup } from "./headphoneModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";

function Cell<T>(props: { reading: Reading<T>; children: (value: T) => ComponentChildren }) {
  const { reading } = props;
  if (reading.state === "value") return <>{props.children(reading.value)}</>;
  return <ValueCell reading={reading} />;
}

// A meter on the scale, with its value in dB (−∞ at the floor); the audio view shows them too.
export function Meter(props: { id: string; label: string; value: number | undefined }) {
  const value = props.value ?? meterFloorDb;
  return (
    <span>
      <meter id={props.id} aria-label={props.label} min={meterFloorDb} max={meterCeilingDb} value={value} />{" "}
      <span class="small text-muted">{value <= meterFloorDb ? "−∞" : `${value.toFixed(1)} dB`}</span>
    </span>
  );
}

// A whole number typed into a small form: Enter or leaving the field writes it once.
function NumberEntry(props: {
  id: string;
  label: string;
  value: number;
  min: number;
  max: number;
  disabled: boolean;
  parse: (text: string) => number | string;
  onWrite: (value: number) => void;
  onProblem: (text: string) => void;
}) {
  const [text, setText] = useState<string | undefined>(undefined);
  const submit = (event: Event) => {
    event.preventDefault();
    if (text === undefined) return;
    const parsed = props.parse(text);
    setText(undefined);
    if (typeof parsed === "string") props.onProblem(`${props.label}: ${parsed}`);
    else props.onWrite(parsed);
  };
  return (
    <form class="form-inline" onSubmit={submit} noValidate>
      <label class="sr-only" for={props.id}>
        {props.label}
      </label>
      <input
        id={props.id}
        class="form-control form-control-sm"
        type="number"
        step={1}
        min={props.min}
        max={props.max}
        style="width: 6em"
        value={text ?? String(Math.round(props.value))}
        disabled={props.disabled}
        onInput={(event) => setText((event.currentTarget as HTMLInputElement).value)}
        onChange={submit}
      />
    </form>
  );
}

function InputRow(props: {
  device: DeviceId;
  lane: CallLane;
  channel: number;
  strip: InputStrip;
  meter: number | undefined;
  // First generation: the input's meter in output 2's mix.
  secondMixMeter: number | undefined;
  layout: MixerLayout;
  update: MixerUpdate;
  report: Report | undefined;
  onReport: (report: Report) => void;
}) {
  const { device, lane, channel, strip, update, layout } = props;
  const name = `Input ${channel}`;
  const [busy, setBusy] = useState(false);
  const writing = useRef(false);
  const run = async (task: () => Promise<Report | undefined>) => {
    if (writing.current) return;
    writing.current = true;
    setBusy(true);
    const report = await task();
    if (report === undefined) return;
    props.onReport(report);
    setBusy(false);
    writing.current = false;
  };
  const toggle = (which: InputSwitch, label: string) => (
    <td>
      <Cell reading={strip[which]}>
        {(on) => (
          <Switch
            id={`mixer-${which}-${channel}`}
            label={`${label} ${name}`}
            checked={on}
            disabled={busy}
            onChange={(next) => void run(() => setInputSwitch(lane, device, update, channel, which, next, layout))}
          />
        )}
      </Cell>
    </td>
  );
  return (
    <tr>
      <th scope="row">{name}</th>
      <td>
        <Cell reading={strip.level}>
          {(level) => (
            <NumberEntry
              id={`mixer-level-${channel}`}
              label={`Level of ${name} in dB`}
              value={level}
              min={layout.inputLevels.lowest}
              max={layout.inputLevels.highest}
              disabled={busy}
              parse={(text) => levelFrom(text, layout.inputLevels)}
              onWrite={(value) => void run(() => setInputLevel(lane, device, update, channel, value, layout))}
              onProblem={(text) => props.onReport({ tone: "danger", text })}
            />
          )}
        </Cell>
      </td>
      <td>
        <Cell reading={strip.pan}>
          {(pan) => (
            <NumberEntry
              id={`mixer-pan-${channel}`}
              label={`Pan of ${name}`}
              value={pan}
              min={layout.pans.lowest}
              max={layout.pans.highest}
              disabled={busy}
              parse={(text) => panFrom(text, layout.pans)}
              onWrite={(value) => void run(() => setInputPan(lane, device, update, channel, value, layout))}
              onProblem={(text) => props.onReport({ tone: "danger", text })}
            />
          )}
        </Cell>
      </td>
      {toggle("mute", "Mute")}
      {toggle("solo", "Solo")}
      {toggle("stereo", "Stereo link")}
      <td>
        <Meter id={`mixer-meter-${channel}`} label={`Meter of ${name}`} value={props.meter} />
        {layout.metersPerInput === 2 ? (
          <>
            <br />
            <Meter id={`mixer-meter-${channel}-mix2`} label={`Meter of ${name} in the mix of output 2`} value={props.secondMixMeter} />
          </>
        ) : null}
      </td>
      <td>
        <Status report={props.report} />
      </td>
    </tr>
  );
}

function OutputPanel(props: { device: DeviceId; lane: CallLane; state: MixerState; layout: MixerLayout; update: MixerUpdate }) {
  const { device, lane, state, update, layout } = props;
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const run = async (task: () => Promise<Report | undefined>) => {
    setBusy(true);
    setReport(undefined);
    const outcome = await task();
    if (outcome === undefined) return;
    setReport(outcome);
    setBusy(false);
  };
  return (
    <section aria-labelledby="mixerOutputTitle" id="mixerOutput">
      <h2 class="h5" id="mixerOutputTitle">
        Output
      </h2>
      <div class="small" aria-hidden="true">
        Level (dB)
      </div>
      <Cell reading={state.outputLevel}>
        {(level) => (
          <NumberEntry
            id="mixer-output-level"
            label="Output level in dB"
            value={level}
            min={layout.outputLevels.lowest}
            max={layout.outputLevels.highest}
            disabled={busy}
            parse={(text) => levelFrom(text, layout.outputLevels)}
            onWrite={(value) => void run(() => setOutputLevel(lane, device, update, value, layout))}
            onProblem={(text) => setReport({ tone: "danger", text })}
          />
        )}
      </Cell>
      <Cell reading={state.outputMute}>
        {(on) => (
          <Switch
            id="mixer-output-mute"
            label="Mute output"
            checked={on}
            disabled={busy}
            onChange={(next) => void run(() => setOutputMute(lane, device, update, next, layout))}
          />
        )}
      </Cell>
      <Status report={report} />
      {state.outputMeters.map((value, index) => (
        <div>
          <span aria-hidden="true">Output {index + 1}: </span>
          <Meter id={`mixer-output-meter-${index + 1}`} label={`Meter of output ${index + 1}`} value={value} />
        </div>
      ))}
    </section>
  );
}

const setupNames: Record<number, string> = {
  [headphoneStatus.unknown]: "Unknown",
  [headphoneStatus.baseWanted]: "Base set-up needed",
  [headphoneStatus.outputs]: "Outputs",
  [headphoneStatus.headphones]: "Headphones",
};

// The headphone set-up of the models that have one.
function HeadphonePanel(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [status, setStatus] = useState<Reading<number>>(waiting);
  const [busy, setBusy] = useState<string | undefined>(undefined);
  const [report, setReport] = useState<Report | undefined>(undefined);
  useEffect(() => {
    void readHeadphoneSetup(lane, device).then((read) => read !== undefined && setStatus(read));
  }, [lane]);
  const choose = async (which: "headphones" | "outputs") => {
    setBusy(which);
    const result = await chooseHeadphoneSetup(lane, device, which);
    if (result === undefined) return;
    setStatus(result.status);
    setReport(result.report);
    setBusy(undefined);
  };
  const base = async () => {
    setBusy("base");
    const result = await runBaseSetup(lane, device);
    if (result === undefined) return;
    setReport(result);
    setBusy(undefined);
  };
  return (
    <section aria-labelledby="headphoneTitle" id="headphoneSetup">
      <h2 class="h5" id="headphoneTitle">
        Headphone set-up
      </h2>
      <p>
        Set up for: <ValueCell reading={status} show={(code) => setupNames[code] ?? "Unknown"} />
      </p>
      {status.state === "value" && status.value === headphoneStatus.baseWanted ? (
        <BusyButton tone="outline-primary" busy={busy === "base"} onClick={() => void base()}>
          Make the base set-up
        </BusyButton>
      ) : (
        <>
          <BusyButton tone="outline-primary" busy={busy === "headphones"} onClick={() => void choose("headphones")}>
            Headphones
          </BusyButton>{" "}
          <BusyButton tone="outline-primary" busy={busy === "outputs"} onClick={() => void choose("outputs")}>
            Outputs
          </BusyButton>
        </>
      )}
      <Status report={report} />
    </section>
  );
}

function MixerPanel(props: { device: DeviceId; lane: CallLane; layout: MixerLayout }) {
  const { device, lane, layout } = props;
  const [state, setState] = useState<MixerState>(initialMixer);
  // An input's outcome shows in its row.
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  useEffect(() => watchMixer(lane, device, setState, layout), [lane]);
  const inputs = state.inputs;
  return (
    <div>
      <section aria-labelledby="mixerInputsTitle" id="mixerInputs">
        <h2 class="h5" id="mixerInputsTitle">
          Inputs
        </h2>
        {inputs.state === "value" ? (
          inputs.value.length === 0 ? (
            <p>The unit reports no mixer channels.</p>
          ) : (
            <table class="table table-sm" id="mixer-strips">
              <thead>
                <tr>
                  <th scope="col">Channel</th>
                  <th scope="col">Level (dB)</th>
                  <th scope="col">Pan</th>
                  <th scope="col">Mute</th>
                  <th scope="col">Solo</th>
                  <th scope="col">Stereo link</th>
                  <th scope="col">{layout.metersPerInput === 2 ? "Meters (mixes of outputs 1 and 2)" : "Meter"}</th>
                  <th scope="col">
                    <span class="sr-only">Outcome</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {inputs.value.map((strip, index) => (
                  <InputRow
                    device={device}
                    lane={lane}
                    channel={index + 1}
                    strip={strip}
                    meter={state.meters[index]}
                    secondMixMeter={state.secondMixMeters[index]}
                    layout={layout}
                    update={setState}
                    report={reportAt(placed, String(index + 1))}
                    onReport={(report) => setPlaced({ at: String(index + 1), report })}
                  />
                ))}
              </tbody>
            </table>
          )
        ) : (
          <p>
            Channels: <ValueCell reading={inputs} />
          </p>
        )}
      </section>
      <OutputPanel device={device} lane={lane} state={state} layout={layout} update={setState} />
      {hasHeadphoneSetup(device) ? <HeadphonePanel device={device} lane={lane} /> : null}
    </div>
  );
}

export function Mixer(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const path = mixerPath(device);
  // The mixer is read once the unit has told its generation; an unknown one reads as the second.
  const [layout, setLayout] = useState<MixerLayout | undefined>(undefined);
  const lane = useLane((opened) => {
    setLayout(undefined);
    watchConnection(opened, device, props.onGone);
    void unitGeneration(opened, device).then((told) => {
      if (!opened.isClosed) setLayout(mixerLayout(told ?? "second"));
    });
  }, path);
  return (
    <div>
      <DeviceHeader device={device} sections={deviceSections(device)} currentPath={path} />
      {lane !== undefined && layout !== undefined ? <MixerPanel key={path} device={device} lane={lane} layout={layout} /> : null}
    </div>
  );
}
