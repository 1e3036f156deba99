// Routes from paths, and the navigation crumbs the program's log receives.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { Navigator, type HistoryWindow } from "../src/navigation";
import { overviewPath, parseRoute, portsPath, processorsPath, type Route } from "../src/routes";
import { FakeBridge } from "./fakeBridge";

describe("parseRoute", () => {
  it.each<[string, Route]>([
    ["/", { kind: "redirect", to: "/devices" }],
    ["/index.html", { kind: "redirect", to: "/devices" }],
    ["/devices", { kind: "devices" }],
    ["/devices/", { kind: "devices" }],
    ["/devices/vx4-8/00ABCDEF12", { kind: "overview", device: { productId: "vx4-8", serialNo: "00ABCDEF12" } }],
    ["/devices/a%2Fb/s%20n", { kind: "overview", device: { productId: "a/b", serialNo: "s n" } }],
    ["/devices/vx4-8", { kind: "notFound", path: "/devices/vx4-8" }],
    ["/devices//1", { kind: "notFound", path: "/devices//1" }],
    ["/devices/%E0%A4%A/1", { kind: "notFound", path: "/devices/%E0%A4%A/1" }],
    ["/devices/a/b/unknown-section", { kind: "notFound", path: "/devices/a/b/unknown-section" }],
    ["/devices/vx4-8/00ABCDEF12/ports", { kind: "ports", device: { productId: "vx4-8", serialNo: "00ABCDEF12" } }],
    ["/devices//1/ports", { kind: "notFound", path: "/devices//1/ports" }],
    ["/diagnostics", { kind: "diagnostics" }],
    ["/diagnostics/", { kind: "notFound", path: "/diagnostics/" }],
    ["/devices/vx4-8/00ABCDEF12/firmware", { kind: "firmware", device: { productId: "vx4-8", serialNo: "00ABCDEF12" } }],
    ["/devices/vx4-8/00ABCDEF12/network", { kind: "network", device: { productId: "vx4-8", serialNo: "00ABCDEF12" } }],
    ["/devices/vx4-8/00ABCDEF12/processors", { kind: "processors", device: { productId: "vx4-8", serialNo: "00ABCDEF12" } }],
    ["/main.js", { kind: "notFound", path: "/main.js" }],
  ])("%s", (path, route) => {
    expect(parseRoute(path)).toEqual(route);
  });

  it("reads back the path it builds, also for ids with reserved characters", () => {
    const id = deviceId("a/b?c", "#1 %");
    expect(parseRoute(overviewPath(id))).toEqual({ kind: "overview", device: id });
    expect(parseRoute(portsPath(id))).toEqual({ kind: "ports", device: id });
    expect(parseRoute(processorsPath(id))).toEqual({ kind: "processors", device: id });
  });
});

class FakeWindow implements HistoryWindow {
  location = { pathname: "/" };
  entries: string[] = [];
  private popListener: (() => void) | undefined;
  history = {
    pushState: (_data: unknown, _unused: string, url: string) => {
      this.entries.push(url);
      this.location = { pathname: url };
    },
    replaceState: (_data: unknown, _unused: string, url: string) => {
      this.entries[this.entries.length - 1] = url;
      this.location = { pathname: url };
    },
  };
  constructor(path: string) {
    this.location = { pathname: path };
    this.entries = [path];
  }
  addEventListener(_type: "popstate", listener: () => void) {
    this.popListener = listener;
  }
  removeEventListener() {
    this.popListener = undefined;
  }
  back() {
    this.entries.pop();
    this.location = { pathname: this.entries[this.entries.length - 1]! };
    this.popListener?.();
  }
}

describe("Navigator", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge();
    bridge.install();
  });
  afterEach(() => bridge.uninstall());

  it("turns the start address into /devices and leaves one crumb per route", () => {
    const win = new FakeWindow("/index.html");
    const shown: string[] = [];
    const navigator = new Navigator(win, (route, path) => shown.push(`${route.kind} ${path}`));
    navigator.start();
    navigator.go("/devices/vx4-8/1");
    navigator.go("/devices", { replace: true });
    navigator.go("/nowhere");
    win.back();
    expect(shown).toEqual(["devices /devices", "overview /devices/vx4-8/1", "devices /devices", "notFound /nowhere", "devices /devices"]);
    expect(win.entries).toEqual(["/devices", "/devices"]);
    expect(bridge.logged).toEqual([
      ["LogBreadcrumb", "navigation", "/devices"],
      ["LogBreadcrumb", "navigation", "/devices/vx4-8/1"],
      ["LogBreadcrumb", "navigation", "/devices"],
      ["LogBreadcrumb", "navigation", "/nowhere"],
      ["LogBreadcrumb", "navigation", "/devices"],
    ]);
  });

  it("works without a bridge", () => {
    bridge.uninstall();
    const shown: string[] = [];
    new Navigator(new FakeWindow("/"), (_route, path) => shown.push(path)).start();
    expect(shown).toEqual(["/devices"]);
  });
});
