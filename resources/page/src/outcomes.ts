// The words for what became of a setting or an action, the same in every view:
// refused (the unit answered false), did not answer (no value, or the page's limit passed),
// sent (an action: the program took it; actions report nothing more).

import type { Outcome } from "./bridge/client";

export type Report = { readonly tone: "success" | "danger" | "warning"; readonly text: string };

// A report with the place it shows at: the key of the control or form whose change it tells of,
// so the outcome appears where the user acted, not at the foot of a long view.
export type PlacedReport = { readonly at: string; readonly report: Report };

export function reportAt(placed: PlacedReport | undefined, at: string): Report | undefined {
  return placed !== undefined && placed.at === at ? placed.report : undefined;
}

// Whether the last change sent went unanswered: when the unit then turns out to be gone, the page
// says so on the list, where the view that showed "did not answer" no longer is.
let unconfirmed = false;

export function takeUnconfirmedChange(): boolean {
  const was = unconfirmed;
  unconfirmed = false;
  return was;
}

export const lostChangeNotice = "The unit was disconnected; the last change was not confirmed.";

export function settingReport(outcome: Outcome<boolean>, done: string): Report {
  unconfirmed = !outcome.ok && (outcome.error.kind === "no-result" || outcome.error.kind === "timeout");
  if (outcome.ok) return outcome.value ? { tone: "success", text: done } : { tone: "danger", text: "The unit refused it." };
  if (unconfirmed) return { tone: "warning", text: "The unit did not answer." };
  return { tone: "danger", text: `It could not be sent: ${outcome.error.message}` };
}

export function actionReport(outcome: Outcome<void>, sent: string): Report {
  unconfirmed = !outcome.ok && (outcome.error.kind === "no-result" || outcome.error.kind === "timeout");
  if (outcome.ok) return { tone: "success", text: sent };
  if (outcome.error.kind === "timeout") return { tone: "warning", text: "The program did not answer." };
  return { tone: "danger", text: `It could not be sent: ${outcome.error.message}` };
}
