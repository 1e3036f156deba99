// The audio mode of a first-generation audio model, shown in its audio view: the mode the unit
// is in, a choice of mode 1 to 4 that runs its set-up and reads the mode again, and, when the
// unit is not in a layout its mode read knows, the base set-up (stored as preset 0 with a
// restart only when it answered true; the mode is read again once the unit is back).

import { useEffect, useState } from "preact/hooks";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import type { Report } from "../outcomes";
import { waiting, type Reading } from "../reading";
import { confirmAction } from "../ui/dialog";
import { BusyButton, Select } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import { audioModes, chooseAudioMode, modeAfterRestart, modeAnswer, readAudioMode, runModeBaseSetup } from "./audioModeModel";

const restartingMode = "the unit is restarting; its mode is read once it is back.";

function modeName(code: number): string {
  if (code === modeAnswer.notBase) return "Not a known layout: the base set-up is needed";
  if (code === modeAnswer.unknown) return "No known mode";
  return audioModes.find(([mode]) => mode === code)?.[1] ?? `Code ${code}`;
}

export function AudioModePanel(props: { device: DeviceId; lane: CallLane }) {
  const { device, lane } = props;
  const [mode, setMode] = useState<Reading<number>>(waiting);
  const [choice, setChoice] = useState<number | undefined>(undefined);
  const [busy, setBusy] = useState<"mode" | "base" | undefined>(undefined);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const [step, setStep] = useState<string | undefined>(undefined);
  // A restart was sent: the mode read before it no longer holds.
  const [restarting, setRestarting] = useState(false);
  useEffect(() => {
    void readAudioMode(lane, device).then((read) => read !== undefined && setMode(read));
  }, [lane]);

  const current = mode.state === "value" ? mode.value : undefined;
  const picked = choice ?? (current !== undefined && current >= 1 && current <= 4 ? current : 1);

  const setUp = async () => {
    setBusy("mode");
    setReport(undefined);
    const result = await chooseAudioMode(lane, device, picked, setStep);
    if (result === undefined) return;
    setStep(undefined);
    if (result.mode !== undefined) setMode(result.mode);
    setReport(result.report);
    setChoice(undefined);
    setBusy(undefined);
  };
  const base = async () => {
    const confirmed = await confirmAction({
      title: "Base set-up",
      message:
        "The unit's USB channel counts and mixers are set for the current sample rate, stored as preset 0, and the unit restarts.",
      confirmLabel: "Make the base set-up",
      danger: true,
    });
    if (!confirmed) return;
    setBusy("base");
    setReport(undefined);
    const result = await runModeBaseSetup(lane, device, setStep);
    if (result === undefined) return;
    setStep(undefined);
    if (result.mode !== undefined) setMode(result.mode);
    if (result.restarting === true) {
      setRestarting(true);
      modeAfterRestart(lane, device, (read) => {
        setRestarting(false);
        setMode(read);
      });
    }
    setReport(result.report);
    setBusy(undefined);
  };

  return (
    <section aria-labelledby="audioModeTitle" id="audioMode">
      <h2 class="h5" id="audioModeTitle">
        Audio mode
      </h2>
      <p>
        Mode: <span id="audioModeShown">{restarting ? restartingMode : <ValueCell reading={mode} show={modeName} />}</span>
      </p>
      {restarting ? null : current === modeAnswer.notBase ? (
        <BusyButton tone="outline-danger" busy={busy === "base"} onClick={() => void base()}>
          Make the base set-up
        </BusyButton>
      ) : current !== undefined ? (
        <div>
          <Select
            id="audioModeChoice"
            label="Set the unit to mode"
            value={String(picked)}
            disabled={busy !== undefined}
            options={audioModes.map(([code, name]) => ({ value: String(code), label: `${code}: ${name}` }))}
            onChange={(value) => setChoice(Number(value))}
          />
          <BusyButton tone="outline-primary" busy={busy === "mode"} onClick={() => void setUp()}>
            Set mode
          </BusyButton>
        </div>
      ) : null}
      {step !== undefined ? (
        <p role="status" id="audioModeStep" class="small">
          {step}
        </p>
      ) : null}
      <Status report={report} />
    </section>
  );
}
