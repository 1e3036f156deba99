// The diagnostics report as the page runs it: one call that holds the program for the report's
// time, answered with the report's file, or nothing when it could not be made.

import { control } from "../operations/control";

export type DiagnosticsResult = { readonly ok: true; readonly path: string } | { readonly ok: false };

export const reportFailedText = "The report could not be made";

export async function runDiagnostics(): Promise<DiagnosticsResult> {
  const outcome = await control.RunDiagnostics();
  return outcome.ok && outcome.value !== "" ? { ok: true, path: outcome.value } : { ok: false };
}
