// The USB view's logic against the fake bridge: what it reads and in which order, the ports it
// picks by type, the reservation writes read back, and a write answering false or no value
// reported as failed.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { settingReport } from "../src/outcomes";
import { parseRoute, usbPath } from "../src/routes";
import { deviceSections } from "../src/views/sections";
import { clearReservation, devicePortProblem, initialUsb, readUsb, reserve, writeSucceeded, type UsbState } from "../src/views/usbHostModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;
let state: UsbState;
const update = (change: (old: UsbState) => UsbState) => {
  state = change(state);
};

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  state = initialUsb;
});


// Ports 1 DIN, 2 USB device, 3 USB host; one attached device.
function usbUnit() {
  bridge
    .reply("GetUSBHMIDIPortCount", 1)
    .reply("GetUSBHMIDIVName", "Maker One")
    .reply("GetUSBHMIDIPName", "Keys 61")
    .reply("GetUSBHMIDISerialNum", "SN-0001")
    .reply("GetUSBHMIDIPortCountIn", 2)
    .reply("GetUSBHMIDIPortCountOut", 4)
    .reply("GetPortCount", 3)
    .answer("GetPortType", (_d, [p]) => [p])
    .reply("GetUSBHostVendorName", "Maker One")
    .reply("GetUSBHostProductName", "Keys 61")
    .reply("GetUSBHostSerialNumber", "SN-0001")
    .reply("GetUSBHostPortNumber", 1)
    .reply("GetUSBHostReserve", false)
    .reply("GetUSBReserveVendorName", "")
    .reply("GetUSBReserveProductName", "")
    .reply("GetUSBReserveSerialNumber", "")
    .reply("GetUSBReservePortNumber", 0)
    .reply("GetUSBDJackNumber", 1);
}

const reservationReads = [
  "GetUSBHostReserve(3)",
  "GetUSBReserveVendorName(3)",
  "GetUSBReserveProductName(3)",
  "GetUSBReserveSerialNumber(3)",
  "GetUSBReservePortNumber(3)",
];

describe("reading the USB side", () => {
  it("reads the attached devices, then the host ports and device ports by type", async () => {
    usbUnit();
    await readUsb(lane, unit, update);
    expect(bridge.callTexts()).toEqual([
      "GetUSBHMIDIPortCount()",
      "GetUSBHMIDIVName(1)",
      "GetUSBHMIDIPName(1)",
      "GetUSBHMIDISerialNum(1)",
      "GetUSBHMIDIPortCountIn(1)",
      "GetUSBHMIDIPortCountOut(1)",
      "GetPortCount()",
      "GetPortType(1)",
      "GetPortType(2)",
      "GetPortType(3)",
      "GetUSBHostVendorName(3)",
      "GetUSBHostProductName(3)",
      "GetUSBHostSerialNumber(3)",
      "GetUSBHostPortNumber(3)",
      ...reservationReads,
      "GetUSBDJackNumber(2)",
    ]);
    const [attached] = state.attached.state === "value" ? state.attached.value : [];
    expect(attached?.product).toEqual({ state: "value", value: "Keys 61" });
    expect(attached?.outputs).toEqual({ state: "value", value: 4 });
    const [host] = state.hostPorts.state === "value" ? state.hostPorts.value : [];
    expect(host?.port).toBe(3);
    expect(host?.reserved).toEqual({ state: "value", value: false });
    expect(state.devicePorts).toEqual({ state: "value", value: [{ port: 2, jack: { state: "value", value: 1 } }] });
  });

  it("shows no answer rather than a made-up count", async () => {
    usbUnit();
    bridge.answer("GetUSBHMIDIPortCount", () => []).answer("GetPortCount", () => []);
    await readUsb(lane, unit, update);
    expect(state.attached).toEqual({ state: "none" });
    expect(state.hostPorts).toEqual({ state: "none" });
    expect(state.devicePorts).toEqual({ state: "none" });
  });

  it("stops when the view closes", async () => {
    usbUnit();
    bridge.holding = true;
    const reading = readUsb(lane, unit, update);
    await vi.waitFor(() => expect(bridge.heldCount).toBe(1));
    lane.close();
    bridge.release();
    await reading;
    expect(bridge.callTexts()).toEqual(["GetUSBHMIDIPortCount()"]);
  });
});

describe("reserving and clearing", () => {
  it("reserves for an attached device's port and shows the reservation read back", async () => {
    usbUnit();
    await readUsb(lane, unit, update);
    bridge.calls.length = 0;
    bridge.reply("SetUSBReservation", true).reply("GetUSBHostReserve", true).reply("GetUSBReservePortNumber", 2);
    const outcome = await reserve(lane, unit, 3, 1, 2, update);
    expect(outcome).toEqual({ ok: true, value: true });
    expect(bridge.callTexts()).toEqual(["SetUSBReservation(3,1,2)", ...reservationReads]);
    const [host] = state.hostPorts.state === "value" ? state.hostPorts.value : [];
    expect(host?.reserved).toEqual({ state: "value", value: true });
    expect(host?.reservedPortNumber).toEqual({ state: "value", value: 2 });
  });

  it("reports a refused or unanswered write as failed and still reads back", async () => {
    usbUnit();
    await readUsb(lane, unit, update);
    bridge.calls.length = 0;
    bridge.reply("ClearUSBReservation", false);
    const refused = await clearReservation(lane, unit, 3, update);
    expect(refused && writeSucceeded(refused)).toBe(false);
    expect(refused && settingReport(refused, "cleared").tone).toBe("danger");
    bridge.answer("SetUSBReservation", () => []);
    const silent = await reserve(lane, unit, 3, 1, 1, update);
    expect(silent?.ok).toBe(false);
    expect(silent && settingReport(silent, "reserved").tone).toBe("warning");
    expect(bridge.callTexts()).toEqual(["ClearUSBReservation(3)", ...reservationReads, "SetUSBReservation(3,1,1)", ...reservationReads]);
  });

  it("is a section of a unit with its tab", () => {
    expect(parseRoute(usbPath(unit))).toEqual({ kind: "usb", device: unit });
    expect(deviceSections(unit)).toContainEqual({ path: "/devices/vx4-8/00ABCDEF12/usb", label: "USB" });
  });

  it("takes device ports from 1 to 127 only", () => {
    expect(devicePortProblem("1")).toBeUndefined();
    expect(devicePortProblem(" 127 ")).toBeUndefined();
    for (const text of ["0", "128", "-1", "1.5", "", "two"]) expect(devicePortProblem(text)).toBeDefined();
  });
});
