// The ports view's filters panel, rendered against the fake bridge: a Save button shows only
// beside filters that were read, so a click can never write a list the user did not see.

import { h, render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Generation } from "../src/bridge/generation";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { FiltersPanel } from "../src/views/Ports";
import type { PortInfo } from "../src/views/portsModel";
import { installFakeDocument, type FakeElement } from "./fakeDom";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("vx4-8", "00ABCDEF12");
const port = (number: number): PortInfo => ({
  number,
  type: { state: "value", value: 1 },
  hasInput: { state: "value", value: true },
  hasOutput: { state: "value", value: true },
  nameIn: { state: "value", value: `In ${number}` },
  nameOut: { state: "value", value: `Out ${number}` },
  connectFlags: { state: "value", value: 3 },
  route: { state: "value", value: [] },
});

let bridge: FakeBridge;
let lane: CallLane;
let root: FakeElement;
let uninstallDocument: () => void;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});
beforeEach(() => {
  ({ root, uninstall: uninstallDocument } = installFakeDocument());
});
afterEach(() => {
  render(null, root as unknown as Element);
  uninstallDocument();
});

// Renders the panel and lets its reads and renders run; the effects of hooks wait for a frame.
async function showPanel(generation: Generation) {
  render(h(FiltersPanel, { device: unit, lane, ports: [port(1), port(2)], generation }), root as unknown as Element);
  await settle();
}

async function settle() {
  await vi.advanceTimersByTimeAsync(50);
}

const byId = (id: string) => root.descendants().find((e) => e.getAttribute("id") === id);
const saveButtons = () =>
  root
    .descendants()
    .filter((e) => e.localName === "button" && e.textContent === "Save")
    .map((e) => e.getAttribute("aria-label"));
const writes = () => bridge.callTexts().filter((call) => call.startsWith("Set"));
// The kinds ticked in one group of checkboxes, by the number in their ids.
const ticked = (prefix: string) =>
  root
    .descendants()
    .filter((e) => e.localName === "input" && e.getAttribute("id")?.startsWith(`${prefix}-`) && e.checked)
    .map((e) => Number(e.getAttribute("id")!.slice(prefix.length + 1)));

describe("the filters panel saves only what it read", () => {
  it("offers no Save while the reads are pending, then one for each list read", async () => {
    bridge.holding = true;
    bridge.reply("GetFilterSystemIn", [8]).reply("GetFilterChannelIn", [3]);
    await showPanel("second");
    expect(root.textContent).toContain("waiting for the unit");
    expect(saveButtons()).toEqual([]);

    bridge.release();
    await settle();
    expect(saveButtons()).toEqual(["Save system filters of the input"]);
    bridge.release();
    await settle();
    expect(saveButtons()).toEqual(["Save system filters of the input", "Save channel 1 filters"]);
    expect(writes()).toEqual([]);
  });

  it.each<{ generation: Generation }>([{ generation: "first" }, { generation: "second" }])(
    "offers no Save when no read is answered, and writes nothing (generation $generation)",
    async ({ generation }) => {
      bridge.reply("GetFilterSystemIn").reply("GetFilterChannelIn");
      await showPanel(generation);
      const channelReads = Array.from({ length: 16 }, (_, i) => `GetFilterChannelIn(1,${i + 1})`);
      expect(bridge.callTexts()).toEqual(["GetFilterSystemIn(1)", ...channelReads]);
      expect(root.textContent.match(/no answer/g)?.length).toBe(17);
      expect(saveButtons()).toEqual([]);
      expect(writes()).toEqual([]);
    },
  );

  it("keeps Save beside the lists that were read when others went unanswered", async () => {
    bridge.reply("GetFilterSystemIn").answer("GetFilterChannelIn", (_d, [, c]) => (c === 2 ? [[4]] : []));
    await showPanel("second");
    expect(saveButtons()).toEqual(["Save channel 2 filters"]);
  });

  // What the unit holds for the port and side chosen, the kind the user ticks on channel 5, and
  // the writes the two Saves send.
  type SaveCase = {
    generation: Generation;
    port: string;
    side: string;
    name: string;
    system: number[];
    channel5: number[];
    tick: number;
    sent: string[];
  };
  it.each<SaveCase>([
    {
      generation: "first", port: "1", side: "in", name: "In", system: [3, 11], channel5: [1, 6], tick: 4,
      sent: ["SetFilterSystemIn(1,[3,11])", "SetFilterChannelIn(1,5,[1,4,6])"],
    },
    {
      generation: "second", port: "2", side: "out", name: "Out", system: [0, 9], channel5: [2, 5], tick: 0,
      sent: ["SetFilterSystemOut(2,[0,9])", "SetFilterChannelOut(2,5,[0,2,5])"],
    },
  ])(
    "Save sends the shown filters, ticked ones added, of the side and port chosen (generation $generation, $side, port $port)",
    async ({ generation, port: number, side, name, system, channel5, tick, sent }) => {
      bridge
        .answer(`GetFilterSystem${name}`, () => [system])
        .answer(`GetFilterChannel${name}`, (_d, [, c]) => [c === 5 ? channel5 : []])
        .reply(`SetFilterSystem${name}`, true)
        .reply(`SetFilterChannel${name}`, true);
      await showPanel(generation);
      byId("filterPort")!.change("value", number);
      await settle();
      byId("filterSide")!.change("value", side);
      await settle();
      expect(ticked("system")).toEqual(system);
      expect(ticked("channel5")).toEqual(channel5);

      const sideLabel = side === "in" ? "input" : "output";
      root.descendants().find((e) => e.getAttribute("aria-label") === `Save system filters of the ${sideLabel}`)!.click();
      await settle();
      byId(`channel5-${tick}`)!.change("checked", true);
      await settle();
      root.descendants().find((e) => e.getAttribute("aria-label") === "Save channel 5 filters")!.click();
      await settle();
      expect(writes()).toEqual(sent);
    },
  );
});
