// The calls of one view, one at a time. The program runs every call on one serial worker and a
// call may hold it for half a second, so a view never floods it: its reads go in order, its
// polled series take turns (a tick is skipped while a call is pending, or waits its turn where
// it must not be kept out), and everything stops when the view closes.

export class CallLane {
  private busy = false;
  private closed = false;
  private readonly waiting: Array<() => void> = [];
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  get isClosed(): boolean {
    return this.closed;
  }

  get isBusy(): boolean {
    return this.busy;
  }

  // Runs the task after those queued before it; nothing (undefined) once the lane is closed,
  // before or while it waited.
  async run<T>(task: () => Promise<T>): Promise<T | undefined> {
    if (this.closed) return undefined;
    if (this.busy) {
      // The finishing task hands the lane over directly, so no later caller slips in between.
      await new Promise<void>((resume) => this.waiting.push(resume));
      if (this.closed) {
        this.release();
        return undefined;
      }
    } else {
      this.busy = true;
    }
    try {
      return await task();
    } finally {
      this.release();
    }
  }

  private release(): void {
    const next = this.waiting.shift();
    if (next !== undefined) next();
    else this.busy = false;
  }

  // Calls the task now and then every intervalMs after its answer came; a tick that finds the
  // lane busy is skipped. Stops with the lane.
  every(intervalMs: number, task: () => Promise<unknown>): void {
    const tick = async () => {
      if (this.closed) return;
      if (!this.isBusy) await this.run(task);
      this.later(intervalMs, tick);
    };
    void tick();
  }

  // Calls the task now and then every intervalMs after its answer came, like every, but a tick
  // that finds the lane busy waits its turn instead of being skipped: for a look that a long
  // series of other calls must not keep out. Stops with the lane.
  everyInTurn(intervalMs: number, task: () => Promise<unknown>): void {
    const tick = async () => {
      await this.run(task);
      this.later(intervalMs, tick);
    };
    void tick();
  }

  // Runs fn after delayMs unless the lane has closed by then.
  later(delayMs: number, fn: () => void): void {
    if (this.closed) return;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (!this.closed) fn();
    }, delayMs);
    this.timers.add(timer);
  }

  close(): void {
    this.closed = true;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    for (const resume of this.waiting.splice(0)) resume();
  }
}
