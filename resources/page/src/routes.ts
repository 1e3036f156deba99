// The page's addresses. History paths, so a reload comes back to the same view (the program
// serves the page for any path of its origin):
//   /devices                              the device list
//   /devices/<productId>/<serialNo>       a unit's overview (both parts URI-encoded)
//   /devices/<productId>/<serialNo>/audio a unit's audio settings and channels
//   /devices/<productId>/<serialNo>/ports the unit's MIDI ports, routes, filters and remaps
//   /devices/<productId>/<serialNo>/network the unit's Ethernet addressing and RTP-MIDI sessions
//   /devices/<productId>/<serialNo>/processors  the unit's CC processors and AMP
//   /devices/<productId>/<serialNo>/controls the unit's controls, scene, gobs, keyboard groups, HID
//   /devices/<productId>/<serialNo>/failover the unit's failover status (armed, alarm)
//   /devices/<productId>/<serialNo>/usb   the unit's USB host jack, USB-host ports and USB device ports
//   /  and  /index.html                   the start address: become /devices
//   /devices/<productId>/<serialNo>/firmware   a unit's firmware section
//   /devices/<productId>/<serialNo>/mixer a unit's mixer strips and meters
//   /devices/<productId>/<serialNo>/automation a unit's audio automation entries
//   /diagnostics                          the diagnostics report
// Anything else is "Page not found". Family sections sit below a unit's path.

import { deviceId, type DeviceId } from "./bridge/deviceId";

export type Route =
  | { readonly kind: "devices" }
  | { readonly kind: "overview"; readonly device: DeviceId }
  | { readonly kind: SectionKind; readonly device: DeviceId }
  | { readonly kind: "diagnostics" }
  | { readonly kind: "redirect"; readonly to: string }
  | { readonly kind: "notFound"; readonly path: string };

export const devicesPath = "/devices";
export const diagnosticsPath = "/diagnostics";

export function overviewPath(device: DeviceId): string {
  return `${devicesPath}/${encodeURIComponent(device.productId)}/${encodeURIComponent(device.serialNo)}`;
}

// A unit's sections below its overview; the last part of the path is the kind.
const sectionKinds = ["audio", "ports", "firmware", "network", "processors", "controls", "failover", "usb", "mixer", "automation"] as const;
export type SectionKind = (typeof sectionKinds)[number];

function isSectionKind(part: string | undefined): part is SectionKind {
  return (sectionKinds as readonly string[]).includes(part ?? "");
}

export function audioPath(device: DeviceId): string {
  return `${overviewPath(device)}/audio`;
}

export function portsPath(device: DeviceId): string {
  return `${overviewPath(device)}/ports`;
}

export function firmwarePath(device: DeviceId): string {
  return `${overviewPath(device)}/firmware`;
}

export function networkPath(device: DeviceId): string {
  return `${overviewPath(device)}/network`;
}

export function processorsPath(device: DeviceId): string {
  return `${overviewPath(device)}/processors`;
}

function decoded(part: string): string | undefined {
  try {
    return decodeURIComponent(part);
  } catch {
    return undefined;
  }
}

export function parseRoute(path: string): Route {
  if (path === "/" || path === "/index.html") return { kind: "redirect", to: devicesPath };
  if (path === diagnosticsPath) return { kind: "diagnostics" };
  const parts = path.split("/");
  // parts[0] is the empty text before the leading "/".
  if (parts[0] !== "" || parts[1] !== "devices") return { kind: "notFound", path };
  if (parts.length === 2 || (parts.length === 3 && parts[2] === "")) return { kind: "devices" };
  if (parts.length === 4 && parts[2] !== "" && parts[3] !== "") {
    const productId = decoded(parts[2]);
    const serialNo = decoded(parts[3]);
    if (productId !== undefined && serialNo !== undefined) {
      return { kind: "overview", device: deviceId(productId, serialNo) };
    }
  }
  const section = parts[4];
  if (parts.length === 5 && parts[2] !== "" && parts[3] !== "" && isSectionKind(section)) {
    const productId = decoded(parts[2]);
    const serialNo = decoded(parts[3]);
    if (productId !== undefined && serialNo !== undefined) {
      return { kind: section, device: deviceId(productId, serialNo) };
    }
  }
  return { kind: "notFound", path };
}

export function controlsPath(device: DeviceId): string {
  return `${overviewPath(device)}/controls`;
}

export function failoverPath(device: DeviceId): string {
  return `${overviewPath(device)}/failover`;
}

export function usbPath(device: DeviceId): string {
  return `${overviewPath(device)}/usb`;
}

export function mixerPath(device: DeviceId): string {
  return `${overviewPath(device)}/mixer`;
}

export function automationPath(device: DeviceId): string {
  return `${overviewPath(device)}/automation`;
}
