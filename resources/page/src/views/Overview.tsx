// A unit's overview: who it is, its versions, its name, its preset tools and a reboot, then its
// presets, one chosen from a list that fills in as the names come. A unit in its boot loader is
// offered its firmware section and a reboot only; while its firmware update has it leaving or
// away, neither a reboot nor a factory reset. How its last update ended without it back (a
// reboot here ended the upload, say) shows until the user moves on.

import { useEffect, useState } from "preact/hooks";
import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { info, presets } from "../operations/info";
import { actionReport, reportAt, settingReport, type PlacedReport, type Report } from "../outcomes";
import { readingOf, valueOf, waiting, type Reading } from "../reading";
import { firmwarePath, overviewPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { confirmAction } from "../ui/dialog";
import { BusyButton, Field, Select, fieldWidth } from "../ui/Field";
import { Alert, Status } from "../ui/Notice";
import { DeviceTitle } from "../ui/DeviceTitle";
import { ValueCell } from "../ui/ValueCell";
import { deviceNameProblem } from "./deviceNames";
import { deviceSections } from "./sections";
import {
  connectionLabel,
  initialOverview,
  presetChoiceChars,
  presetChoiceLabel,
  readOverview,
  rebootUnit,
  watchConnection,
  type OverviewState,
} from "./overviewModel";
import { useLane } from "./useLane";
import { updateHoldsUnit, updateRunningText } from "./firmwareModel";
import { useUpdateEnding, useUpdateProgress } from "./useUpdateProgress";
import { unitGeneration, type Generation } from "../bridge/generation";
import { absentFamily, hasForm } from "./families";
import { rememberUnitName } from "./unitNames";
import {
  allPresets,
  factoryReset,
  readPresetNameMax,
  renameCurrentPreset,
  startBackup,
  startRestore,
  watchCurrentPresetName,
  type TransferStart,
} from "./presetsModel";

function Identity(props: { device: DeviceId; state: OverviewState }) {
  const { device, state } = props;
  const rows: Array<[string, preact.ComponentChildren]> = [
    ["Product", <ValueCell reading={state.productName} />],
    ["Model code", device.productId],
    ["Serial number", device.serialNo],
    ["Firmware version", <ValueCell reading={state.firmware} />],
    ["Hardware version", <ValueCell reading={state.hardware} />],
    ["Connection", <ValueCell reading={state.connection} show={connectionLabel} />],
  ];
  return (
    <dl class="row" id="identity">
      {rows.map(([label, value]) => [
        <dt class="col-sm-3">{label}</dt>,
        <dd class="col-sm-9">{value}</dd>,
      ])}
    </dl>
  );
}

function RenameForm(props: { device: DeviceId; lane: CallLane; current: Reading<string>; onRead: (name: Reading<string>) => void }) {
  const [name, setName] = useState<string | undefined>(undefined);
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const shown = name ?? valueOf(props.current) ?? "";

  const submit = async (event: Event) => {
    event.preventDefault();
    const found = deviceNameProblem(shown);
    setProblem(found);
    if (found !== undefined) return;
    setBusy(true);
    setReport(undefined);
    const outcome = await props.lane.run(() => info.SetDevName(props.device, shown.trim()));
    if (outcome === undefined) return;
    setReport(settingReport(outcome, "Name saved."));
    const readBack = await props.lane.run(() => info.GetDevName(props.device));
    if (readBack === undefined) return;
    props.onRead(readingOf(readBack));
    setName(undefined);
    setBusy(false);
  };

  return (
    <form id="renameForm" onSubmit={submit} noValidate>
      <h2 class="h5">Name</h2>
      <Field
        id="deviceName"
        label="Device name"
        value={shown}
        problem={problem}
        hint="Letters, digits, spaces and punctuation (ASCII)."
        onInput={(value) => {
          setName(value);
          setProblem(undefined);
        }}
      />
      <BusyButton type="submit" busy={busy}>
        Rename
      </BusyButton>
      <Status report={report} />
    </form>
  );
}

// The presets of the unit: every one by number and name in one list to choose from, and the
// chosen one's "Load" and "Save current settings as preset n". A unit may have over a hundred
// presets, so the list is one control high however many there are.
function PresetsPanel(props: { device: DeviceId; lane: CallLane; count: Reading<number>; names: readonly Reading<string>[] }) {
  const [chosen, setChosen] = useState(0);
  const [busy, setBusy] = useState<"load" | "save" | undefined>(undefined);
  const [report, setReport] = useState<Report | undefined>(undefined);

  const run = async (key: "load" | "save", send: () => Promise<Outcome<void>>, sent: string) => {
    setBusy(key);
    setReport(undefined);
    const outcome = await props.lane.run(send);
    if (outcome === undefined) return;
    setReport(actionReport(outcome, sent));
    setBusy(undefined);
  };
  const load = (preset: number) => run("load", () => info.RestorePreset(props.device, preset), `Preset ${preset} load sent.`);
  const save = async (preset: number) => {
    const confirmed = await confirmAction({
      title: `Save preset ${preset}`,
      message: `The unit's current settings replace what preset ${preset} holds.`,
      confirmLabel: "Save",
    });
    if (confirmed) await run("save", () => info.SavePreset(props.device, preset), `Preset ${preset} save sent.`);
  };
  const names = props.names;
  const preset = Math.min(chosen, Math.max(names.length - 1, 0));

  return (
    <section aria-labelledby="presetsTitle" id="presets">
      <h2 class="h5" id="presetsTitle">
        Presets
      </h2>
      {props.count.state !== "value" ? (
        <p>
          Number of presets: <ValueCell reading={props.count} />
        </p>
      ) : names.length === 0 ? (
        <p>The unit has no presets.</p>
      ) : (
        <div>
          <div class="form-group">
            <label for="presetChoice">Preset ({names.length} on this unit)</label>
            <select
              id="presetChoice"
              class="form-control"
              style={fieldWidth(presetChoiceChars)}
              value={String(preset)}
              aria-busy={names.some((name) => name.state === "waiting") ? "true" : undefined}
              onChange={(event) => setChosen(Number((event.currentTarget as HTMLSelectElement).value))}
            >
              {names.map((name, number) => (
                <option value={String(number)}>{presetChoiceLabel(number, name)}</option>
              ))}
            </select>
          </div>
          <BusyButton tone="outline-primary" busy={busy === "load"} label={`Load preset ${preset}`} onClick={() => void load(preset)}>
            Load
          </BusyButton>{" "}
          <BusyButton tone="outline-primary" busy={busy === "save"} onClick={() => void save(preset)}>
            Save current settings as preset {preset}
          </BusyButton>
        </div>
      )}
      <Status report={report} />
    </section>
  );
}

// The current preset (polled; renameable where the unit takes a name), the global settings, a
// factory reset, and the bulk backup and restore of presets through the program's file dialog.
// Each outcome shows below the part that made it.
function PresetToolsPanel(props: {
  device: DeviceId;
  lane: CallLane;
  count: Reading<number>;
  generation: Generation | undefined;
  resetOffered: boolean;
}) {
  const { device, lane } = props;
  const [current, setCurrent] = useState<Reading<string>>(waiting);
  const [name, setName] = useState<string | undefined>(undefined);
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const [backupPreset, setBackupPreset] = useState(String(allPresets));
  const [busy, setBusy] = useState<string | undefined>(undefined);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const [nameMax, setNameMax] = useState<number | undefined>(undefined);
  useEffect(() => {
    void readPresetNameMax(lane, device).then(setNameMax);
    watchCurrentPresetName(lane, device, setCurrent);
  }, [lane]);

  // Where each action's outcome shows.
  const places: Readonly<Record<string, string>> = {
    rename: "rename",
    saveGlobal: "global",
    restoreGlobal: "global",
    reset: "global",
    backup: "transfer",
    restore: "transfer",
  };
  const run = async (key: string, task: () => Promise<Report | undefined>) => {
    setBusy(key);
    setPlaced(undefined);
    const outcome = await task();
    if (outcome === undefined) return;
    setPlaced({ at: places[key] ?? key, report: outcome });
    setBusy(undefined);
  };
  const shown = name ?? valueOf(current) ?? "";
  const rename = async (event: Event) => {
    event.preventDefault();
    const found = deviceNameProblem(shown);
    setProblem(found);
    if (found !== undefined) return;
    await run("rename", async () => {
      const done = await renameCurrentPreset(lane, device, shown);
      if (done === undefined) return undefined;
      setCurrent(done.name);
      setName(undefined);
      return done.report;
    });
  };
  const action = (key: string, send: () => Promise<Outcome<void>>, sent: string) =>
    run(key, async () => {
      const outcome = await lane.run(send);
      return outcome === undefined ? undefined : actionReport(outcome, sent);
    });
  const resetToFactory = async () => {
    const confirmed = await confirmAction({
      title: "Factory reset",
      message: "The unit erases all its settings and presets and restarts with its factory settings.",
      confirmLabel: "Reset",
      danger: true,
    });
    if (confirmed) await run("reset", () => factoryReset(lane, device));
  };
  const transfer = (key: string, start: () => Promise<TransferStart | undefined>) =>
    run(key, async () => {
      const started = await start();
      if (started === undefined) return undefined;
      return started.kind === "answered" ? started.report : { tone: "warning", text: "No file was chosen." };
    });
  const restore = async () => {
    const confirmed = await confirmAction({
      title: "Restore presets",
      message: "The presets in the file you choose replace the unit's presets.",
      confirmLabel: "Choose file",
      danger: true,
    });
    if (confirmed) await transfer("restore", () => startRestore(lane, device));
  };
  const count = valueOf(props.count) ?? 0;
  const choices = [
    { value: String(allPresets), label: "All presets" },
    ...Array.from({ length: Math.max(count - 1, 0) }, (_, i) => ({ value: String(i + 1), label: `Preset ${i + 1}` })),
  ];

  return (
    <section aria-labelledby="presetToolsTitle" id="presetTools">
      <h2 class="h5" id="presetToolsTitle">
        Current preset and backups
      </h2>
      <p>
        Current preset: <ValueCell reading={current} show={(text) => (text === "" ? <span class="text-muted">(unnamed)</span> : text)} />
      </p>
      {hasForm(props.generation, "SetPresetName") ? (
        <form id="presetNameForm" onSubmit={rename} noValidate>
          <Field
            id="presetName"
            label="Current preset name"
            maxLength={nameMax}
            value={shown}
            problem={problem}
            hint={`Letters, digits, spaces and punctuation (ASCII)${nameMax !== undefined ? `, at most ${nameMax} characters` : ""}. The name is not saved into the preset until you save it.`}
            onInput={(value) => {
              setName(value);
              setProblem(undefined);
            }}
          />
          <BusyButton type="submit" busy={busy === "rename"}>
            Rename preset
          </BusyButton>
          <Status report={reportAt(placed, "rename")} />
        </form>
      ) : (
        <p class="text-muted" id="presetNameNotOffered">
          This unit does not take a name for its presets.
        </p>
      )}
      <h3 class="h6 mt-3">Global settings</h3>
      <BusyButton tone="outline-primary" busy={busy === "saveGlobal"} onClick={() => void action("saveGlobal", () => presets.SaveGlobal(device), "Global settings save sent.")}>
        Save global settings
      </BusyButton>{" "}
      <BusyButton tone="outline-primary" busy={busy === "restoreGlobal"} onClick={() => void action("restoreGlobal", () => presets.RestoreGlobal(device), "Global settings restore sent.")}>
        Restore global settings
      </BusyButton>
      {props.resetOffered ? " " : null}
      {props.resetOffered ? (
        <BusyButton tone="outline-danger" busy={busy === "reset"} onClick={() => void resetToFactory()}>
          Factory reset
        </BusyButton>
      ) : null}
      <Status report={reportAt(placed, "global")} />
      <h3 class="h6 mt-3">Backup and restore</h3>
      {absentFamily(props.generation, "presetTransfer") !== undefined ? (
        <p id="presetTransferAbsent">{absentFamily(props.generation, "presetTransfer")}</p>
      ) : (
        <div>
          <Select id="backupPreset" label="Presets to back up" value={backupPreset} options={choices} disabled={busy !== undefined} onChange={setBackupPreset} />
          <BusyButton tone="outline-primary" busy={busy === "backup"} onClick={() => void transfer("backup", () => startBackup(lane, device, Number(backupPreset)))}>
            Back up to a file
          </BusyButton>{" "}
          <BusyButton tone="outline-danger" busy={busy === "restore"} onClick={() => void restore()}>
            Restore from a file
          </BusyButton>
        </div>
      )}
      <Status report={reportAt(placed, "transfer")} />
    </section>
  );
}

// What a reboot does to an upload the unit's boot loader is taking (known while the page follows
// one; else maybe one begun before) is said before it is sent.
function rebootMessage(mode: "application" | "uploadFollowed" | "bootloader"): string {
  const restart = "the unit restarts and is gone from the list for a few seconds.";
  if (mode === "uploadFollowed") return `A reboot ends the firmware upload the boot loader is taking: ${restart}`;
  if (mode === "bootloader") return `A reboot ends the firmware upload the boot loader may be taking: ${restart}`;
  return "The unit restarts and is gone from the list for a few seconds.";
}

function RebootPanel(props: { device: DeviceId; lane: CallLane; mode: "application" | "uploadFollowed" | "bootloader" }) {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const reboot = async () => {
    const confirmed = await confirmAction({
      title: "Reboot the unit",
      message: rebootMessage(props.mode),
      confirmLabel: "Reboot",
      danger: true,
    });
    if (!confirmed) return;
    setBusy(true);
    const outcome = await rebootUnit(props.lane, props.device);
    if (outcome === undefined) return;
    setReport(outcome);
    setBusy(false);
  };
  return (
    <section aria-labelledby="rebootTitle">
      <h2 class="h5" id="rebootTitle">
        Restart
      </h2>
      <BusyButton tone="outline-danger" busy={busy} onClick={() => void reboot()}>
        Reboot
      </BusyButton>
      <Status report={report} />
    </section>
  );
}

export function Overview(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<OverviewState>(initialOverview);
  const [generation, setGeneration] = useState<Generation | undefined>(undefined);
  const [progress] = useUpdateProgress(device);
  // How an update of the unit ended without the unit back (a reboot that ended it, say).
  const ending = useUpdateEnding(device);
  const lane = useLane((opened) => {
    setState(initialOverview);
    setGeneration(undefined);
    watchConnection(opened, device, props.onGone);
    void unitGeneration(opened, device).then(setGeneration);
    void readOverview(opened, device, setState);
  }, overviewPath(device));

  useEffect(() => rememberUnitName(device, state.devName, state.productName), [state.devName, state.productName]);

  const path = overviewPath(device);
  const inBootloader = valueOf(state.bootloader) === true;
  const held = updateHoldsUnit(progress);
  return (
    <div>
      <DeviceHeader
        device={device}
        name={<DeviceTitle device={device} devName={state.devName} productName={state.productName} />}
        sections={deviceSections(device, inBootloader)}
        currentPath={path}
      />
      {inBootloader ? (
        <Alert tone="warning">
          The unit is running its boot loader: it takes only a firmware update, in its <a href={firmwarePath(device)}>Firmware</a>{" "}
          section, or a reboot.
        </Alert>
      ) : null}
      {held ? (
        <p role="status" id="updateRunning" class="alert alert-info">
          {updateRunningText}
        </p>
      ) : null}
      {ending !== undefined ? (
        <div id="updateEnding">
          <Alert tone="warning">{ending.text}</Alert>
        </div>
      ) : null}
      <Identity device={device} state={state} />
      {lane === undefined || state.bootloader.state === "waiting" ? null : inBootloader ? (
        <div>
          <hr />
          <RebootPanel device={device} lane={lane} mode={progress?.stage === "bootloader" ? "uploadFollowed" : "bootloader"} />
        </div>
      ) : (
        <div>
          <RenameForm
            device={device}
            lane={lane}
            current={state.devName}
            onRead={(devName) => setState((old) => ({ ...old, devName }))}
          />
          <hr />
          <PresetToolsPanel device={device} lane={lane} count={state.presetCount} generation={generation} resetOffered={!held} />
          <hr />
          {held ? null : <RebootPanel device={device} lane={lane} mode="application" />}
          {held ? null : <hr />}
          <PresetsPanel device={device} lane={lane} count={state.presetCount} names={state.presetNames} />
        </div>
      )}
    </div>
  );
}
