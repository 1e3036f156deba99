// A unit's firmware section: its version and whether it can be updated, an update from a file
// picked in the program's dialog or from an https address, and for a unit in its boot loader the
// upload of a picked file. Each update asks first; once sent, the view follows the unit through
// its restart, offers nothing the unit cannot take at each step, says how the update ended and
// reads the unit again.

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
  firmwareAddressProblem,
  followUpdate,
  initialFirmware,
  leftBootloaderText,
  onUpdateProgress,
  pickFirmwareFile,
  readFirmware,
  restartNotice,
  startFirmwareUpdate,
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
import { useUpdateProgress } from "./useUpdateProgress";

function capableText(reading: Reading<boolean>) {
  return (
    <ValueCell
      reading={reading}
      show={(capable) => (capable ? "Yes, over this connection" : "Not over this connection (a USB connection is needed)")}
    />
  );
}

// The running update (by form id) and its outcome, shared by the forms of the section. An update
// sent is followed (its progress shown above the forms), so its "sent" is not shown as well, and
// a new update clears how the one before ended: one outcome at a time. A boot loader found gone
// back to its firmware is left to the view (`onLeftBootloader`).
function useUpdate(device: DeviceId, lane: CallLane, onStart: () => void, onLeftBootloader: () => void) {
  const [busy, setBusy] = useState<string | undefined>(undefined);
  const [report, setReport] = useState<{ form: string; report: Report } | undefined>(undefined);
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
    setBusy(form);
    setReport(undefined);
    onStart();
    const started = await startFirmwareUpdate(lane, device, source);
    if (started === undefined) return;
    setBusy(undefined);
    if (started.kind === "notInBootloader") onLeftBootloader();
    else if (started.report.tone === "success") followUpdate(device, source.kind === "bootloader");
    else setReport({ form, report: started.report });
  };
  return { busy, report, run };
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
  onStart: () => void;
  onLeftBootloader: () => void;
}) {
  const { busy, report, run } = useUpdate(props.device, props.lane, props.onStart, props.onLeftBootloader);
  const [file, setFile] = useState<string | undefined>(undefined);
  const [noFile, setNoFile] = useState<string | undefined>(undefined);
  const withFile = (form: string, start: (path: string) => void) => {
    setNoFile(file === undefined ? form : undefined);
    if (file !== undefined) start(file);
  };
  const fileProblem = (form: string) => (noFile === form ? { tone: "warning" as const, text: "Choose a firmware file first." } : undefined);
  const [address, setAddress] = useState("");
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const shown = (form: string) => (report?.form === form ? report.report : undefined);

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
      <hr />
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
      if (key === deviceKey(device) && updateEnded(next)) readAgain();
    });
  }, [lane]);

  const running = progress !== undefined && !updateEnded(progress);
  // While an update is followed its looks tell what the unit runs; else the view's own read.
  const inBootloader = running ? progress.stage === "bootloader" : valueOf(state.bootloader) === true;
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
      {progress !== undefined ? (
        <p role="status" id="updateProgress" class={progress.stage === "notRestarted" || progress.stage === "notBack" ? "text-danger" : progress.stage === "back" ? "text-success" : ""}>
          {updateStageText(progress)}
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
          onStart={() => {
            setLeftBootloader(false);
            // A running update's step stays; only how an ended one ended gives way.
            setProgress((shown) => (shown !== undefined && updateEnded(shown) ? undefined : shown));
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
