// A unit's firmware section: its version and whether it can be updated, an update from a file
// picked in the program's dialog or from an https address, and for a unit in its boot loader the
// upload of a picked file. Each update asks first. An update the program refused or that failed
// is said beside its form, and nothing else changes; one under way (taken, unanswered, or an
// upload handed to the program) is followed through the unit's restart: the view offers nothing
// the unit cannot take at each step, says how the update ended and reads the unit again. While a
// download runs, the view says so and offers no other update.

import { useEffect, useState } from "preact/hooks";
import { deviceKey, type DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { valueOf, type Reading } from "../reading";
import { firmwarePath } from "../routes";
import type { Report } from "../outcomes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { confirmAction } from "../ui/dialog";
import { BusyButton, Field } from "../ui/Field";
import { Alert, Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import {
  downloadingText,
  firmwareAddressProblem,
  forgetUpdateEndings,
  initialFirmware,
  leftBootloaderText,
  onUpdateProgress,
  pickFirmwareFile,
  readFirmware,
  restartNotice,
  settleUpdate,
  startDownload,
  startFirmwareUpdate,
  takeUpdateAnswers,
  updateEnded,
  updateHoldsUnit,
  updateProgressOf,
  updateRunningText,
  updateStageText,
  type FirmwareSource,
  type FirmwareState,
} from "./firmwareModel";
import { watchConnection } from "./overviewModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";
import { useDownloadRunning, useUpdateEnding, useUpdateProgress } from "./useUpdateProgress";

function capableText(reading: Reading<boolean>) {
  return (
    <ValueCell
      reading={reading}
      show={(capable) => (capable ? "Yes, over this connection" : "Not over this connection (a USB connection is needed)")}
    />
  );
}

// The update being sent (by form id), shared by the forms of the section. An update under way
// is followed (its progress shown above the forms), so it is not said beside its form as well;
// what is said there (`report`, kept by the view) is a refusal or a failure. A download is sent
// by the page rather than the view, and its form is busy while the program has not answered. A
// boot loader found gone back to its firmware is left to the view (`onLeftBootloader`).
function useUpdate(device: DeviceId, lane: CallLane, onStart: () => void, onLeftBootloader: () => void) {
  const [busy, setBusy] = useState<string | undefined>(undefined);
  const downloading = useDownloadRunning(device);
  const run = async (form: string, source: FirmwareSource) => {
    const confirmed = await confirmAction({
      title: "Update the firmware",
      message:
        source.kind === "bootloader"
          ? "The file is uploaded to the unit's boot loader. Keep the unit connected until it restarts."
          : `${restartNotice} Keep the unit connected until the update has finished.`,
      confirmLabel: "Update",
      danger: true,
    });
    if (!confirmed) return;
    onStart();
    if (source.kind === "download") {
      void startDownload(device, source.url);
      return;
    }
    setBusy(form);
    const started = await startFirmwareUpdate(lane, device, source);
    if (started === undefined) return;
    setBusy(undefined);
    if (started.kind === "notInBootloader") onLeftBootloader();
    else settleUpdate(device, form, started);
  };
  return { busy: downloading ? "download" : busy, downloading, run };
}

function PickedFile(props: { id: string; path: string | undefined; onPick: (path: string | undefined) => void }) {
  const [picking, setPicking] = useState(false);
  const pick = async () => {
    setPicking(true);
    const path = await pickFirmwareFile();
    setPicking(false);
    if (path !== undefined) props.onPick(path);
  };
  return (
    <p>
      <BusyButton tone="outline-primary" busy={picking} onClick={() => void pick()}>
        Choose firmware file…
      </BusyButton>{" "}
      <span id={props.id}>{props.path !== undefined ? <code>{props.path}</code> : <span class="text-muted">No file chosen</span>}</span>
    </p>
  );
}

function FirmwareForms(props: {
  device: DeviceId;
  lane: CallLane;
  inBootloader: boolean;
  report: { form: string; report: Report } | undefined;
  onStart: () => void;
  onLeftBootloader: () => void;
}) {
  const { busy, downloading, run } = useUpdate(props.device, props.lane, props.onStart, props.onLeftBootloader);
  const [file, setFile] = useState<string | undefined>(undefined);
  const [noFile, setNoFile] = useState<string | undefined>(undefined);
  const withFile = (form: string, start: (path: string) => void) => {
    setNoFile(file === undefined ? form : undefined);
    if (file !== undefined) start(file);
  };
  const fileProblem = (form: string) => (noFile === form ? { tone: "warning" as const, text: "Choose a firmware file first." } : undefined);
  const [address, setAddress] = useState("");
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const shown = (form: string) => (props.report?.form === form ? props.report.report : undefined);

  if (props.inBootloader) {
    return (
      <section aria-labelledby="bootloaderTitle" id="bootloaderUpdate">
        <h2 class="h5" id="bootloaderTitle">
          Upload to the boot loader
        </h2>
        <PickedFile id="bootloaderFile" path={file} onPick={setFile} />
        <BusyButton busy={busy === "bootloader"} onClick={() => withFile("bootloader", (path) => void run("bootloader", { kind: "bootloader", path }))}>
          Upload
        </BusyButton>
        <Status report={fileProblem("bootloader") ?? shown("bootloader")} />
      </section>
    );
  }
  const download = (event: Event) => {
    event.preventDefault();
    const found = firmwareAddressProblem(address);
    setProblem(found);
    if (found === undefined) void run("download", { kind: "download", url: address });
  };
  return (
    <div>
      {/* The program takes no other call until the download has been answered. */}
      {downloading ? null : (
        <section aria-labelledby="fileTitle" id="fileUpdate">
          <h2 class="h5" id="fileTitle">
            Update from a file
          </h2>
          <PickedFile id="firmwareFile" path={file} onPick={setFile} />
          <BusyButton busy={busy === "file"} onClick={() => withFile("file", (path) => void run("file", { kind: "file", path }))}>
            Update from file
          </BusyButton>
          <Status report={fileProblem("file") ?? shown("file")} />
        </section>
      )}
      {downloading ? null : <hr />}
      <form id="downloadUpdate" aria-labelledby="downloadTitle" onSubmit={download} noValidate>
        <h2 class="h5" id="downloadTitle">
          Update from an address
        </h2>
        <Field
          id="firmwareAddress"
          label="Firmware file address (https)"
          value={address}
          problem={problem}
          hint="The file is downloaded and checked before the unit restarts."
          onInput={(value) => {
            setAddress(value);
            setProblem(undefined);
          }}
        />
        <BusyButton type="submit" busy={busy === "download"}>
          Download and update
        </BusyButton>
        <Status report={shown("download")} />
      </form>
    </div>
  );
}

export function Firmware(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<FirmwareState>(initialFirmware);
  // The update of this unit being followed, or how the one followed while the view was open ended.
  const [progress, setProgress] = useUpdateProgress(device);
  // How an update of the unit ended without the unit back, kept until the user moves on.
  const ending = useUpdateEnding(device);
  const downloading = useDownloadRunning(device);
  // What is said beside the form that sent an update: its refusal or failure.
  const [report, setReport] = useState<{ form: string; report: Report } | undefined>(undefined);
  useEffect(() => takeUpdateAnswers(device, (form, answer) => setReport({ form, report: answer })), [deviceKey(device)]);
  // Said when an upload found the unit back in its firmware; cleared by the next update.
  const [leftBootloader, setLeftBootloader] = useState(false);
  const path = firmwarePath(device);
  const lane = useLane((opened) => {
    setState(initialFirmware);
    // While an update is followed, the unit leaving is part of it, not a reason to leave the view.
    watchConnection(opened, device, () => {
      if (updateProgressOf(device) === undefined) props.onGone();
    });
    void readFirmware(opened, device, setState);
  }, path);
  const readAgain = () => {
    if (lane === undefined) return;
    setState(initialFirmware);
    void readFirmware(lane, device, setState);
  };
  // An update that ended may have changed the version and what the unit runs.
  useEffect(() => {
    if (lane === undefined) return undefined;
    return onUpdateProgress((key, next) => {
      if (key !== deviceKey(device) || !updateEnded(next)) return;
      // A line said beside the boot loader's form during the update no longer holds.
      setReport(undefined);
      readAgain();
    });
  }, [lane]);

  const running = progress !== undefined && !updateEnded(progress);
  // While an update is followed its looks tell what the unit runs; else the view's own read.
  const inBootloader = running ? progress.stage === "bootloader" : valueOf(state.bootloader) === true;
  const line =
    progress !== undefined
      ? { text: updateStageText(progress), tone: progress.stage === "back" ? "text-success" : updateEnded(progress) ? "text-danger" : "" }
      : ending !== undefined
        ? { text: ending.text, tone: "text-danger" }
        : undefined;
  return (
    <div>
      <DeviceHeader device={device} sections={deviceSections(device, inBootloader)} currentPath={path} />
      {inBootloader ? <Alert tone="warning">The unit is running its boot loader: it takes a firmware file directly.</Alert> : null}
      <dl class="row" id="firmwareState">
        <dt class="col-sm-3">Firmware version</dt>
        <dd class="col-sm-9">
          <ValueCell reading={state.version} />
        </dd>
        <dt class="col-sm-3">Update possible</dt>
        <dd class="col-sm-9">{capableText(state.capable)}</dd>
      </dl>
      {line !== undefined ? (
        <p role="status" id="updateProgress" class={line.tone}>
          {line.text}
        </p>
      ) : null}
      {downloading ? (
        <p role="status" id="downloading" class="alert alert-info">
          {downloadingText}
        </p>
      ) : null}
      {leftBootloader ? (
        <p role="status" id="leftBootloader" class="alert alert-warning">
          {leftBootloaderText}
        </p>
      ) : null}
      {updateHoldsUnit(progress) ? (
        <p role="status" id="updateRunning" class="alert alert-info">
          {updateRunningText}
        </p>
      ) : lane !== undefined && (running || state.bootloader.state !== "waiting") ? (
        <FirmwareForms
          device={device}
          lane={lane}
          inBootloader={inBootloader}
          report={report}
          onStart={() => {
            setLeftBootloader(false);
            setReport(undefined);
            // A running update's step stays; only how an ended one ended gives way.
            setProgress((shown) => (shown !== undefined && updateEnded(shown) ? undefined : shown));
            forgetUpdateEndings(device);
          }}
          onLeftBootloader={() => {
            setLeftBootloader(true);
            readAgain();
          }}
        />
      ) : null}
    </div>
  );
}
