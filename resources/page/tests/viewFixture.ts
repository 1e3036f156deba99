// The set-up the tests of the views' logic share: fake timers, the fake bridge installed as
// libQuorvane and a fresh call lane before each test, all undone after it together with the
// page-wide follows of updates and restarts. `use` hands the new bridge and lane to the file's
// own variables; a file's own beforeEach runs after this one.

import { afterEach, beforeEach, vi } from "vitest";
import { CallLane } from "../src/lane";
import { stopFollowingUpdates } from "../src/views/firmwareModel";
import { forgetExpectedRestarts } from "../src/views/restartModel";
import { FakeBridge } from "./fakeBridge";

export function withFakeBridgeAndLane(use: (bridge: FakeBridge, lane: CallLane) => void): void {
  let bridge: FakeBridge | undefined;
  let lane: CallLane | undefined;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge = new FakeBridge();
    bridge.install();
    lane = new CallLane();
    use(bridge, lane);
  });
  afterEach(() => {
    lane?.close();
    stopFollowingUpdates();
    forgetExpectedRestarts();
    bridge?.uninstall();
    vi.useRealTimers();
  });
}
