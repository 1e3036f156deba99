// A view's calls: one in flight, in order, polls that wait for their answer and skip busy ticks
// (or wait their turn), and nothing after the view closes.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CallLane } from "../src/lane";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A call the test answers by hand.
function heldCall() {
  let answer: (value: string) => void = () => {};
  const promise = new Promise<string>((resolve) => (answer = resolve));
  return { promise, answer };
}

describe("CallLane", () => {
  it("runs tasks one at a time, in order", async () => {
    const lane = new CallLane();
    const first = heldCall();
    const started: string[] = [];
    const a = lane.run(() => (started.push("a"), first.promise));
    const b = lane.run(async () => (started.push("b"), "b"));
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["a"]);
    first.answer("a");
    expect([await a, await b]).toEqual(["a", "b"]);
    expect(started).toEqual(["a", "b"]);
  });

  it("drops queued tasks when closed", async () => {
    const lane = new CallLane();
    const first = heldCall();
    const a = lane.run(() => first.promise);
    const task = vi.fn(async () => "never");
    const b = lane.run(task);
    lane.close();
    first.answer("a");
    expect(await a).toBe("a");
    expect(await b).toBeUndefined();
    expect(task).not.toHaveBeenCalled();
    expect(await lane.run(task)).toBeUndefined();
  });

  it("polls now, then every interval after the answer came", async () => {
    const lane = new CallLane();
    const answers: Array<() => void> = [];
    const times: number[] = [];
    lane.every(2000, () => {
      times.push(Date.now());
      return new Promise<void>((resolve) => answers.push(resolve));
    });
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(5000);
    expect(times).toEqual([start]); // still waiting for its answer
    answers[0]!();
    await vi.advanceTimersByTimeAsync(2000);
    expect(times).toEqual([start, start + 7000]);
    lane.close();
    answers[1]!();
    await vi.advanceTimersByTimeAsync(10000);
    expect(times.length).toBe(2);
  });

  it("skips a poll's tick while another call is pending", async () => {
    const lane = new CallLane();
    const read = heldCall();
    void lane.run(() => read.promise);
    const poll = vi.fn(async () => {});
    lane.every(2000, poll);
    await vi.advanceTimersByTimeAsync(4500);
    expect(poll).not.toHaveBeenCalled();
    read.answer("done");
    await vi.advanceTimersByTimeAsync(2000);
    expect(poll).toHaveBeenCalledTimes(1);
    lane.close();
  });

  it("runs a poll in turn after the pending call, before the next queued one, and stops when closed", async () => {
    const lane = new CallLane();
    const read = heldCall();
    const order: string[] = [];
    void lane.run(() => (order.push("read"), read.promise));
    lane.everyInTurn(2000, async () => void order.push("poll"));
    void lane.run(async () => void order.push("next read"));
    await vi.advanceTimersByTimeAsync(4500);
    expect(order).toEqual(["read"]);
    read.answer("done");
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(["read", "poll", "next read"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(order).toEqual(["read", "poll", "next read", "poll"]);
    lane.close();
    await vi.advanceTimersByTimeAsync(10000);
    expect(order.length).toBe(4);
  });
});
