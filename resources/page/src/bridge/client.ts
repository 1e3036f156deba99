// The one way the page calls the program. Every call settles to an outcome and never rejects:
//   {ok: true, value}            the reply's first value, accepted by the call's decoder
//   {ok: false, error: {kind}}   no-bridge   the function is missing (reported once per name)
//                                threw       the bridge refused the arguments (its Error's text)
//                                no-result   the callback came without a value: the unit did not
//                                            answer in time, the call failed, or no such unit
//                                wrong-type  the decoder refused the value
//                                timeout     no callback within the page's limit
// Calls queue on one serial worker in the program, so the page's limit is generous; a callback
// that arrives after it is ignored.

import type { DeviceArgument } from "./deviceId";
import type { Decoder } from "./decoders";
import { bridgeFunction } from "./libQuorvane";
import { logJSError, pageAddress } from "./logging";

export const callTimeoutMs = 15000;

export type CallErrorKind = "no-bridge" | "threw" | "no-result" | "wrong-type" | "timeout";

export interface CallError {
  readonly kind: CallErrorKind;
  readonly message: string;
}

export type Outcome<T> = { readonly ok: true; readonly value: T } | { readonly ok: false; readonly error: CallError };

const reportedMissing = new Set<string>();

function failure<T>(kind: CallErrorKind, message: string): Outcome<T> {
  return { ok: false, error: { kind, message } };
}

function missing<T>(name: string): Outcome<T> {
  const message = `libQuorvane.${name} is missing`;
  if (!reportedMissing.has(name)) {
    reportedMissing.add(name);
    logJSError(message, "", pageAddress());
  }
  return failure("no-bridge", message);
}

// Sends one call and settles with what its callback received (or did not receive).
function send<T>(
  name: string,
  device: DeviceArgument,
  args: readonly unknown[],
  settle: (values: unknown[]) => Outcome<T>,
  timeoutMs: number,
): Promise<Outcome<T>> {
  const fn = bridgeFunction(name);
  if (fn === undefined) return Promise.resolve(missing<T>(name));
  return new Promise((resolve) => {
    let settled = false;
    const finish = (outcome: Outcome<T>) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(outcome);
    };
    const timer = setTimeout(
      () => finish(failure("timeout", `libQuorvane.${name} did not answer within ${timeoutMs} ms`)),
      timeoutMs,
    );
    try {
      fn(device, (...values: unknown[]) => finish(settle(values)), ...args);
    } catch (thrown) {
      finish(failure("threw", thrown instanceof Error ? thrown.message : String(thrown)));
    }
  });
}

// A read or a setting: the reply's first value through the decoder.
export function call<T>(
  name: string,
  device: DeviceArgument,
  args: readonly unknown[],
  decode: Decoder<T>,
  timeoutMs: number = callTimeoutMs,
): Promise<Outcome<T>> {
  return send<T>(
    name,
    device,
    args,
    (values) => {
      if (values.length === 0) return failure("no-result", `libQuorvane.${name} gave no result`);
      const value = decode(values[0]);
      return value === undefined
        ? failure("wrong-type", `libQuorvane.${name} answered a value of another type`)
        : { ok: true, value };
    },
    timeoutMs,
  );
}

// An action: its reply never carries a value, so the callback arriving is the success.
export function act(
  name: string,
  device: DeviceArgument,
  args: readonly unknown[],
  timeoutMs: number = callTimeoutMs,
): Promise<Outcome<void>> {
  return send<void>(name, device, args, () => ({ ok: true, value: undefined }), timeoutMs);
}

// Forgets which missing functions were reported; for tests.
export function resetMissingReports(): void {
  reportedMissing.clear();
}

// A read whose reply carries several values (the Ethernet interface's current address, mask and
// gateway): all of them through the decoder, which sees an empty list for a reply without one.
export function callValues<T>(
  name: string,
  device: DeviceArgument,
  args: readonly unknown[],
  decode: (values: readonly unknown[]) => T | undefined,
  timeoutMs: number = callTimeoutMs,
): Promise<Outcome<T>> {
  return send<T>(
    name,
    device,
    args,
    (values) => {
      if (values.length === 0) return failure("no-result", `libQuorvane.${name} gave no result`);
      const value = decode(values);
      return value === undefined
        ? failure("wrong-type", `libQuorvane.${name} answered a value of another type`)
        : { ok: true, value };
    },
    timeoutMs,
  );
}
