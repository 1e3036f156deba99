// The network view's logic against the fake bridge: what it reads and in which order, the
// address settings' three reply values, the checks made in the page, and how writes travel and
// show what was read back.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { asAddressSettings, sessionFlagsOf } from "../src/operations/ethernet";
import {
  addressProblem,
  initialNetwork,
  portNumberProblem,
  readNetwork,
  sessionNameProblem,
  writeDynamic,
  writeSession,
  writeStatic,
  type NetworkState,
} from "../src/views/networkModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;
let state: NetworkState;
const update = (change: (old: NetworkState) => NetworkState) => {
  state = change(state);
};

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  state = initialNetwork;
});


function networkUnit() {
  bridge
    .reply("GetEthCurrentIp", "192.168.1.20", "255.255.255.0", "192.168.1.1")
    .reply("GetEthDynamicAddressing", true)
    .reply("GetPortCount", 3)
    .answer("GetPortType", (_d, [p]) => [p === 2 ? 4 : 1])
    .reply("GetEthSesnFlags", 5)
    .reply("GetEthSesnName", "Stage")
    .reply("GetEthIPAddressR", "192.168.1.40")
    .reply("GetEthPortNumberR", 5008)
    .reply("GetEthSesnNameR", "Remote")
    .reply("GetEthPortNumber", 5004)
    .reply("GetEthSesnNameN", "Stage N")
    .reply("GetEthIPAddressX", "192.168.1.30")
    .reply("GetEthPortNumberX", 5006)
    .answer("GetEthSesnNameX", () => []);
}

describe("reading the network settings", () => {
  it("reads the interface, finds the ports of type 4 and reads each session's ten settings", async () => {
    networkUnit();
    await readNetwork(lane, unit, update);
    expect(bridge.callTexts()).toEqual([
      "GetEthCurrentIp(1)",
      "GetEthDynamicAddressing(1)",
      "GetPortCount()",
      "GetPortType(1)",
      "GetPortType(2)",
      "GetPortType(3)",
      "GetEthSesnFlags(2)",
      "GetEthSesnName(2)",
      "GetEthIPAddressR(2)",
      "GetEthPortNumberR(2)",
      "GetEthSesnNameR(2)",
      "GetEthPortNumber(2)",
      "GetEthSesnNameN(2)",
      "GetEthIPAddressX(2)",
      "GetEthPortNumberX(2)",
      "GetEthSesnNameX(2)",
    ]);
    expect(state.jack.current).toEqual({
      state: "value",
      value: { address: "192.168.1.20", mask: "255.255.255.0", gateway: "192.168.1.1" },
    });
    expect(state.jack.dynamic).toEqual({ state: "value", value: true });
    expect(state.sessions.state).toBe("value");
    const [session] = state.sessions.state === "value" ? state.sessions.value : [];
    expect(session?.port).toBe(2);
    expect(session?.flags).toEqual({ state: "value", value: 5 });
    expect(session?.remotePort).toEqual({ state: "value", value: 5008 });
    expect(session?.peerAddress).toEqual({ state: "value", value: "192.168.1.30" });
    expect(session?.peerName).toEqual({ state: "none" });
  });

  it("shows no address settings unless all three came, and no sessions without a port count", async () => {
    bridge.reply("GetEthCurrentIp", "192.168.1.20").reply("GetEthDynamicAddressing").answer("GetPortCount", () => []);
    await readNetwork(lane, unit, update);
    expect(state.jack.current).toEqual({ state: "none" });
    expect(state.jack.dynamic).toEqual({ state: "none" });
    expect(state.sessions).toEqual({ state: "none" });
  });

  it("takes exactly three strings as address settings", () => {
    expect(asAddressSettings(["1.1.1.1", "2.2.2.2", "3.3.3.3"])).toEqual({ address: "1.1.1.1", mask: "2.2.2.2", gateway: "3.3.3.3" });
    expect(asAddressSettings(["1.1.1.1", "2.2.2.2"])).toBeUndefined();
    expect(asAddressSettings(["1.1.1.1", 2, "3.3.3.3"])).toBeUndefined();
  });

  it("reads the session flags as enabled, initiator and by name", () => {
    expect(sessionFlagsOf(5)).toEqual({ enabled: true, initiator: false, byName: true });
    expect(sessionFlagsOf(2)).toEqual({ enabled: false, initiator: true, byName: false });
  });
});

describe("checks in the page", () => {
  it.each([
    ["192.168.1.20", true],
    [" 10.0.0.1 ", true],
    ["255.255.255.255", true],
    ["10.0.0", false],
    ["300.1.1.1", false],
    ["1.2.3.4.5", false],
    ["1.2.3.-4", false],
    ["a.b.c.d", false],
    ["", false],
  ])("address %j acceptable: %s", (text, ok) => {
    expect(addressProblem(text) === undefined).toBe(ok);
  });

  it.each([
    ["5004", true],
    ["0", true],
    ["65535", true],
    ["65536", false],
    ["-1", false],
    ["50.4", false],
    ["", false],
  ])("port number %j acceptable: %s", (text, ok) => {
    expect(portNumberProblem(text) === undefined).toBe(ok);
  });

  it("takes printable ASCII names only", () => {
    expect(sessionNameProblem("Stage 1")).toBeUndefined();
    expect(sessionNameProblem("Bühne")).toBeDefined();
  });
});

describe("writing the network settings", () => {
  it("switches dynamic addressing and reads the interface back", async () => {
    networkUnit();
    bridge.reply("SetEthDynamicAddressing", true).reply("GetEthDynamicAddressing", false);
    const outcome = await writeDynamic(lane, unit, false, update);
    expect(outcome).toEqual({ ok: true, value: true });
    expect(bridge.callTexts()).toEqual(["SetEthDynamicAddressing(1,false)", "GetEthCurrentIp(1)", "GetEthDynamicAddressing(1)"]);
    expect(state.jack.dynamic).toEqual({ state: "value", value: false });
  });

  it("sends the static address, mask and gateway in that order", async () => {
    networkUnit();
    bridge.reply("SetEthCurrentIp", false);
    const outcome = await writeStatic(lane, unit, { address: "10.0.0.2", mask: "255.0.0.0", gateway: "10.0.0.1" }, update);
    expect(outcome).toEqual({ ok: true, value: false });
    expect(bridge.callTexts()[0]).toBe('SetEthCurrentIp(1,"10.0.0.2","255.0.0.0","10.0.0.1")');
  });

  it("writes a session setting and shows what was read back; no value is a failure", async () => {
    networkUnit();
    await readNetwork(lane, unit, update);
    bridge.calls.length = 0;
    bridge.reply("SetEthPortNumberR", true).reply("GetEthPortNumberR", 5010);
    expect(await writeSession(lane, unit, 2, { field: "remotePort", value: 5010 }, update)).toEqual({ ok: true, value: true });
    bridge.answer("SetEthSesnFlags", () => []);
    const flags = await writeSession(lane, unit, 2, { field: "flags", value: { enabled: true, initiator: true, byName: false } }, update);
    expect(flags?.ok).toBe(false);
    expect(bridge.callTexts()).toEqual(["SetEthPortNumberR(2,5010)", "GetEthPortNumberR(2)", "SetEthSesnFlags(2,true,true,false)", "GetEthSesnFlags(2)"]);
    const [session] = state.sessions.state === "value" ? state.sessions.value : [];
    expect(session?.remotePort).toEqual({ state: "value", value: 5010 });
  });

  it("stops when the view closes", async () => {
    networkUnit();
    bridge.holding = true;
    const reading = readNetwork(lane, unit, update);
    await vi.waitFor(() => expect(bridge.heldCount).toBe(1));
    lane.close();
    bridge.release();
    await reading;
    expect(bridge.callTexts()).toEqual(["GetEthCurrentIp(1)"]);
  });
});
