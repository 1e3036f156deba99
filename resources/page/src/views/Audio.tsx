// A unit's audio: format (sample rate, clock source, bit depth), the global mute, and a strip per
// channel of each audio port: level in whole dB, mute, stereo link, and on inputs phantom power
// and high impedance; on a second-generation unit each strip has its meter, polled while the view
// is shown with the unit's meter notifications on. Every write is read back; a refused or failed
// one shows why beside its control (a strip's in its row), and the control shows the unit's value
// again. A sample-rate change takes the steps its model needs
// (formatChangeModel.ts); the first-generation audio models show their audio mode.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { audio } from "../operations/audio";
import { reportAt, settingReport, type PlacedReport, type Report } from "../outcomes";
import { noAnswer, valueOf, type Reading } from "../reading";
import { audioPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { BusyButton, Field, Select, Switch } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import {
  clockSourceCode,
  formatCode,
  initialAudio,
  inputSide,
  levelRanges,
  outputSide,
  pollPortMeters,
  readAudio,
  rateChoices,
  watchInputs,
  writeSetting,
  writeStrip,
  type AudioState,
  type AudioUpdate,
  type PortStrips,
  type Strip,
} from "./audioModel";
import { watchConnection } from "./overviewModel";
import { readFirstGenerationAudio, writeFirstGenerationStrip } from "./firstGenerationAudioModel";
import { unitGeneration, type Generation } from "../bridge/generation";
import { audioPortName } from "./audioPortNames";
import { deviceSections } from "./sections";
import { Meter } from "./Mixer";
import { meterNotificationsWhileShown } from "./mixerModel";
import { useLane } from "./useLane";
import { AudioModePanel } from "./AudioMode";
import { hasAudioModes } from "./audioModeModel";
import { changeFormat, formatFlow } from "./formatChangeModel";
import { noteFormatInForce, rateCode } from "./formatsSeen";

// "…" while waiting, "no data" when the unit did not give the value, else the control.
function Cell<T>(props: { reading: Reading<T> | undefined; children: (value: T) => preact.ComponentChildren }) {
  const { reading } = props;
  if (reading === undefined) return null;
  if (reading.state === "waiting") return <ValueCell reading={reading} />;
  if (reading.state === "none") return <span class="text-muted">no data</span>;
  return <>{props.children(reading.value)}</>;
}

function FormatPanel(props: { device: DeviceId; lane: CallLane; state: AudioState; update: AudioUpdate; firstGeneration: boolean }) {
  const { device, lane, state, update } = props;
  const [busy, setBusy] = useState(false);
  // The outcome shows below the setting it tells of: "sampleRate", "clockSource" or "globalMute".
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const [clockText, setClockText] = useState<string | undefined>(undefined);
  const [clockProblem, setClockProblem] = useState<string | undefined>(undefined);
  // Bumped after each write, so the controls show the unit's value again even when it did not change.
  const [revision, setRevision] = useState(0);

  const write = async (key: keyof AudioState, send: () => Promise<Outcome<boolean>>, read: () => Promise<Outcome<number>>, done: string) => {
    setBusy(true);
    setPlaced(undefined);
    const outcome = await writeSetting(lane, send, read, (reading) => update((old) => ({ ...old, [key]: reading })));
    if (outcome === undefined) return;
    setPlaced({ at: key, report: settingReport(outcome, done) });
    setRevision((r) => r + 1);
    setBusy(false);
  };
  // The sample rate with the steps the model needs around it (outputs set-up, base set-up).
  const changeRate = async (code: number) => {
    setBusy(true);
    setPlaced(undefined);
    const change = await changeFormat(
      lane,
      device,
      () => audio.SetAudioSampleRate(device, code),
      () => audio.GetAudioSampleRate(device),
      "Sample rate set",
    );
    if (change === undefined) return;
    update((old) => ({ ...old, sampleRate: change.read }));
    setPlaced({ at: "sampleRate", report: change.report });
    setRevision((r) => r + 1);
    setBusy(false);
  };
  const flow = formatFlow(device);
  const rate = valueOf(state.sampleRate);
  const depth = valueOf(state.bitDepth ?? noAnswer);
  // A first-generation unit's rate codes are its own: only those it is known to take are offered.
  // Noted as the format is shown, not after the next paint: a user who leaves the view at once
  // has still seen the unit run at it.
  useLayoutEffect(() => {
    if (props.firstGeneration) noteFormatInForce(device, depth, rate);
  }, [props.firstGeneration, depth, rate]);
  const rateOptions = rate === undefined ? [] : rateChoices(device, props.firstGeneration, depth, rate);
  const mute = valueOf(state.globalMute);
  const submitClock = (event: Event) => {
    event.preventDefault();
    const text = (clockText ?? "").trim();
    const source = Number(text);
    if (text === "" || !Number.isInteger(source) || source < 0 || source > 127) {
      setClockProblem("Enter a whole number from 0 to 127.");
      return;
    }
    setClockProblem(undefined);
    setClockText(undefined);
    void write("clockSource", () => audio.SetAudioClockSource(device, source), () => audio.GetAudioClockSource(device), "Clock source set.");
  };

  return (
    <section aria-labelledby="formatTitle" id="format" key={revision}>
      <h2 class="h5" id="formatTitle">
        Format
      </h2>
      <Cell reading={state.sampleRate}>
        {(code) =>
          rateOptions.length > 1 ? (
            <Select
              id="sampleRate"
              label="Sample rate"
              value={String(code)}
              disabled={busy}
              options={rateOptions}
              onChange={(value) => void changeRate(Number(value))}
            />
          ) : (
            <>
              <p class="mb-1" id="sampleRateShown">
                Sample rate: {rateOptions[0]?.label ?? rateCode(code)}
              </p>
              <p class="small text-muted" id="sampleRateOnly">
                The unit does not list the rates it takes: another rate is offered here once the unit has been seen running at
                it with this bit depth.
              </p>
            </>
          )
        }
      </Cell>
      {flow === "write" || rateOptions.length < 2 ? null : (
        <p class="small text-muted" id="sampleRateSteps">
          {flow === "outputsAround"
            ? "A change sets the outputs up before and after it: the headphones set-up holds at low rates only."
            : "A change makes the base set-up for the new rate, stores it as preset 0 and restarts the unit."}
        </p>
      )}
      <Status report={reportAt(placed, "sampleRate")} />
      <form id="clockForm" onSubmit={submitClock} noValidate>
        <p class="mb-1">
          Clock source: <ValueCell reading={state.clockSource} show={clockSourceCode} />
        </p>
        <Field
          id="clockSource"
          label="New clock source"
          chars={3}
          value={clockText ?? String(valueOf(state.clockSource) ?? "")}
          problem={clockProblem}
          hint="The unit's own code for its clock source."
          onInput={(value) => {
            setClockText(value);
            setClockProblem(undefined);
          }}
        />
        <BusyButton type="submit" busy={busy} small>
          Set clock source
        </BusyButton>
        <Status report={reportAt(placed, "clockSource")} />
      </form>
      {state.bitDepth === undefined ? null : (
        <p class="mt-2" id="bitDepth">
          Bit depth: <ValueCell reading={state.bitDepth} show={formatCode} />
        </p>
      )}
      {state.globalMute.state === "waiting" ? null : mute === 0 || mute === 1 ? (
        <Switch
          id="globalMute"
          label="Mute all channels"
          checked={mute === 1}
          disabled={busy}
          onChange={(on) =>
            void write("globalMute", () => audio.SetAudioGlobalMute(device, on ? 1 : 0), () => audio.GetAudioGlobalMute(device), "Global mute set.")
          }
        />
      ) : (
        <p class="text-muted" id="globalMuteNote">
          This unit mutes channel by channel: use the channels' mute switches.
        </p>
      )}
      <Status report={reportAt(placed, "globalMute")} />
    </section>
  );
}

// How a strip's write reaches the unit and is read back: the unit's generation decides.
type StripWriter = typeof writeStrip;

function StripRow(props: {
  device: DeviceId;
  lane: CallLane;
  writeStrip: StripWriter;
  port: PortStrips;
  side: number;
  strip: Strip;
  update: AudioUpdate;
  report: Report | undefined;
  onReport: (report: Report) => void;
}) {
  const { device, lane, port, side, strip, update } = props;
  const input = side === inputSide;
  const range = input ? levelRanges.input : levelRanges.output;
  const id = `${port.port}-${input ? "in" : "out"}-${strip.channel}`;
  const meters = input ? port.inputMeters : port.outputMeters;
  const name = `${input ? "Input" : "Output"} ${strip.channel}`;
  const [busy, setBusy] = useState(false);
  const [levelText, setLevelText] = useState<string | undefined>(undefined);
  // Enter both submits the form and commits the field: one write for both.
  const writing = useRef(false);

  const write = async (field: "level" | "mute" | "stereo" | "phantom" | "highImpedance", value: number | boolean, done: string) => {
    if (writing.current) return;
    writing.current = true;
    setBusy(true);
    const outcome = await props.writeStrip(lane, device, port.port, side, strip.channel, port.inputs.length, field, value, update);
    if (outcome === undefined) return;
    props.onReport(settingReport(outcome, done));
    setLevelText(undefined);
    setBusy(false);
    writing.current = false;
  };
  const submitLevel = (event: Event) => {
    event.preventDefault();
    if (levelText === undefined || writing.current) return;
    const level = Number((levelText ?? "").trim());
    if (levelText.trim() === "" || !Number.isInteger(level) || level < range.min || level > range.max) {
      props.onReport({ tone: "danger", text: `${name}: enter a whole number of dB from ${range.min} to ${range.max}.` });
      setLevelText(undefined);
      return;
    }
    void write("level", level, `${name} level set.`);
  };
  const toggle = (field: "mute" | "stereo" | "phantom" | "highImpedance", label: string, reading: Reading<boolean> | undefined) => (
    <td>
      <Cell reading={reading}>
        {(on) => (
          <Switch id={`${field}-${id}`} label={`${label} ${name}`} checked={on} disabled={busy} onChange={(next) => void write(field, next, `${name} ${label.toLowerCase()} set.`)} />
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
            <form class="form-inline" onSubmit={submitLevel} noValidate>
              <label class="sr-only" for={`level-${id}`}>
                {`Level of ${name} in dB`}
              </label>
              <input
                id={`level-${id}`}
                class="form-control form-control-sm"
                type="number"
                step={1}
                min={range.min}
                max={range.max}
                style="width: 6em"
                value={levelText ?? String(Math.round(level))}
                disabled={busy}
                onInput={(event) => setLevelText((event.currentTarget as HTMLInputElement).value)}
                onChange={submitLevel}
              />
            </form>
          )}
        </Cell>
      </td>
      {toggle("mute", "Mute", strip.mute)}
      {toggle("stereo", "Stereo link", strip.stereo)}
      {input ? toggle("phantom", "Phantom power", strip.phantom) : null}
      {input ? toggle("highImpedance", "High impedance", strip.highImpedance) : null}
      {meters === undefined ? null : (
        <td>
          <Meter id={`meter-${id}`} label={`Meter of ${name}`} value={meters[strip.channel - 1]} />
        </td>
      )}
      <td>
        <Status report={props.report} />
      </td>
    </tr>
  );
}

function PortPanel(props: {
  device: DeviceId;
  lane: CallLane;
  writeStrip: StripWriter;
  port: PortStrips;
  update: AudioUpdate;
  generation: Generation;
}) {
  const { port } = props;
  const portName = audioPortName(props.device, props.generation, port.port);
  // A strip's outcome shows in its own row.
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const [revision, setRevision] = useState(0);
  const stripKey = (side: number, channel: number) => `${side}-${channel}`;
  const onReport = (side: number, channel: number, next: Report) => {
    setPlaced({ at: stripKey(side, channel), report: next });
    setRevision((r) => r + 1);
  };
  const table = (side: number, strips: readonly Strip[]) => {
    const input = side === inputSide;
    return (
      <table class="table table-sm" id={`strips-${port.port}-${input ? "in" : "out"}`}>
        <caption>{`${input ? "Inputs" : "Outputs"} of ${portName}`}</caption>
        <thead>
          <tr>
            <th scope="col">Channel</th>
            <th scope="col">Level (dB)</th>
            <th scope="col">Mute</th>
            <th scope="col">Stereo link</th>
            {input ? <th scope="col">Phantom power</th> : null}
            {input ? <th scope="col">High impedance</th> : null}
            {(input ? port.inputMeters : port.outputMeters) === undefined ? null : <th scope="col">Meter</th>}
            <th scope="col">
              <span class="sr-only">Outcome</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {strips.map((strip) => (
            <StripRow
              key={`${strip.channel}-${revision}`}
              {...props}
              side={side}
              strip={strip}
              report={reportAt(placed, stripKey(side, strip.channel))}
              onReport={(next) => onReport(side, strip.channel, next)}
            />
          ))}
        </tbody>
      </table>
    );
  };
  return (
    <section aria-labelledby={`port${port.port}Title`} id={`audioPort${port.port}`}>
      <h2 class="h5" id={`port${port.port}Title`}>
        {portName}
      </h2>
      {port.inputs.length > 0 ? table(inputSide, port.inputs) : null}
      {port.outputs.length > 0 ? table(outputSide, port.outputs) : null}
    </section>
  );
}

export function Audio(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<AudioState>(initialAudio);
  const [firstGeneration, setFirstGeneration] = useState(false);
  const path = audioPath(device);
  // Switches the shown unit's meter notifications off when the view goes or shows another unit.
  const stopMeters = useRef<() => void>(() => {});
  useEffect(() => () => stopMeters.current(), [path]);
  const lane = useLane((opened) => {
    setState(initialAudio);
    setFirstGeneration(false);
    watchConnection(opened, device, props.onGone);
    // A unit whose generation stays unknown (a late answer) is read as before, as the second.
    void unitGeneration(opened, device).then((generation) => {
      if (generation === "first") {
        setFirstGeneration(true);
        void readFirstGenerationAudio(opened, device, setState);
        return;
      }
      if (opened.isClosed) return;
      const notifications = meterNotificationsWhileShown(opened, device);
      stopMeters.current = notifications.switchOff;
      void readAudio(opened, device, setState).then((ports) => {
        if (ports === undefined) return;
        watchInputs(opened, device, ports, setState, () => document.visibilityState === "visible");
        pollPortMeters(opened, device, ports, setState, notifications.live);
      });
    });
  }, path);

  return (
    <div>
      <DeviceHeader
        device={device}
        sections={deviceSections(device)}
        currentPath={path}
      />
      {lane === undefined ? null : (
        <div>
          <FormatPanel device={device} lane={lane} state={state} update={setState} firstGeneration={firstGeneration} />
          <hr />
          {hasAudioModes(device) ? (
            <>
              <AudioModePanel key={path} device={device} lane={lane} />
              <hr />
            </>
          ) : null}
          {state.ports.state === "waiting" ? (
            <p aria-busy="true" id="audioPortsWaiting">
              Finding the unit's audio channels…
            </p>
          ) : state.ports.state === "value" && state.ports.value.length > 0 ? (
            state.ports.value.map((port) => (
              <PortPanel
                key={port.port}
                device={device}
                lane={lane}
                writeStrip={firstGeneration ? writeFirstGenerationStrip : writeStrip}
                generation={firstGeneration ? "first" : "second"}
                port={port}
                update={setState}
              />
            ))
          ) : (
            <p id="noAudioPorts">This unit answered no audio channels.</p>
          )}
        </div>
      )}
    </div>
  );
}
