// A unit's MIDI ports: how the unit is reached, every port with its type, sides, names and (on a
// first-generation unit) whether it is connected, renaming, the route matrix, one port side's filters, one channel's remap and
// "clear all". Each write is followed by a read, and the view shows what it read. A
// first-generation unit shows one name per port, its own kinds, and a remap as kinds plus one
// destination channel.

import type { FunctionComponent } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import type { RemapSysEx1 } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";
import { unitGeneration, type Generation } from "../bridge/generation";
import type { CallLane } from "../lane";
import type { Side } from "../operations/port";
import { reportAt, type PlacedReport, type Report } from "../outcomes";
import { valueOf, waiting, type Reading } from "../reading";
import { portsPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { confirmAction } from "../ui/dialog";
import { BusyButton, CheckLabel, Field, Select } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import { deviceNameProblem } from "./deviceNames";
import { watchConnection } from "./overviewModel";
import {
  channelFilterKinds,
  channels,
  connectionFlagsText,
  showsConnectionFlags,
  connectionNames,
  filterKinds,
  identityRemap,
  initialFilters,
  initialPorts,
  portSides,
  portTypeNames,
  readFilters,
  readPorts,
  readRemap,
  readRemapSysEx1,
  renamePort,
  renamePortSysEx1,
  runClearAll,
  toggled,
  unremappedSysEx1,
  writeChannelFilters,
  writeRemap,
  writeRemapSysEx1,
  writeRoute,
  writeSystemFilters,
  type FilterState,
  type PortInfo,
  type PortsState,
  type WriteResult,
} from "./portsModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";

type Update = (change: (state: PortsState) => PortsState) => void;

function yesNo(value: boolean): string {
  return value ? "yes" : "no";
}

// "Port 2 (USB 1)": the number, and the name of the side when it came.
function portLabel(info: PortInfo, side: Side): string {
  const name = valueOf(side === "in" ? info.nameIn : info.nameOut);
  return name ? `Port ${info.number} (${name})` : `Port ${info.number}`;
}

function portOptions(ports: readonly PortInfo[]) {
  return ports.map((info) => ({ value: String(info.number), label: portLabel(info, "in") }));
}

function changePort(update: Update, number: number, change: Partial<PortInfo>): void {
  update((state) => ({
    ...state,
    ports: state.ports.map((info) => (info.number === number ? { ...info, ...change } : info)),
  }));
}

// A first-generation unit has one name per port: one "Name" column.
function PortTable(props: { state: PortsState; generation: Generation }) {
  const { state } = props;
  const oneName = props.generation === "first";
  const flags = showsConnectionFlags(props.generation);
  return (
    <section aria-labelledby="portsTitle">
      <h2 class="h5" id="portsTitle">
        Ports
      </h2>
      <p id="connection">
        Reached over: <ValueCell reading={state.connection} show={(kind) => connectionNames[kind] ?? `kind ${kind}`} />
      </p>
      {state.count.state !== "value" ? (
        <p>
          Number of ports: <ValueCell reading={state.count} />
        </p>
      ) : (
        <table class="table table-sm" id="portTable">
          <caption class="sr-only">MIDI ports of the unit</caption>
          <thead>
            <tr>
              <th scope="col">Port</th>
              <th scope="col">Type</th>
              <th scope="col">Input</th>
              <th scope="col">Output</th>
              {oneName ? (
                <th scope="col">Name</th>
              ) : (
                <>
                  <th scope="col">Input name</th>
                  <th scope="col">Output name</th>
                </>
              )}
              {flags ? <th scope="col">Connection flags</th> : null}
            </tr>
          </thead>
          <tbody>
            {state.ports.map((info) => (
              <tr>
                <th scope="row">{info.number}</th>
                <td>
                  <ValueCell reading={info.type} show={(type) => portTypeNames[type] ?? `type ${type}`} />
                </td>
                <td>
                  <ValueCell reading={info.hasInput} show={yesNo} />
                </td>
                <td>
                  <ValueCell reading={info.hasOutput} show={yesNo} />
                </td>
                {oneName ? (
                  <td class="name">
                    <ValueCell reading={info.nameIn} />
                  </td>
                ) : (
                  <>
                    <td class="name-in">
                      <ValueCell reading={info.nameIn} />
                    </td>
                    <td class="name-out">
                      <ValueCell reading={info.nameOut} />
                    </td>
                  </>
                )}
                {flags ? (
                  <td>
                    <ValueCell reading={info.connectFlags} show={connectionFlagsText} />
                  </td>
                ) : null}
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function RenamePortForm(props: {
  device: DeviceId;
  lane: CallLane;
  ports: readonly PortInfo[];
  update: Update;
  generation: Generation;
}) {
  const [chosen, setChosen] = useState("1");
  const [name, setName] = useState("");
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);

  const submit = async (event: Event) => {
    event.preventDefault();
    const found = deviceNameProblem(name);
    setProblem(found);
    if (found !== undefined) return;
    const number = Number(chosen);
    setBusy(true);
    setReport(undefined);
    const rename = props.generation === "first" ? renamePortSysEx1 : renamePort;
    const result = await rename(props.lane, props.device, number, name.trim());
    if (result === undefined) return;
    changePort(props.update, number, { nameIn: result.nameIn, nameOut: result.nameOut });
    setReport(result.report);
    setBusy(false);
  };

  return (
    <form id="portRenameForm" onSubmit={submit} noValidate>
      <h2 class="h5">Rename a port</h2>
      <Select id="renamePort" label="Port" value={chosen} options={portOptions(props.ports)} onChange={setChosen} />
      <Field
        id="portName"
        label="New name"
        value={name}
        problem={problem}
        hint={
          props.generation === "first"
            ? "Letters, digits, spaces and punctuation (ASCII). The port has one name for both sides."
            : "Letters, digits, spaces and punctuation (ASCII). Both sides of the port take it."
        }
        onInput={(value) => {
          setName(value);
          setProblem(undefined);
        }}
      />
      <BusyButton type="submit" busy={busy}>
        Rename port
      </BusyButton>
      <Status report={report} />
    </form>
  );
}

// Sources (a port's input) by destinations (a port's output); a cell writes its source's list.
function RouteMatrix(props: { device: DeviceId; lane: CallLane; ports: readonly PortInfo[]; update: Update }) {
  const [busy, setBusy] = useState<number | undefined>(undefined);
  const [report, setReport] = useState<Report | undefined>(undefined);

  const toggle = async (source: PortInfo, destination: number) => {
    const route = valueOf(source.route);
    if (route === undefined) return;
    setBusy(source.number);
    setReport(undefined);
    const result = await writeRoute(props.lane, props.device, source.number, toggled(route, destination));
    if (result === undefined) return;
    changePort(props.update, source.number, { route: result.readBack });
    setReport(result.report);
    setBusy(undefined);
  };

  return (
    <section aria-labelledby="routesTitle" id="routes">
      <h2 class="h5" id="routesTitle">
        Routes
      </h2>
      <div class="table-responsive">
        <table class="table table-sm table-bordered" id="routeMatrix">
          <caption class="sr-only">Each row's input is routed to the outputs of the ticked columns</caption>
          <thead>
            <tr>
              <th scope="col">From (input) \ to (output)</th>
              {props.ports.map((info) => (
                <th scope="col">{portLabel(info, "out")}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {props.ports.map((source) => (
              <tr>
                <th scope="row">{portLabel(source, "in")}</th>
                {source.route.state !== "value"
                  ? props.ports.map(() => (
                      <td>
                        <ValueCell reading={source.route} />
                      </td>
                    ))
                  : props.ports.map((destination) => (
                      <td class="text-center">
                        <input
                          type="checkbox"
                          id={`route-${source.number}-${destination.number}`}
                          aria-label={`Route ${portLabel(source, "in")} to ${portLabel(destination, "out")}`}
                          checked={(source.route as { value: number[] }).value.includes(destination.number)}
                          disabled={busy !== undefined}
                          onChange={() => void toggle(source, destination.number)}
                        />
                      </td>
                    ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <Status report={report} />
    </section>
  );
}

// A group of kind checkboxes for one list of filters (what the unit filters out).
function KindChecks(props: {
  idPrefix: string;
  kinds: ReadonlyArray<readonly [number, string]>;
  chosen: readonly number[];
  disabled: boolean;
  onChange: (chosen: number[]) => void;
}) {
  return (
    <span>
      {props.kinds.map(([kind, label]) => (
        <span class="form-check form-check-inline">
          <CheckLabel
            id={`${props.idPrefix}-${kind}`}
            label={label}
            checked={props.chosen.includes(kind)}
            disabled={props.disabled}
            onChange={(on) => {
              const rest = props.chosen.filter((k) => k !== kind);
              props.onChange((on ? [...rest, kind] : rest).sort((a, b) => a - b));
            }}
          />
        </span>
      ))}
    </span>
  );
}

export function FiltersPanel(props: { device: DeviceId; lane: CallLane; ports: readonly PortInfo[]; generation: Generation }) {
  const kinds = filterKinds(props.generation);
  const [chosen, setChosen] = useState({ port: "1", side: "in" as Side });
  const [filters, setFilters] = useState<FilterState>(initialFilters);
  // Edits not yet saved: "system", or a channel number.
  const [drafts, setDrafts] = useState<ReadonlyMap<string, number[]>>(new Map());
  const [busy, setBusy] = useState<string | undefined>(undefined);
  // The outcome shows beside the list's Save: "system", or a channel number.
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const selection = useRef(0);

  useEffect(() => {
    const mine = ++selection.current;
    setFilters(initialFilters);
    setDrafts(new Map());
    void readFilters(props.lane, props.device, Number(chosen.port), chosen.side, (change) => {
      if (selection.current === mine) setFilters(change);
    });
  }, [chosen.port, chosen.side]);

  // What a list's Save sends: the user's edit, else the list as read.
  const draftOf = (key: string, read: readonly number[]) => drafts.get(key) ?? read;
  const edit = (key: string, value: number[]) => setDrafts(new Map(drafts).set(key, value));
  const save = async (key: string, write: () => ReturnType<typeof writeSystemFilters>, show: (r: Reading<number[]>) => void) => {
    const mine = selection.current;
    setBusy(key);
    setPlaced(undefined);
    const result = await write();
    if (result === undefined) return;
    setBusy(undefined);
    if (selection.current !== mine) return;
    show(result.readBack);
    const rest = new Map(drafts);
    rest.delete(key);
    setDrafts(rest);
    setPlaced({ at: key, report: result.report });
  };
  const number = Number(chosen.port);
  const sideLabel = chosen.side === "in" ? "input" : "output";
  const system = valueOf(filters.system);

  return (
    <section aria-labelledby="filtersTitle" id="filters">
      <h2 class="h5" id="filtersTitle">
        Filters
      </h2>
      <p class="text-muted small">Ticked messages are filtered out.</p>
      <div class="form-row">
        <div class="col-sm-4">
          <Select id="filterPort" label="Port" value={chosen.port} options={portOptions(props.ports)} onChange={(port) => setChosen({ ...chosen, port })} />
        </div>
        <div class="col-sm-4">
          <Select id="filterSide" label="Side" value={chosen.side} options={portSides} onChange={(side) => setChosen({ ...chosen, side: side as Side })} />
        </div>
      </div>
      <fieldset class="mb-2">
        <legend class="h6">System messages on the {sideLabel}</legend>
        {/* Without a list read there is nothing to save: the checkboxes and their button show together. */}
        {system === undefined ? (
          <ValueCell reading={filters.system} />
        ) : (
          <>
            <KindChecks
              idPrefix="system"
              kinds={kinds.system}
              chosen={draftOf("system", system)}
              disabled={busy !== undefined}
              onChange={(value) => edit("system", value)}
            />{" "}
            <BusyButton
              small
              tone="outline-primary"
              busy={busy === "system"}
              label={`Save system filters of the ${sideLabel}`}
              onClick={() =>
                void save(
                  "system",
                  () => writeSystemFilters(props.lane, props.device, number, chosen.side, draftOf("system", system)),
                  (read) => setFilters((old) => ({ ...old, system: read })),
                )
              }
            >
              Save
            </BusyButton>
          </>
        )}
        <Status report={reportAt(placed, "system")} />
      </fieldset>
      <table class="table table-sm" id="channelFilters">
        <caption class="sr-only">Channel messages filtered out on the {sideLabel}, per channel</caption>
        <thead>
          <tr>
            <th scope="col">Channel</th>
            <th scope="col">Filtered messages</th>
            <th scope="col">
              <span class="sr-only">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {channels.map((channel) => {
            const reading = filters.channels[channel - 1] ?? waiting;
            const read = valueOf(reading);
            const key = String(channel);
            return (
              <tr>
                <th scope="row">{channel}</th>
                <td>
                  {read === undefined ? (
                    <ValueCell reading={reading} />
                  ) : (
                    <KindChecks
                      idPrefix={`channel${channel}`}
                      kinds={kinds.channel}
                      chosen={draftOf(key, read)}
                      disabled={busy !== undefined}
                      onChange={(value) => edit(key, value)}
                    />
                  )}
                </td>
                <td>
                  {read !== undefined && (
                    <BusyButton
                      small
                      tone="outline-primary"
                      busy={busy === key}
                      label={`Save channel ${channel} filters`}
                      onClick={() =>
                        void save(
                          key,
                          () => writeChannelFilters(props.lane, props.device, number, chosen.side, channel, draftOf(key, read)),
                          (readBack) =>
                            setFilters((old) => ({ ...old, channels: old.channels.map((r, i) => (i === channel - 1 ? readBack : r)) })),
                        )
                      }
                    >
                      Save
                    </BusyButton>
                  )}
                  <Status report={reportAt(placed, key)} />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

// How one generation reads, writes, resets and edits a channel's remap: the second generation
// maps each message kind to a channel of its own, the first remaps chosen kinds to one channel.
type RemapForm<T> = {
  read: (lane: CallLane, device: DeviceId, number: number, side: Side, channel: number) => Promise<Reading<T> | undefined>;
  write: (lane: CallLane, device: DeviceId, number: number, side: Side, channel: number, remap: T) => Promise<WriteResult<T> | undefined>;
  unremapped: (channel: number) => T;
  // What the editor starts from once the read is in.
  shown: (read: T | undefined, channel: number) => T;
  Editor: FunctionComponent<{ value: T; disabled: boolean; onChange: (value: T) => void }>;
};

const remapTargets = [{ value: "", label: "not remapped" }, ...channels.map((c) => ({ value: String(c), label: `channel ${c}` }))];

const kindChannelsRemap: RemapForm<ReadonlyMap<number, number>> = {
  read: readRemap,
  write: writeRemap,
  unremapped: identityRemap,
  shown: (read) => read ?? new Map<number, number>(),
  Editor: (props) => (
    <div class="form-row" id="remapTargets">
      {channelFilterKinds.map(([kind, label]) => (
        <div class="col-sm-3">
          <Select
            id={`remapKind${kind}`}
            label={label}
            value={props.value.has(kind) ? String(props.value.get(kind)) : ""}
            options={remapTargets}
            disabled={props.disabled}
            onChange={(value) => {
              const next = new Map(props.value);
              if (value === "") next.delete(kind);
              else next.set(kind, Number(value));
              props.onChange(next);
            }}
          />
        </div>
      ))}
    </div>
  ),
};

const oneChannelRemap: RemapForm<RemapSysEx1> = {
  read: readRemapSysEx1,
  write: writeRemapSysEx1,
  unremapped: unremappedSysEx1,
  // A late read answers channel 0: the source channel stands in until the user picks one.
  shown: (read, channel) => (read !== undefined && channels.includes(read.channel) ? read : { kinds: read?.kinds ?? [], channel }),
  Editor: (props) => (
    <div id="remapSysEx1">
      <fieldset class="mb-2">
        <legend class="h6">Remapped messages</legend>
        <KindChecks
          idPrefix="remapKind"
          kinds={filterKinds("first").channel}
          chosen={props.value.kinds}
          disabled={props.disabled}
          onChange={(kinds) => props.onChange({ ...props.value, kinds })}
        />
      </fieldset>
      <div class="col-sm-4 px-0">
        <Select
          id="remapDestination"
          label="Sent on channel"
          value={String(props.value.channel)}
          options={channels.map((c) => ({ value: String(c), label: `channel ${c}` }))}
          disabled={props.disabled}
          onChange={(value) => props.onChange({ ...props.value, channel: Number(value) })}
        />
      </div>
    </div>
  ),
};

function RemapPanel<T>(props: { device: DeviceId; lane: CallLane; ports: readonly PortInfo[]; form: RemapForm<T> }) {
  const { form } = props;
  const [chosen, setChosen] = useState({ port: "1", side: "in" as Side, channel: "1" });
  const [remap, setRemap] = useState<Reading<T>>(waiting);
  const [draft, setDraft] = useState<T | undefined>(undefined);
  const [busy, setBusy] = useState<string | undefined>(undefined);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const selection = useRef(0);

  useEffect(() => {
    const mine = ++selection.current;
    setRemap(waiting);
    setDraft(undefined);
    void form.read(props.lane, props.device, Number(chosen.port), chosen.side, Number(chosen.channel)).then((reading) => {
      if (reading !== undefined && selection.current === mine) setRemap(reading);
    });
  }, [chosen.port, chosen.side, chosen.channel]);

  const channel = Number(chosen.channel);
  const shown = draft ?? form.shown(valueOf(remap), channel);
  const save = async (key: string, value: T) => {
    const mine = selection.current;
    setBusy(key);
    setReport(undefined);
    const result = await form.write(props.lane, props.device, Number(chosen.port), chosen.side, channel, value);
    if (result === undefined) return;
    setBusy(undefined);
    if (selection.current !== mine) return;
    setRemap(result.readBack);
    setDraft(undefined);
    setReport(result.report);
  };

  return (
    <section aria-labelledby="remapsTitle" id="remaps">
      <h2 class="h5" id="remapsTitle">
        Channel remaps
      </h2>
      <div class="form-row">
        <div class="col-sm-4">
          <Select id="remapPort" label="Port" value={chosen.port} options={portOptions(props.ports)} onChange={(port) => setChosen({ ...chosen, port })} />
        </div>
        <div class="col-sm-4">
          <Select id="remapSide" label="Side" value={chosen.side} options={portSides} onChange={(side) => setChosen({ ...chosen, side: side as Side })} />
        </div>
        <div class="col-sm-4">
          <Select
            id="remapChannel"
            label="Source channel"
            value={chosen.channel}
            options={channels.map((c) => ({ value: String(c), label: String(c) }))}
            onChange={(value) => setChosen({ ...chosen, channel: value })}
          />
        </div>
      </div>
      {/* Without a remap read there is nothing to save: the editor and its button show together. */}
      {remap.state !== "value" ? (
        <p>
          Remap: <ValueCell reading={remap} />
        </p>
      ) : (
        <>
          <form.Editor value={shown} disabled={busy !== undefined} onChange={setDraft} />
          <BusyButton busy={busy === "save"} onClick={() => void save("save", shown)}>
            Save remap
          </BusyButton>{" "}
        </>
      )}
      <BusyButton tone="outline-primary" busy={busy === "identity"} onClick={() => void save("identity", form.unremapped(channel))}>
        Reset to channel {channel}
      </BusyButton>
      <Status report={report} />
    </section>
  );
}

function ClearAllPanel(props: { device: DeviceId; lane: CallLane; count: Reading<number>; onCleared: () => void }) {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const run = async () => {
    const confirmed = await confirmAction({
      title: "Clear all routes, filters and remaps",
      message: "Every port loses its routes and filters, and every channel is sent on as it came. This takes a few seconds per port.",
      confirmLabel: "Clear all",
      danger: true,
    });
    if (!confirmed) return;
    setBusy(true);
    setReport(undefined);
    const result = await runClearAll(props.lane, props.device, props.count);
    if (result === undefined) return;
    setReport(result);
    setBusy(false);
    props.onCleared();
  };
  return (
    <section aria-labelledby="clearAllTitle" id="clearAll">
      <h2 class="h5" id="clearAllTitle">
        Start over
      </h2>
      <BusyButton tone="outline-danger" busy={busy} onClick={() => void run()}>
        Clear all
      </BusyButton>
      <Status report={report} />
    </section>
  );
}

export function Ports(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<PortsState>(initialPorts);
  // Until the unit has told its generation, the view shows the second generation's layout.
  const [generation, setGeneration] = useState<Generation>("second");
  const lane = useLane((opened) => {
    setState(initialPorts);
    watchConnection(opened, device, props.onGone);
    void unitGeneration(opened, device).then((told) => {
      if (opened.isClosed) return;
      const known = told ?? "second";
      setGeneration(known);
      return readPorts(opened, device, setState, known);
    });
  }, portsPath(device));

  const reread = () => {
    if (lane === undefined) return;
    setState(initialPorts);
    void readPorts(lane, device, setState, generation);
  };

  const path = portsPath(device);
  return (
    <div>
      <DeviceHeader device={device} sections={deviceSections(device)} currentPath={path} />
      <PortTable state={state} generation={generation} />
      {lane !== undefined && state.ports.length > 0 ? (
        <div>
          <RenamePortForm device={device} lane={lane} ports={state.ports} update={setState} generation={generation} />
          <hr />
          <RouteMatrix device={device} lane={lane} ports={state.ports} update={setState} />
          <hr />
          <FiltersPanel device={device} lane={lane} ports={state.ports} generation={generation} />
          <hr />
          {generation === "first" ? (
            <RemapPanel key="first" device={device} lane={lane} ports={state.ports} form={oneChannelRemap} />
          ) : (
            <RemapPanel key="second" device={device} lane={lane} ports={state.ports} form={kindChannelsRemap} />
          )}
        </div>
      ) : null}
      {lane !== undefined ? (
        <div>
          <hr />
          <ClearAllPanel device={device} lane={lane} count={state.count} onCleared={reread} />
        </div>
      ) : null}
    </div>
  );
}
