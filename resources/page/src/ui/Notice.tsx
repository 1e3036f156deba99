// A polite status line (role="status") and an alert (role="alert") in Bootstrap's colours.

import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import type { Report } from "../outcomes";

// A view puts the status line of an action beside the control or form that made it. An outcome
// that arrives while its line is out of the window (the user scrolled on) is brought into it,
// moving the page as little as that takes, as it is drawn.
export function Status(props: { report?: Report | undefined }) {
  const { report } = props;
  const line = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (report !== undefined) line.current?.scrollIntoView({ block: "nearest" });
  }, [report]);
  return (
    <div ref={line} role="status" class={report ? `text-${report.tone} small mt-1` : "sr-only"}>
      {report ? report.text : ""}
    </div>
  );
}

export function Alert(props: { tone: "danger" | "warning" | "info"; children: ComponentChildren }) {
  return (
    <div role="alert" class={`alert alert-${props.tone}`}>
      {props.children}
    </div>
  );
}
