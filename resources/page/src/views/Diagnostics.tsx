// The diagnostics report: a warning that the window stops answering while it runs, one busy
// button, then the report's file (also shown in the file manager) or the failure.

import { useEffect, useRef, useState } from "preact/hooks";
import { Alert } from "../ui/Notice";
import { BusyButton } from "../ui/Field";
import { reportFailedText, runDiagnostics, type DiagnosticsResult } from "./diagnosticsModel";

export function Diagnostics() {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<DiagnosticsResult | undefined>(undefined);
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const run = async () => {
    setBusy(true);
    setResult(undefined);
    const answer = await runDiagnostics();
    if (!open.current) return;
    setResult(answer);
    setBusy(false);
  };

  return (
    <section aria-labelledby="diagnosticsTitle" id="diagnostics">
      <h1 class="h3" id="diagnosticsTitle">
        Diagnostics
      </h1>
      <p>
        The report lists the computer's MIDI ports, its sound drivers and devices, and looks for units for a few
        seconds while it records the MIDI traffic. It is saved as a copy of the program's log, which the file manager
        then shows.
      </p>
      <Alert tone="warning">
        While the report runs the window stops answering: for about 5 seconds, plus 1 second for each unit found.
      </Alert>
      <BusyButton busy={busy} onClick={() => void run()}>
        Run diagnostics
      </BusyButton>
      <div role="status" class="mt-2" id="diagnosticsResult">
        {result?.ok ? (
          <span>
            Report saved: <code id="reportPath">{result.path}</code>
          </span>
        ) : null}
      </div>
      {result !== undefined && !result.ok ? <Alert tone="danger">{reportFailedText}</Alert> : null}
    </section>
  );
}
