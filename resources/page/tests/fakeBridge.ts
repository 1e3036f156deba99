// A stand-in for the program's bridge object: answers per name, records every call, can hold
// replies until a test releases them, leave functions out, and throw the bridge's own Error texts.

import type { BridgeCallback, BridgeObject } from "../src/bridge/libQuorvane";

export interface RecordedCall {
  readonly name: string;
  readonly device: unknown;
  readonly args: unknown[];
}

// What the callback receives: its values (an empty list for a reply without a value).
export type Answer = (device: unknown, args: unknown[]) => unknown[];

export class FakeBridge {
  readonly calls: RecordedCall[] = [];
  readonly logged: unknown[][] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly held: Array<() => void> = [];
  private readonly omitted = new Set<string>();
  holding = false;

  answer(name: string, answer: Answer): this {
    this.answers.set(name, answer);
    return this;
  }

  // Always the same values.
  reply(name: string, ...values: unknown[]): this {
    return this.answer(name, () => values);
  }

  omit(name: string): this {
    this.omitted.add(name);
    return this;
  }

  // Replies wait until release(); each release sends the oldest held reply.
  release(count = 1): void {
    for (let i = 0; i < count; ++i) this.held.shift()?.();
  }

  get heldCount(): number {
    return this.held.length;
  }

  callsOf(name: string): RecordedCall[] {
    return this.calls.filter((call) => call.name === name);
  }

  // Every call so far as text, name and JSON arguments: 'SetDevName("A")'.
  callTexts(): string[] {
    return this.calls.map((c) => `${c.name}(${c.args.map((a) => JSON.stringify(a)).join(",")})`);
  }

  install(): void {
    globalThis.libQuorvane = new Proxy({} as BridgeObject, {
      get: (_target, property) => (typeof property === "string" ? this.fn(property) : undefined),
      has: (_target, property) => typeof property === "string" && !this.omitted.has(property),
    });
  }

  uninstall(): void {
    globalThis.libQuorvane = undefined;
  }

  private fn(name: string) {
    if (this.omitted.has(name)) return undefined;
    if (name === "LogJSError" || name === "LogBreadcrumb") {
      return (...args: unknown[]) => {
        this.logged.push([name, ...args]);
      };
    }
    if (name === "ScanDevices" || name === "ShowDevTools") {
      return () => {
        this.calls.push({ name, device: undefined, args: [] });
      };
    }
    return (...args: unknown[]) => {
      // The program's own checks and texts.
      if (args.length < 2) throw new Error(`libQuorvane.${name} requires at least (deviceId, callback)`);
      const [device, callback, ...rest] = args;
      if (typeof callback !== "function") throw new Error(`libQuorvane.${name}: second argument must be a callback function`);
      this.calls.push({ name, device, args: rest });
      const answer = this.answers.get(name) ?? (() => []);
      const send = () => (callback as BridgeCallback)(...answer(device, rest));
      if (this.holding) this.held.push(send);
      else queueMicrotask(send);
      return undefined;
    };
  }
}
