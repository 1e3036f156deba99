// The head of every page of one unit: the view's name, the unit's name below it with its model
// code and serial number, and the tabs of its sections. Tabs are real links; the current one
// carries aria-current.

import type { ComponentChildren } from "preact";
import type { DeviceId } from "../bridge/deviceId";
import { unitName } from "../views/unitNames";

export interface SectionTab {
  readonly path: string;
  readonly label: string;
}

export function DeviceHeader(props: {
  device: DeviceId;
  // The unit's name where the view reads it itself; else the one last read.
  name?: ComponentChildren;
  sections: readonly SectionTab[];
  currentPath: string;
  // The view's name where it is not its tab's label.
  title?: string;
}) {
  const title = props.title ?? props.sections.find((section) => section.path === props.currentPath)?.label ?? "";
  return (
    <header class="mb-3">
      <p class="mb-1">
        <a href="/devices">← All devices</a>
      </p>
      <h1 class="h3 mb-1">{title}</h1>
      <p class="mb-2">
        <span id="unitName" class="font-weight-bold">
          {props.name ?? unitName(props.device)}
        </span>{" "}
        <span class="text-muted">
          {props.device.productId} · {props.device.serialNo}
        </span>
      </p>
      <nav aria-label="Device sections">
        <ul class="nav nav-tabs">
          {props.sections.map((section) => (
            <li class="nav-item">
              <a
                class={section.path === props.currentPath ? "nav-link active" : "nav-link"}
                href={section.path}
                aria-current={section.path === props.currentPath ? "page" : undefined}
              >
                {section.label}
              </a>
            </li>
          ))}
        </ul>
      </nav>
    </header>
  );
}
