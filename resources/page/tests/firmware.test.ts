// The firmware section and the diagnostics report against the fake bridge: the reads, the
// address rule, the file dialog's answers, each update's call and report, and the report's
// path or failure.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { diagnosticsTimeoutMs } from "../src/operations/control";
import { firmwareDownloadTimeoutMs } from "../src/operations/info";
import { runDiagnostics } from "../src/views/diagnosticsModel";
import {
  firmwareAddressProblem,
  initialFirmware,
  pickFirmwareFile,
  readFirmware,
  startFirmwareUpdate,
  type FirmwareState,
} from "../src/views/firmwareModel";
import { FakeBridge } from "./fakeBridge";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge();
  bridge.install();
  lane = new CallLane();
});
afterEach(() => {
  lane.close();
  bridge.uninstall();
  vi.useRealTimers();
});

describe("firmware section", () => {
  it("reads the version, the capability and the boot loader state, and shows a missing answer as none", async () => {
    bridge.reply("GetFirmwareVersion", "1.4.2").reply("GetIsBootloader", false);
    let state: FirmwareState = initialFirmware;
    await readFirmware(lane, unit, (change) => (state = change(state)));
    expect(state).toEqual({
      version: { state: "value", value: "1.4.2" },
      capable: { state: "none" },
      bootloader: { state: "value", value: false },
    });
    expect(bridge.calls.map((c) => c.name)).toEqual(["GetFirmwareVersion", "GetFirmwareCapable", "GetIsBootloader"]);
  });

  it.each<[string, string | undefined]>([
    ["https://example.org/fw/unit.mid", undefined],
    ["  https://example.org/unit.mid ", undefined],
    ["", "Enter the address of the firmware file."],
    ["http://example.org/unit.mid", "The address must begin with https://."],
    ["file:///tmp/unit.mid", "The address must begin with https://."],
    ["unit.mid", "This is not a web address."],
  ])("address %j", (text, problem) => {
    expect(firmwareAddressProblem(text)).toBe(problem);
  });

  it("asks the program's dialog for a MIDI file and takes only a path", async () => {
    bridge.reply("GetFilepath", "/home/u/unit.mid");
    await expect(pickFirmwareFile()).resolves.toBe("/home/u/unit.mid");
    expect(bridge.callsOf("GetFilepath")[0]).toEqual({ name: "GetFilepath", device: 0, args: [["audio/midi"], "Select Firmware File", false] });
    bridge.answer("GetFilepath", () => []);
    await expect(pickFirmwareFile()).resolves.toBeUndefined();
  });

  it("sends each update with its source and reports the restart", async () => {
    const file = await startFirmwareUpdate(lane, unit, { kind: "file", path: "/f.mid" });
    const download = await startFirmwareUpdate(lane, unit, { kind: "download", url: " https://e.org/f.mid " });
    const direct = await startFirmwareUpdate(lane, unit, { kind: "bootloader", path: "/f.mid" });
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ["LoadLocalFirmware", ["/f.mid"]],
      ["DownloadFirmware", ["https://e.org/f.mid"]],
      ["UpdateFirmware", ["/f.mid"]],
    ]);
    expect(file?.tone).toBe("success");
    expect(file?.text).toContain("returns to the device list");
    expect(download?.text).toBe(file?.text);
    expect(direct?.text).toContain("boot loader");
  });

  it("waits for a download longer than the program's own download time-outs", async () => {
    bridge.holding = true;
    const pending = startFirmwareUpdate(lane, unit, { kind: "download", url: "https://e.org/f.mid" });
    await vi.advanceTimersByTimeAsync(60_000);
    bridge.release();
    expect((await pending)?.tone).toBe("success");
    expect(firmwareDownloadTimeoutMs).toBeGreaterThan(45_000);
  });

  it("stops with the view: a closed lane sends nothing", async () => {
    lane.close();
    await expect(startFirmwareUpdate(lane, unit, { kind: "file", path: "/f.mid" })).resolves.toBeUndefined();
    expect(bridge.calls).toEqual([]);
  });
});

describe("diagnostics", () => {
  it("answers with the report's path, or a failure without one", async () => {
    bridge.reply("RunDiagnostics", "/data/output_20260304-050607.log");
    await expect(runDiagnostics()).resolves.toEqual({ ok: true, path: "/data/output_20260304-050607.log" });
    expect(bridge.callsOf("RunDiagnostics")[0]).toEqual({ name: "RunDiagnostics", device: 0, args: [] });
    bridge.answer("RunDiagnostics", () => []);
    await expect(runDiagnostics()).resolves.toEqual({ ok: false });
  });

  it("waits for a report longer than the page's usual limit", async () => {
    bridge.reply("RunDiagnostics", "/data/r.log");
    bridge.holding = true;
    const pending = runDiagnostics();
    await vi.advanceTimersByTimeAsync(60_000);
    bridge.release();
    await expect(pending).resolves.toEqual({ ok: true, path: "/data/r.log" });
    expect(diagnosticsTimeoutMs).toBe(120_000);
  });
});
