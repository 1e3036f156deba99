// A unit's MIDI processors: each port side's CC processors, each port's input and output AMP
// algorithm, the AMP operations in use with the connection, headers and stages of one of them,
// and the lookup tables. Each write is followed by a read, and the view shows what it read; its
// outcome shows beside the control that made it.

import { useEffect, useRef, useState } from "preact/hooks";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import {
  connectionKeys,
  matchHeaderKeys,
  matchStageKeys,
  modifyHeaderKeys,
  modifyStageKeys,
  type CCProcessor,
  type Connection,
  type Side,
} from "../operations/port";
import { reportAt, type PlacedReport, type Report } from "../outcomes";
import { valueOf, waiting, type Reading } from "../reading";
import { processorsPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { BusyButton, Field, Select } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import { watchConnection } from "./overviewModel";
import {
  allChannels,
  channelsOfMask,
  fieldMax,
  freeCCProcessor,
  freeOperation,
  halves,
  initialCounts,
  initialOperation,
  maskOfChannels,
  modeNames,
  numberProblem,
  operationParts,
  operationsInUse,
  parseEntries,
  readAlgorithms,
  readCCProcessors,
  readConnections,
  readCounts,
  reportsNoProcessors,
  readOperation,
  readTable,
  usableCount,
  writeAlgorithm,
  writeCCProcessor,
  writeOperationPart,
  writeTableHalf,
  type OperationPart,
  type OperationRecord,
  type OperationState,
  type PortAlgorithms,
  type ProcessorCounts,
} from "./processorsModel";
import { portSides } from "./portsModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";
import { unitGeneration } from "../bridge/generation";
import { absentFamily, familyAbsentText } from "./families";

const channelNumbers = Array.from({ length: 16 }, (_, i) => i + 1);

function numberOptions(first: number, last: number, label: (n: number) => string = String) {
  return Array.from({ length: Math.max(0, last - first + 1) }, (_, i) => ({ value: String(first + i), label: label(first + i) }));
}

function modeName(mode: number): string {
  return modeNames.find(([m]) => m === mode)?.[1] ?? `mode ${mode}`;
}

function channelText(mask: number): string {
  if ((mask & allChannels) === allChannels) return "all channels";
  const list = channelsOfMask(mask);
  return list.length === 0 ? "no channel" : `channels ${list.join(", ")}`;
}

function describeProcessor(config: CCProcessor): string {
  return `${modeName(config.mode)}, ${channelText(config.channelMask)}, controllers ${config.ccid1} and ${config.ccid2}`;
}

function Counts(props: { counts: ProcessorCounts }) {
  const { counts } = props;
  return (
    <p id="processorCounts">
      CC processors per port side: <ValueCell reading={counts.ccProcessors} /> · AMP algorithms:{" "}
      <ValueCell reading={counts.algorithms} /> · AMP operations: <ValueCell reading={counts.operations} /> · Lookup
      tables: <ValueCell reading={counts.tables} />
    </p>
  );
}

// What the user typed for one CC processor, as text until it is saved.
interface ProcessorDraft {
  readonly mode: string;
  readonly channels: readonly number[];
  readonly ccid1: string;
  readonly ccid2: string;
}

function draftOf(config: CCProcessor): ProcessorDraft {
  return {
    mode: String(config.mode),
    channels: channelsOfMask(config.channelMask),
    ccid1: String(config.ccid1),
    ccid2: String(config.ccid2),
  };
}

function CCProcessorRow(props: {
  index: number;
  reading: Reading<CCProcessor>;
  busy: boolean;
  report: Report | undefined;
  onSave: (config: CCProcessor) => void;
  onFree: () => void;
}) {
  const { index, reading } = props;
  const [draft, setDraft] = useState<ProcessorDraft | undefined>(undefined);
  const [problems, setProblems] = useState<{ ccid1?: string; ccid2?: string }>({});
  useEffect(() => setDraft(undefined), [reading]);
  const shown = draft ?? (reading.state === "value" ? draftOf(reading.value) : undefined);
  const id = `cc-${index}`;
  const edit = (change: Partial<ProcessorDraft>) => shown && setDraft({ ...shown, ...change });
  const save = () => {
    if (!shown) return;
    const found = { ccid1: numberProblem(shown.ccid1, 127), ccid2: numberProblem(shown.ccid2, 127) };
    setProblems(found);
    if (found.ccid1 || found.ccid2) return;
    props.onSave({
      mode: Number(shown.mode),
      channelMask: maskOfChannels(shown.channels),
      ccid1: Number(shown.ccid1),
      ccid2: Number(shown.ccid2),
    });
  };
  return (
    <tr>
      <th scope="row">{index}</th>
      <td id={`${id}-read`}>
        <ValueCell reading={reading} show={describeProcessor} />
      </td>
      {shown === undefined ? (
        <td colSpan={2} />
      ) : (
        <td>
          <Select id={`${id}-mode`} label="Mode" value={shown.mode} options={modeNames.map(([m, l]) => ({ value: String(m), label: l }))} onChange={(mode) => edit({ mode })} />
          <fieldset>
            <legend class="small">Channels</legend>
            <label class="mr-3" for={`${id}-all`}>
              <input
                type="checkbox"
                id={`${id}-all`}
                checked={shown.channels.length === 16}
                onChange={(event) => edit({ channels: (event.currentTarget as HTMLInputElement).checked ? channelNumbers : [] })}
              />{" "}
              All
            </label>
            {channelNumbers.map((channel) => (
              <label class="mr-2" for={`${id}-ch-${channel}`}>
                <input
                  type="checkbox"
                  id={`${id}-ch-${channel}`}
                  checked={shown.channels.includes(channel)}
                  onChange={(event) => {
                    const rest = shown.channels.filter((c) => c !== channel);
                    edit({ channels: (event.currentTarget as HTMLInputElement).checked ? [...rest, channel].sort((a, b) => a - b) : rest });
                  }}
                />{" "}
                {channel}
              </label>
            ))}
          </fieldset>
          <div class="form-row">
            <div class="col">
              <Field id={`${id}-ccid1`} label="First controller" chars={3} value={shown.ccid1} problem={problems.ccid1} onInput={(ccid1) => edit({ ccid1 })} />
            </div>
            <div class="col">
              <Field id={`${id}-ccid2`} label="Second controller" chars={3} value={shown.ccid2} problem={problems.ccid2} onInput={(ccid2) => edit({ ccid2 })} />
            </div>
          </div>
        </td>
      )}
      <td>
        <BusyButton small tone="outline-primary" busy={props.busy} label={`Save CC processor ${index}`} onClick={save}>
          Save
        </BusyButton>{" "}
        <BusyButton small tone="outline-danger" busy={props.busy} label={`Free CC processor ${index}`} onClick={props.onFree}>
          Free
        </BusyButton>
        <Status report={props.report} />
      </td>
    </tr>
  );
}

function CCProcessorsPanel(props: { device: DeviceId; lane: CallLane; ports: number; count: number }) {
  const [chosen, setChosen] = useState({ port: "1", side: "in" as Side });
  const [readings, setReadings] = useState<ReadonlyMap<number, Reading<CCProcessor>>>(new Map());
  const [busy, setBusy] = useState<number | undefined>(undefined);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const selection = useRef(0);
  useEffect(() => {
    const mine = ++selection.current;
    setReadings(new Map());
    void readCCProcessors(props.lane, props.device, Number(chosen.port), chosen.side, props.count, (index, reading) => {
      if (selection.current === mine) setReadings((old) => new Map(old).set(index, reading));
    });
  }, [chosen.port, chosen.side, props.count]);
  const run = async (index: number, write: () => ReturnType<typeof freeCCProcessor>) => {
    const mine = selection.current;
    setBusy(index);
    setPlaced(undefined);
    const result = await write();
    if (result === undefined) return;
    setBusy(undefined);
    if (selection.current !== mine) return;
    setReadings((old) => new Map(old).set(index, result.readBack));
    setPlaced({ at: String(index), report: result.report });
  };
  const number = Number(chosen.port);
  return (
    <section aria-labelledby="ccTitle" id="ccProcessors">
      <h2 class="h5" id="ccTitle">
        CC processors
      </h2>
      <div class="form-row">
        <div class="col-sm-4">
          <Select id="ccPort" label="Port" value={chosen.port} options={numberOptions(1, props.ports, (n) => `Port ${n}`)} onChange={(port) => setChosen({ ...chosen, port })} />
        </div>
        <div class="col-sm-4">
          <Select id="ccSide" label="Side" value={chosen.side} options={portSides} onChange={(side) => setChosen({ ...chosen, side: side as Side })} />
        </div>
      </div>
      <table class="table table-sm" id="ccTable">
        <caption class="sr-only">CC processors of the chosen port side</caption>
        <thead>
          <tr>
            <th scope="col">Processor</th>
            <th scope="col">Read from the unit</th>
            <th scope="col">Settings</th>
            <th scope="col">
              <span class="sr-only">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {numberOptions(1, props.count).map(({ value }) => {
            const index = Number(value);
            return (
              <CCProcessorRow
                index={index}
                reading={readings.get(index) ?? waiting}
                busy={busy !== undefined}
                report={reportAt(placed, String(index))}
                onSave={(config) => void run(index, () => writeCCProcessor(props.lane, props.device, number, chosen.side, index, config))}
                onFree={() => void run(index, () => freeCCProcessor(props.lane, props.device, number, chosen.side, index))}
              />
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

function AlgorithmsPanel(props: { device: DeviceId; lane: CallLane; ports: number; algorithms: number }) {
  const [readings, setReadings] = useState<ReadonlyMap<number, PortAlgorithms>>(new Map());
  const [busy, setBusy] = useState(false);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const set = (number: number, side: Side, reading: Reading<number>) =>
    setReadings((old) => {
      const before = old.get(number) ?? { input: waiting, output: waiting };
      return new Map(old).set(number, side === "in" ? { ...before, input: reading } : { ...before, output: reading });
    });
  useEffect(() => {
    void readAlgorithms(props.lane, props.device, props.ports, set);
  }, [props.ports]);
  const choose = async (number: number, side: Side, algorithm: number) => {
    setBusy(true);
    setPlaced(undefined);
    const result = await writeAlgorithm(props.lane, props.device, number, side, algorithm);
    if (result === undefined) return;
    setBusy(false);
    set(number, side, result.readBack);
    setPlaced({ at: `${number}-${side}`, report: result.report });
  };
  const options = numberOptions(0, props.algorithms, (n) => (n === 0 ? "0 (none)" : String(n)));
  const cell = (number: number, side: Side, reading: Reading<number>) => (
    <>
      {selectOrValue(number, side, reading)}
      <Status report={reportAt(placed, `${number}-${side}`)} />
    </>
  );
  const selectOrValue = (number: number, side: Side, reading: Reading<number>) =>
    reading.state !== "value" ? (
      <ValueCell reading={reading} />
    ) : (
      <Select
        id={`algorithm-${number}-${side}`}
        label={`Port ${number} ${side === "in" ? "input" : "output"}`}
        value={String(reading.value)}
        options={options.some((o) => o.value === String(reading.value)) ? options : [...options, { value: String(reading.value), label: String(reading.value) }]}
        disabled={busy}
        onChange={(value) => void choose(number, side, Number(value))}
      />
    );
  return (
    <section aria-labelledby="algorithmsTitle" id="algorithms">
      <h2 class="h5" id="algorithmsTitle">
        AMP algorithms
      </h2>
      <p class="small text-muted" id="ampExplained">
        AMP is the unit's programmable MIDI processor: numbered operations that match incoming MIDI events and modify them, lookup tables, and an algorithm number for each port's input and output.
      </p>
      <table class="table table-sm" id="algorithmTable">
        <caption class="sr-only">The AMP algorithm of each port's input and output</caption>
        <thead>
          <tr>
            <th scope="col">Port</th>
            <th scope="col">Input</th>
            <th scope="col">Output</th>
          </tr>
        </thead>
        <tbody>
          {numberOptions(1, props.ports).map(({ value }) => {
            const number = Number(value);
            const shown = readings.get(number) ?? { input: waiting, output: waiting };
            return (
              <tr>
                <th scope="row">{number}</th>
                <td>{cell(number, "in", shown.input)}</td>
                <td>{cell(number, "out", shown.output)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

// Number fields for every key of a record, saved together.
function RecordForm(props: {
  id: string;
  title: string;
  keys: readonly string[];
  reading: Reading<OperationRecord>;
  busy: boolean;
  report: Report | undefined;
  onSave: (record: OperationRecord) => void;
}) {
  const [draft, setDraft] = useState<ReadonlyMap<string, string>>(new Map());
  const [problems, setProblems] = useState<ReadonlyMap<string, string>>(new Map());
  useEffect(() => {
    setDraft(new Map());
    setProblems(new Map());
  }, [props.reading]);
  const read = valueOf(props.reading) as Record<string, number> | undefined;
  const textOf = (key: string) => draft.get(key) ?? String(read?.[key] ?? "");
  const save = () => {
    const found = new Map<string, string>();
    for (const key of props.keys) {
      const problem = numberProblem(textOf(key), fieldMax(key));
      if (problem !== undefined) found.set(key, problem);
    }
    setProblems(found);
    if (found.size > 0) return;
    props.onSave(Object.fromEntries(props.keys.map((key) => [key, Number(textOf(key))])) as OperationRecord);
  };
  return (
    <fieldset id={props.id} class="mb-3">
      <legend class="h6">{props.title}</legend>
      {read === undefined ? (
        <ValueCell reading={props.reading} />
      ) : (
        <div class="form-row">
          {props.keys.map((key) => (
            <div class="col-sm-3">
              <Field
                id={`${props.id}-${key}`}
                label={key}
                chars={8}
                value={textOf(key)}
                problem={problems.get(key)}
                onInput={(value) => setDraft(new Map(draft).set(key, value))}
              />
            </div>
          ))}
        </div>
      )}
      <BusyButton small tone="outline-primary" busy={props.busy} label={`Save ${props.title.toLowerCase()}`} onClick={save}>
        Save
      </BusyButton>
      <Status report={props.report} />
    </fieldset>
  );
}

const partKeys: Readonly<Record<OperationPart, readonly string[]>> = {
  connection: connectionKeys,
  matchHeader: matchHeaderKeys,
  match2: matchStageKeys,
  match3: matchStageKeys,
  modifyHeader: modifyHeaderKeys,
  modify2: modifyStageKeys,
  modify3: modifyStageKeys,
};

function OperationsPanel(props: { device: DeviceId; lane: CallLane; count: number }) {
  const [connections, setConnections] = useState<ReadonlyMap<number, Reading<Connection>>>(new Map());
  const [chosen, setChosen] = useState("1");
  const [parts, setParts] = useState<OperationState>(initialOperation);
  const [busy, setBusy] = useState(false);
  // The outcome shows below the part saved, or below "Free operation".
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const selection = useRef(0);
  useEffect(() => {
    void readConnections(props.lane, props.device, props.count, (op, reading) =>
      setConnections((old) => new Map(old).set(op, reading)),
    );
  }, [props.count]);
  useEffect(() => {
    const mine = ++selection.current;
    setParts(initialOperation);
    void readOperation(props.lane, props.device, Number(chosen), (part, reading) => {
      if (selection.current === mine) setParts((old) => ({ ...old, [part]: reading }));
    });
  }, [chosen]);
  const op = Number(chosen);
  const run = async (part: OperationPart, at: string, write: () => ReturnType<typeof freeOperation>) => {
    const mine = selection.current;
    setBusy(true);
    setPlaced(undefined);
    const result = await write();
    if (result === undefined) return;
    setBusy(false);
    if (selection.current !== mine) return;
    setParts((old) => ({ ...old, [part]: result.readBack }));
    if (part === "connection") setConnections((old) => new Map(old).set(op, result.readBack as Reading<Connection>));
    setPlaced({ at, report: result.report });
  };
  const inUse = operationsInUse(connections);
  const listed = connections.size === props.count;
  return (
    <section aria-labelledby="operationsTitle" id="operations">
      <h2 class="h5" id="operationsTitle">
        AMP operations
      </h2>
      <p id="operationsInUse">
        In use:{" "}
        {!listed ? (
          <ValueCell reading={waiting} />
        ) : inUse.length === 0 ? (
          "none"
        ) : (
          inUse
            .map((n) => `${n} (algorithm ${(connections.get(n) as { value: Connection }).value.algorithmId})`)
            .join(", ")
        )}
      </p>
      <div class="form-row">
        <div class="col-sm-4">
          <Select id="operation" label="Operation" value={chosen} options={numberOptions(1, props.count)} onChange={setChosen} />
        </div>
      </div>
      {operationParts.map(([part, title]) => (
        <RecordForm
          id={`op-${part}`}
          title={title}
          keys={partKeys[part]}
          reading={parts[part]}
          busy={busy}
          report={reportAt(placed, part)}
          onSave={(record) => void run(part, part, () => writeOperationPart(props.lane, props.device, op, part, record))}
        />
      ))}
      <BusyButton tone="outline-danger" busy={busy} onClick={() => void run("connection", "free", () => freeOperation(props.lane, props.device, op))}>
        Free operation {op}
      </BusyButton>
      <Status report={reportAt(placed, "free")} />
    </section>
  );
}

function TablesPanel(props: { device: DeviceId; lane: CallLane; count: number }) {
  const [chosen, setChosen] = useState("1");
  const [readings, setReadings] = useState<readonly Reading<number[]>[]>([waiting, waiting]);
  const [drafts, setDrafts] = useState<ReadonlyMap<number, string>>(new Map());
  const [problems, setProblems] = useState<ReadonlyMap<number, string>>(new Map());
  const [busy, setBusy] = useState(false);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const selection = useRef(0);
  const setHalf = (half: number, reading: Reading<number[]>) =>
    setReadings((old) => old.map((r, i) => (i === half ? reading : r)));
  useEffect(() => {
    const mine = ++selection.current;
    setReadings([waiting, waiting]);
    setDrafts(new Map());
    void readTable(props.lane, props.device, Number(chosen), (half, reading) => {
      if (selection.current === mine) setHalf(half, reading);
    });
  }, [chosen]);
  const textOf = (half: number) => drafts.get(half) ?? (valueOf(readings[half] ?? waiting) ?? []).join(", ");
  const save = async (half: number) => {
    const parsed = parseEntries(textOf(half));
    if ("problem" in parsed) {
      setProblems(new Map(problems).set(half, parsed.problem));
      return;
    }
    setProblems(new Map());
    const mine = selection.current;
    setBusy(true);
    setPlaced(undefined);
    const result = await writeTableHalf(props.lane, props.device, Number(chosen), half, parsed.entries);
    if (result === undefined) return;
    setBusy(false);
    if (selection.current !== mine) return;
    setHalf(half, result.readBack);
    const rest = new Map(drafts);
    rest.delete(half);
    setDrafts(rest);
    setPlaced({ at: String(half), report: result.report });
  };
  return (
    <section aria-labelledby="tablesTitle" id="tables">
      <h2 class="h5" id="tablesTitle">
        Lookup tables
      </h2>
      <div class="form-row">
        <div class="col-sm-4">
          <Select id="table" label="Table" value={chosen} options={numberOptions(1, props.count)} onChange={setChosen} />
        </div>
      </div>
      {halves.map((half) => {
        const reading = readings[half] ?? waiting;
        return (
          <div class="mb-3">
            {reading.state !== "value" ? (
              <p>
                Half {half + 1}: <ValueCell reading={reading} />
              </p>
            ) : (
              <Field
                id={`table-half-${half}`}
                label={`Half ${half + 1}`}
                value={textOf(half)}
                problem={problems.get(half)}
                hint="Up to 121 numbers from 0 to 127, separated by commas."
                onInput={(value) => setDrafts(new Map(drafts).set(half, value))}
              />
            )}
            <BusyButton small tone="outline-primary" busy={busy} label={`Save half ${half + 1}`} onClick={() => void save(half)}>
              Save
            </BusyButton>
            <Status report={reportAt(placed, String(half))} />
          </div>
        );
      })}
    </section>
  );
}

export function Processors(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [counts, setCounts] = useState<ProcessorCounts>(initialCounts);
  const [absent, setAbsent] = useState<string | undefined>(undefined);
  const lane = useLane((opened) => {
    setCounts(initialCounts);
    setAbsent(undefined);
    watchConnection(opened, device, props.onGone);
    void unitGeneration(opened, device).then((generation) => {
      const missing = absentFamily(generation, "processors");
      setAbsent(missing);
      if (missing === undefined && !opened.isClosed) void readCounts(opened, device, setCounts);
    });
  }, processorsPath(device));

  const path = processorsPath(device);
  const ports = usableCount(counts.ports);
  const ccCount = usableCount(counts.ccProcessors);
  const algorithms = usableCount(counts.algorithms);
  const operations = usableCount(counts.operations);
  const tables = usableCount(counts.tables);
  const shownAbsent = absent ?? (reportsNoProcessors(counts) ? familyAbsentText("processors") : undefined);
  return (
    <div>
      <DeviceHeader device={device} title="MIDI processors" sections={deviceSections(device)} currentPath={path} />
      {shownAbsent !== undefined ? <p id="familyAbsent">{shownAbsent}</p> : <Counts counts={counts} />}
      {lane === undefined || shownAbsent !== undefined ? null : (
        <div>
          {ports !== undefined && ports > 0 && ccCount !== undefined ? (
            <CCProcessorsPanel device={device} lane={lane} ports={ports} count={ccCount} />
          ) : null}
          {ports !== undefined && ports > 0 && algorithms !== undefined ? (
            <div>
              <hr />
              <AlgorithmsPanel device={device} lane={lane} ports={ports} algorithms={algorithms} />
            </div>
          ) : null}
          {operations !== undefined && operations > 0 ? (
            <div>
              <hr />
              <OperationsPanel device={device} lane={lane} count={operations} />
            </div>
          ) : null}
          {tables !== undefined && tables > 0 ? (
            <div>
              <hr />
              <TablesPanel device={device} lane={lane} count={tables} />
            </div>
          ) : null}
        </div>
      )}
    </div>
  );
}
