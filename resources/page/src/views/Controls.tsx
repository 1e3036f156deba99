// A unit's controls: the scene (A or B), the flags and live state of control inputs 1 to 4 and
// panel-button controls 5 to 8 (a panel button's mode in the same row), what each control does,
// MIDI gobs, keyboard groups and USB HID. Every setting is read back after its write; a refused
// or failed one shows why, beside the control or form that sent it.

import { useEffect, useState } from "preact/hooks";
import { controlEventIntKeys, midiGobKeys, type ControlEvent, type MidiGob } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { reportAt, type PlacedReport, type Report } from "../outcomes";
import { valueOf, waiting, type Reading } from "../reading";
import { controlsPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { BusyButton, Field, Select, Switch } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import {
  buttonOf,
  controlName,
  controlNumbers,
  eventNumberFields,
  failoverArmChoices,
  flags,
  gobSlots,
  gobTypes,
  initialControls,
  keyboardGroupModes,
  keyboardReportChoices,
  presetLoadChoices,
  readControls,
  readEvent,
  readGob,
  readScene,
  sceneChangeChoices,
  scenes,
  setKeyboardGroups,
  setUsbHid,
  usbPorts,
  watchStates,
  wholeNumber,
  writeButtonMode,
  writeEvent,
  writeFlag,
  writeGob,
  writeScene,
  type ControlRow,
  type ControlsState,
  type ControlsUpdate,
} from "./controlsModel";
import { watchConnection } from "./overviewModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";
import { unitGeneration } from "../bridge/generation";
import { absentFamily } from "./families";

// The choices, with a value the unit holds that none of them names first, as the unit's code.
function choices(list: ReadonlyArray<readonly [number, string]>, current: number) {
  const known = list.some(([value]) => value === current);
  return [
    ...(known ? [] : [{ value: String(current), label: `Code ${current}` }]),
    ...list.map(([value, label]) => ({ value: String(value), label })),
  ];
}

// Scene A or B, read from the unit and read back after a switch. Other views embed it.
export function ScenePanel(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [scene, setScene] = useState<Reading<number>>(waiting);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  useEffect(() => {
    void readScene(lane, device).then((reading) => reading !== undefined && setScene(reading));
  }, [lane]);
  const current = valueOf(scene);
  const choose = async (value: string) => {
    setBusy(true);
    setReport(undefined);
    const result = await writeScene(lane, device, Number(value));
    if (result === undefined) return;
    setScene(result.readBack);
    setReport(result.report);
    setBusy(false);
  };
  return (
    <section aria-labelledby="sceneTitle" id="scenePanel">
      <h2 class="h5" id="sceneTitle">
        Scene
      </h2>
      {scene.state === "waiting" ? (
        <ValueCell reading={scene} />
      ) : current === undefined ? (
        <p class="text-muted" id="sceneNone">
          The unit did not say which scene it is in.
        </p>
      ) : (
        <Select id="scene" label="Current scene" value={String(current)} options={choices(scenes, current)} disabled={busy} onChange={(v) => void choose(v)} />
      )}
      <Status report={report} />
    </section>
  );
}

function FlagCell(props: { id: string; label: string; reading: Reading<boolean>; busy: boolean; onChange: (on: boolean) => void }) {
  if (props.reading.state !== "value") return <td><ValueCell reading={props.reading} /></td>;
  return (
    <td>
      <Switch id={props.id} label={props.label} checked={props.reading.value} disabled={props.busy} onChange={props.onChange} />
    </td>
  );
}

function ControlTableRow(props: {
  device: DeviceId;
  lane: CallLane;
  row: ControlRow;
  update: ControlsUpdate;
  report: Report | undefined;
  onReport: (r: Report) => void;
}) {
  const { device, lane, row, update } = props;
  const [busy, setBusy] = useState(false);
  const name = controlName(row.control);
  const run = async (task: () => Promise<Report | undefined>) => {
    setBusy(true);
    const report = await task();
    if (report === undefined) return;
    props.onReport(report);
    setBusy(false);
  };
  const button = row.button === undefined ? undefined : valueOf(row.button);
  return (
    <tr>
      <th scope="row">{name}</th>
      {flags.map(([flag, label]) => (
        <FlagCell
          key={flag}
          id={`${flag}-${row.control}`}
          label={`${label}: ${name}`}
          reading={row[flag]}
          busy={busy}
          onChange={(on) => void run(() => writeFlag(lane, device, row.control, flag, on, update))}
        />
      ))}
      <td id={`state-${row.control}`}>
        <ValueCell reading={row.state} show={(on) => (on ? "Active" : "Inactive")} />
      </td>
      <td>
        {row.button === undefined ? (
          <span class="text-muted">—</span>
        ) : button === undefined ? (
          <ValueCell reading={row.button} />
        ) : (
          <div>
            <Select
              id={`buttonMode-${row.control}`}
              label={`Mode of panel button ${buttonOf(row.control)}`}
              value={button.momentary ? "momentary" : "latching"}
              options={[
                { value: "momentary", label: "Momentary" },
                { value: "latching", label: "Latching" },
              ]}
              disabled={busy}
              onChange={(mode) =>
                void run(() => writeButtonMode(lane, device, row.control, { momentary: mode === "momentary", enabled: button.enabled }, update))
              }
            />
            <Switch
              id={`buttonEnabled-${row.control}`}
              label={`Panel button ${buttonOf(row.control)} enabled`}
              checked={button.enabled}
              disabled={busy}
              onChange={(enabled) => void run(() => writeButtonMode(lane, device, row.control, { momentary: button.momentary, enabled }, update))}
            />
            <span id={`buttonStatus-${row.control}`}>Status: {button.status ? "on" : "off"}</span>
          </div>
        )}
      </td>
      <td>
        <Status report={props.report} />
      </td>
    </tr>
  );
}

function ControlTable(props: { device: DeviceId; lane: CallLane; state: ControlsState; update: ControlsUpdate }) {
  // A control's outcome shows in its row.
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  return (
    <section aria-labelledby="controlsTitle" id="controlsPanel">
      <h2 class="h5" id="controlsTitle">
        Control inputs and panel buttons
      </h2>
      <table class="table table-sm" id="controlTable">
        <thead>
          <tr>
            <th scope="col">Control</th>
            {flags.map(([flag, label]) => (
              <th scope="col" key={flag}>
                {label}
              </th>
            ))}
            <th scope="col">State</th>
            <th scope="col">Panel button</th>
            <th scope="col">
              <span class="sr-only">Outcome</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {props.state.rows.map((row) => (
            <ControlTableRow
              key={row.control}
              {...props}
              row={row}
              report={reportAt(placed, String(row.control))}
              onReport={(report) => setPlaced({ at: String(row.control), report })}
            />
          ))}
        </tbody>
      </table>
    </section>
  );
}

type EventDraft = Record<string, string | boolean>;

function draftOf(event: ControlEvent): EventDraft {
  const draft: EventDraft = { failoverAlarmClear: event.failoverAlarmClear, midiPanic: event.midiPanic };
  for (const key of controlEventIntKeys) draft[key] = String(event[key]);
  return draft;
}

// The draft as an event, or the label of the first field that is no whole number from 0 to 127.
function eventOf(draft: EventDraft): ControlEvent | string {
  const event: Record<string, number | boolean> = {
    failoverAlarmClear: draft.failoverAlarmClear === true,
    midiPanic: draft.midiPanic === true,
  };
  for (const key of controlEventIntKeys) {
    const value = wholeNumber(String(draft[key] ?? ""), 0, 127);
    if (value === undefined) return eventNumberFields.find((field) => field.key === key)?.label ?? key;
    event[key] = value;
  }
  return event as ControlEvent;
}

function EventEditor(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [control, setControl] = useState(1);
  const [event, setEvent] = useState<Reading<ControlEvent>>(waiting);
  const [draft, setDraft] = useState<EventDraft | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const show = (reading: Reading<ControlEvent>) => {
    setEvent(reading);
    setDraft(reading.state === "value" ? draftOf(reading.value) : undefined);
  };
  useEffect(() => {
    // A read of the control chosen before lands after this one's has started: shown, it would
    // put that control's event into this control's form.
    let chosen = true;
    setEvent(waiting);
    setDraft(undefined);
    void readEvent(lane, device, control).then((reading) => chosen && reading !== undefined && show(reading));
    return () => {
      chosen = false;
    };
  }, [lane, control]);
  const save = async (e: Event) => {
    e.preventDefault();
    if (draft === undefined) return;
    const next = eventOf(draft);
    if (typeof next === "string") {
      setReport({ tone: "danger", text: `${next}: enter a whole number from 0 to 127.` });
      return;
    }
    setBusy(true);
    setReport(undefined);
    const result = await writeEvent(lane, device, control, next);
    if (result === undefined) return;
    show(result.readBack);
    setReport(result.report);
    setBusy(false);
  };
  const select = (key: string, label: string, list: ReadonlyArray<readonly [number, string]>) =>
    draft === undefined ? null : (
      <Select id={`event-${key}`} label={label} value={String(draft[key])} options={choices(list, Number(draft[key]))} disabled={busy} onChange={(v) => setDraft({ ...draft, [key]: v })} />
    );
  return (
    <section aria-labelledby="eventTitle" id="eventPanel">
      <h2 class="h5" id="eventTitle">
        What a control does
      </h2>
      <Select
        id="eventControl"
        label="Control"
        value={String(control)}
        options={controlNumbers.map((c) => ({ value: String(c), label: controlName(c) }))}
        disabled={busy}
        onChange={(v) => setControl(Number(v))}
      />
      {event.state === "waiting" ? (
        <ValueCell reading={event} />
      ) : draft === undefined ? (
        <p class="text-muted" id="eventNone">
          The unit did not say what this control does.
        </p>
      ) : (
        <form id="eventForm" onSubmit={(e) => void save(e)} noValidate>
          {select("failoverArm", "Failover arm", failoverArmChoices)}
          <Switch id="event-failoverAlarmClear" label="Clear the failover alarm" checked={draft.failoverAlarmClear === true} disabled={busy} onChange={(on) => setDraft({ ...draft, failoverAlarmClear: on })} />
          {select("presetLoadMode", "Preset load", presetLoadChoices)}
          {select("sceneChangeMode", "Scene change", sceneChangeChoices)}
          {select("keyboardReportNumber", "Keyboard report", keyboardReportChoices)}
          <Switch id="event-midiPanic" label="MIDI panic" checked={draft.midiPanic === true} disabled={busy} onChange={(on) => setDraft({ ...draft, midiPanic: on })} />
          {eventNumberFields.map((field) => (
            <Field key={field.key} id={`event-${field.key}`} label={field.label} chars={6} value={String(draft[field.key])} onInput={(v) => setDraft({ ...draft, [field.key]: v })} />
          ))}
          <BusyButton type="submit" busy={busy} small>
            Save
          </BusyButton>
        </form>
      )}
      <Status report={report} />
    </section>
  );
}

function GobEditor(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [gobText, setGobText] = useState("1");
  const [gob, setGob] = useState<number | undefined>(undefined);
  const [block, setBlock] = useState<Reading<MidiGob> | undefined>(undefined);
  const [draft, setDraft] = useState<Record<string, string> | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  // A problem with the gob number shows below "Read gob", a save's outcome below "Save gob".
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const show = (reading: Reading<MidiGob>) => {
    setBlock(reading);
    setDraft(reading.state === "value" ? Object.fromEntries(midiGobKeys.map((key) => [key, String(reading.value[key])])) : undefined);
  };
  const load = async (e: Event) => {
    e.preventDefault();
    const number = wholeNumber(gobText, 0, 127);
    if (number === undefined) {
      setPlaced({ at: "load", report: { tone: "danger", text: "Gob: enter a whole number from 0 to 127." } });
      return;
    }
    setBusy(true);
    setPlaced(undefined);
    setGob(number);
    setBlock(waiting);
    const reading = await readGob(lane, device, number);
    if (reading === undefined) return;
    show(reading);
    setBusy(false);
  };
  const save = async (e: Event) => {
    e.preventDefault();
    if (draft === undefined || gob === undefined) return;
    const values: Record<string, number> = {};
    for (const key of midiGobKeys) {
      const value = wholeNumber(draft[key] ?? "", 0, key.startsWith("channel") ? 16 : 127);
      if (value === undefined) {
        setPlaced({ at: "save", report: { tone: "danger", text: `${key}: enter a whole number in its range.` } });
        return;
      }
      values[key] = value;
    }
    setBusy(true);
    setPlaced(undefined);
    const result = await writeGob(lane, device, gob, values);
    if (result === undefined) return;
    show(result.readBack);
    setPlaced({ at: "save", report: result.report });
    setBusy(false);
  };
  return (
    <section aria-labelledby="gobTitle" id="gobPanel">
      <h2 class="h5" id="gobTitle">
        MIDI gobs
      </h2>
      <p class="small text-muted" id="gobExplained">
        A MIDI gob is a stored group of up to four MIDI channel messages, each sent to a chosen port, that a control's event can fire.
      </p>
      <form id="gobLoad" onSubmit={(e) => void load(e)} noValidate>
        <Field id="gobNumber" label="Gob number" chars={4} value={gobText} onInput={setGobText} />
        <BusyButton type="submit" busy={busy} small>
          Read gob
        </BusyButton>
        <Status report={reportAt(placed, "load")} />
      </form>
      {block === undefined ? null : block.state === "waiting" ? (
        <ValueCell reading={block} />
      ) : draft === undefined ? (
        <p class="text-muted" id="gobNone">
          The unit did not give this gob.
        </p>
      ) : (
        <form id="gobForm" onSubmit={(e) => void save(e)} noValidate>
          <table class="table table-sm" id="gobTable">
            <caption>{`Messages of gob ${gob}`}</caption>
            <thead>
              <tr>
                <th scope="col">Slot</th>
                <th scope="col">Route (port, 0 = none)</th>
                <th scope="col">Message</th>
                <th scope="col">Value</th>
                <th scope="col">Channel</th>
              </tr>
            </thead>
            <tbody>
              {gobSlots.map((slot) => (
                <tr key={slot}>
                  <th scope="row">{slot}</th>
                  <td>
                    <Field id={`gob-route${slot}`} label={`Route of slot ${slot}`} chars={6} value={draft[`route${slot}`] ?? ""} onInput={(v) => setDraft({ ...draft, [`route${slot}`]: v })} />
                  </td>
                  <td>
                    <Select
                      id={`gob-type${slot}`}
                      label={`Message of slot ${slot}`}
                      value={draft[`type${slot}`] ?? "0"}
                      options={choices(gobTypes, Number(draft[`type${slot}`]))}
                      onChange={(v) => setDraft({ ...draft, [`type${slot}`]: v })}
                    />
                  </td>
                  <td>
                    <Field id={`gob-value${slot}`} label={`Value of slot ${slot}`} chars={6} value={draft[`value${slot}`] ?? ""} onInput={(v) => setDraft({ ...draft, [`value${slot}`]: v })} />
                  </td>
                  <td>
                    <Field id={`gob-channel${slot}`} label={`Channel of slot ${slot}`} chars={3} value={draft[`channel${slot}`] ?? ""} onInput={(v) => setDraft({ ...draft, [`channel${slot}`]: v })} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <BusyButton type="submit" busy={busy} small>
            Save gob
          </BusyButton>
          <Status report={reportAt(placed, "save")} />
        </form>
      )}
    </section>
  );
}

// The unit has no read of keyboard groups or USB HID: the view shows what became of the write.
function KeyboardAndHidPanel(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [group, setGroup] = useState("0");
  const [busy, setBusy] = useState(false);
  // Shown below the keyboard groups' button, or below the USB HID buttons.
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const run = async (at: string, task: () => Promise<Report | undefined>) => {
    setBusy(true);
    setPlaced(undefined);
    const next = await task();
    if (next === undefined) return;
    setPlaced({ at, report: next });
    setBusy(false);
  };
  return (
    <section aria-labelledby="keyboardTitle" id="keyboardPanel">
      <h2 class="h5" id="keyboardTitle">
        Keyboard groups and USB HID
      </h2>
      <Select id="keyboardGroups" label="Keyboard groups" value={group} options={keyboardGroupModes.map(([v, l]) => ({ value: String(v), label: l }))} disabled={busy} onChange={setGroup} />
      <BusyButton type="button" busy={busy} small onClick={() => void run("groups", () => setKeyboardGroups(lane, device, Number(group)))}>
        Set keyboard groups
      </BusyButton>
      <Status report={reportAt(placed, "groups")} />
      {usbPorts.map((usbPort) => (
        <p key={usbPort} class="mt-2">
          {`USB HID on USB port ${usbPort}: `}
          <BusyButton type="button" busy={busy} small onClick={() => void run("hid", () => setUsbHid(lane, device, usbPort, true))}>
            {`Turn on for USB port ${usbPort}`}
          </BusyButton>{" "}
          <BusyButton type="button" busy={busy} small onClick={() => void run("hid", () => setUsbHid(lane, device, usbPort, false))}>
            {`Turn off for USB port ${usbPort}`}
          </BusyButton>
        </p>
      ))}
      <Status report={reportAt(placed, "hid")} />
    </section>
  );
}

export function Controls(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<ControlsState>(initialControls);
  const path = controlsPath(device);
  const [absent, setAbsent] = useState<string | undefined>(undefined);
  const lane = useLane((opened) => {
    setState(initialControls);
    setAbsent(undefined);
    watchConnection(opened, device, props.onGone);
    void unitGeneration(opened, device).then((generation) => {
      const missing = absentFamily(generation, "controls");
      setAbsent(missing);
      if (missing === undefined && !opened.isClosed) {
        void readControls(opened, device, setState).then(() => watchStates(opened, device, setState));
      }
    });
  }, path);

  return (
    <div>
      <DeviceHeader device={device} title="Controls" sections={deviceSections(device)} currentPath={path} />
      {absent !== undefined ? <p id="familyAbsent">{absent}</p> : null}
      {lane === undefined || absent !== undefined ? null : (
        <div>
          <ScenePanel device={device} lane={lane} />
          <hr />
          <ControlTable device={device} lane={lane} state={state} update={setState} />
          <hr />
          <EventEditor device={device} lane={lane} />
          <hr />
          <GobEditor device={device} lane={lane} />
          <hr />
          <KeyboardAndHidPanel device={device} lane={lane} />
        </div>
      )}
    </div>
  );
}
