// A unit's audio automation: the entries in use (port and side, channel, control, MIDI channels
// and CC) and those the unit did not answer for, a form that adds an assignment the unit then
// learns from the next MIDI control change, cancelling a pending one, and removing an entry. A
// removal's outcome shows below the entries, an assignment's below its form.

import { useEffect, useRef, useState } from "preact/hooks";
import type { AutomationEntry } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";
import { reportAt, type PlacedReport, type Report } from "../outcomes";
import { automationPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { confirmAction } from "../ui/dialog";
import { BusyButton, Field, Select } from "../ui/Field";
import { Status } from "../ui/Notice";
import {
  AutomationEditor,
  channelProblem,
  controlName,
  controlsOfSide,
  initialAutomation,
  listedEntries,
  sideName,
  sideOf,
  sides,
  type AutomationState,
  type Side,
} from "./automationModel";
import { watchConnection } from "./overviewModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";
import { unitGeneration } from "../bridge/generation";
import { absentFamily } from "./families";

function EntryCells(props: { entry: number; value: AutomationEntry }) {
  const { entry, value } = props;
  return (
    <>
      <td id={`automationPort-${entry}`}>
        Audio port {value.audioPortId} · {sideName(sideOf(value))}
      </td>
      <td id={`automationChannel-${entry}`}>{value.audioChannel}</td>
      <td id={`automationControl-${entry}`}>{controlName(value.audioControlId)}</td>
      <td id={`automationMidiChannels-${entry}`}>{value.midiChannels.join(", ")}</td>
      <td id={`automationCC-${entry}`}>{value.midiCCID}</td>
    </>
  );
}

function EntryTable(props: { state: AutomationState; busy: boolean; onRemove: (entry: number) => void }) {
  const rows = listedEntries(props.state);
  if (rows.length === 0) {
    return props.state.opened ? <p id="automationNone">No entry is in use.</p> : null;
  }
  // A unit silent for every entry gets one line, not 64 rows.
  if (props.state.opened && props.state.entries.every((reading) => reading.state === "none")) {
    return <p id="automationNoAnswer">The unit did not answer for any entry; they are all unknown.</p>;
  }
  return (
    <table class="table table-sm" id="automationEntries">
      <caption class="sr-only">Automation entries in use</caption>
      <thead>
        <tr>
          <th scope="col">Entry</th>
          <th scope="col">Port and side</th>
          <th scope="col">Channel</th>
          <th scope="col">Control</th>
          <th scope="col">MIDI channels</th>
          <th scope="col">CC</th>
          <th scope="col">
            <span class="sr-only">Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {rows.map(({ entry, reading }) => (
          <tr key={entry} id={`automationEntry-${entry}`}>
            <th scope="row">{entry}</th>
            {reading.state === "value" ? (
              <>
                <EntryCells entry={entry} value={reading.value} />
                <td>
                  <BusyButton busy={props.busy} small tone="outline-danger" label={`Remove entry ${entry}`} onClick={() => props.onRemove(entry)}>
                    Remove
                  </BusyButton>
                </td>
              </>
            ) : (
              <td colSpan={6} class="text-muted" id={`automationUnknown-${entry}`}>
                Unknown: the unit did not answer for this entry.
              </td>
            )}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function AddForm(props: { disabled: boolean; busy: boolean; onAdd: (side: Side, channel: number, control: number) => void }) {
  const [side, setSide] = useState<Side>("input");
  const [channel, setChannel] = useState("1");
  const [control, setControl] = useState(String(controlsOfSide.input[0]));
  const [problem, setProblem] = useState<string | undefined>(undefined);

  const chooseSide = (value: string) => {
    const chosen = value as Side;
    setSide(chosen);
    if (!controlsOfSide[chosen].includes(Number(control))) setControl(String(controlsOfSide[chosen][0]));
  };
  const submit = (event: Event) => {
    event.preventDefault();
    const found = channelProblem(channel);
    setProblem(found);
    if (found === undefined && !props.disabled) props.onAdd(side, Number(channel.trim()), Number(control));
  };

  return (
    <form id="automationAdd" onSubmit={submit} noValidate>
      <Select id="automationSide" label="Side" value={side} options={sides.map(([value, label]) => ({ value, label }))} onChange={chooseSide} disabled={props.busy} />
      <Field
        id="automationChannel"
        label="Channel"
        chars={3}
        value={channel}
        problem={problem}
        onInput={(value) => {
          setChannel(value);
          setProblem(undefined);
        }}
      />
      <Select
        id="automationControl"
        label="Control"
        value={control}
        options={controlsOfSide[side].map((id) => ({ value: String(id), label: controlName(id) }))}
        onChange={setControl}
        disabled={props.busy}
      />
      <BusyButton type="submit" busy={props.busy || props.disabled}>
        Add
      </BusyButton>
    </form>
  );
}

export function Automation(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<AutomationState>(initialAutomation);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const editor = useRef<AutomationEditor | undefined>(undefined);
  const path = automationPath(device);
  const [absent, setAbsent] = useState<string | undefined>(undefined);
  const lane = useLane((opened) => {
    setState(initialAutomation);
    setAbsent(undefined);
    watchConnection(opened, device, props.onGone);
    void unitGeneration(opened, device).then((generation) => {
      const missing = absentFamily(generation, "automation");
      setAbsent(missing);
      if (missing !== undefined || opened.isClosed) return;
      editor.current = new AutomationEditor(opened, device, setState);
      void editor.current.open();
    });
  }, path);

  // One change at a time; a closed view reports nothing.
  const working = useRef(false);
  const run = async (at: "entries" | "add", task: (current: AutomationEditor) => Promise<Report | undefined>) => {
    const current = editor.current;
    if (current === undefined || working.current) return;
    working.current = true;
    setBusy(true);
    setPlaced(undefined);
    const outcome = await task(current);
    if (outcome === undefined) return;
    setPlaced({ at, report: outcome });
    setBusy(false);
    working.current = false;
  };

  // The re-reading found the MIDI channels (a cancel ends the learning inside a change instead).
  const learningBefore = useRef<number | undefined>(undefined);
  useEffect(() => {
    const before = learningBefore.current;
    learningBefore.current = state.learning;
    if (before !== undefined && state.learning === undefined && !working.current) {
      setPlaced({ at: "add", report: { tone: "success", text: `Entry ${before} learned its MIDI control.` } });
    }
  }, [state.learning]);

  const remove = async (entry: number) => {
    const confirmed = await confirmAction({
      title: `Remove entry ${entry}?`,
      message: "The unit no longer moves this control from MIDI.",
      confirmLabel: "Remove",
      danger: true,
    });
    if (confirmed) await run("entries", (current) => current.remove(entry));
  };

  const asked = state.entries.filter((reading) => reading.state !== "waiting").length;
  return (
    <div>
      <DeviceHeader device={device} title="Automation" sections={deviceSections(device)} currentPath={path} />
      {absent !== undefined ? <p id="familyAbsent">{absent}</p> : null}
      {lane === undefined || absent !== undefined ? null : (
        <div>
          <h2 class="h5">Entries in use</h2>
          {state.opened ? null : (
            <p aria-busy="true" id="automationReading">
              Reading the unit's entries… ({asked} of {state.entries.length})
            </p>
          )}
          <EntryTable state={state} busy={busy} onRemove={(entry) => void remove(entry)} />
          <div id="automationEntriesStatus">
            <Status report={reportAt(placed, "entries")} />
          </div>
          <hr />
          <h2 class="h5">Add an assignment</h2>
          <AddForm
            disabled={!state.opened || state.learning !== undefined}
            busy={busy}
            onAdd={(side, channel, control) => void run("add", (current) => current.add(state, { side, channel, control }))}
          />
          {state.learning === undefined ? null : (
            <div class="mt-2" id="automationLearning">
              <p role="status">Entry {state.learning}: waiting for a MIDI control.</p>
              <BusyButton busy={busy} small tone="secondary" onClick={() => void run("add", (current) => current.cancel())}>
                Cancel
              </BusyButton>
            </div>
          )}
          <div id="automationStatus">
            <Status report={reportAt(placed, "add")} />
          </div>
        </div>
      )}
    </div>
  );
}
