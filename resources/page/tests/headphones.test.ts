// The headphone set-up's logic against the fake bridge: choosing a set-up reads the status again,
// and the base set-up stores preset 0 and reboots only after a true answer.

import { describe, expect, it } from "vitest";
import { deviceId } from "../src/bridge/deviceId";
import { CallLane } from "../src/lane";
import { valueOf } from "../src/reading";
import { chooseHeadphoneSetup, hasHeadphoneSetup, readHeadphoneSetup, runBaseSetup } from "../src/views/headphoneModel";
import type { FakeBridge } from "./fakeBridge";
import { withFakeBridgeAndLane } from "./viewFixture";

const unit = deviceId("lumbrx-1U", "00ABCDEF12");
let bridge: FakeBridge;
let lane: CallLane;

withFakeBridgeAndLane((installed, opened) => {
  bridge = installed;
  lane = opened;
});

const names = () => bridge.calls.map((c) => c.name);

describe("headphone set-up", () => {
  it("is offered for the models that have one", () => {
    expect(hasHeadphoneSetup(unit)).toBe(true);
    expect(hasHeadphoneSetup(deviceId("sound-0012", "1"))).toBe(true);
    expect(hasHeadphoneSetup(deviceId("lumbrx-2D", "1"))).toBe(false);
  });

  it("reads the status, and a choice calls its set-up and reads the status again", async () => {
    bridge.reply("GetHeadphoneSetupStatus", 2).reply("SetupHeadphones", true);
    expect(valueOf((await readHeadphoneSetup(lane, unit))!)).toBe(2);
    bridge.reply("GetHeadphoneSetupStatus", 3);
    const result = await chooseHeadphoneSetup(lane, unit, "headphones");
    expect(result?.report).toEqual({ tone: "success", text: "Set up for headphones." });
    expect(valueOf(result!.status)).toBe(3);
    expect(names()).toEqual(["GetHeadphoneSetupStatus", "SetupHeadphones", "GetHeadphoneSetupStatus"]);
    bridge.reply("SetupOutputs", false);
    expect((await chooseHeadphoneSetup(lane, unit, "outputs"))?.report.text).toBe("The unit refused it.");
  });

  it.each([
    ["refused", (b: FakeBridge) => b.reply("SetupBase", false), "The unit refused it."],
    ["unanswered", (b: FakeBridge) => b.answer("SetupBase", () => []), "The unit did not answer."],
  ])("a base set-up %s stores nothing and does not reboot", async (_case, answer, text) => {
    answer(bridge);
    expect((await runBaseSetup(lane, unit))?.text).toBe(text);
    expect(names()).toEqual(["SetupBase"]);
  });

  it("a base set-up answered true stores preset 0, then reboots", async () => {
    bridge.reply("SetupBase", true);
    expect((await runBaseSetup(lane, unit))?.tone).toBe("success");
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ["SetupBase", []],
      ["SavePreset", [0]],
      ["Reboot", []],
    ]);
  });
});
