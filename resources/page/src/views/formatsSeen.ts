// The sample rates a first-generation unit is known to accept. Such a unit takes a rate only in
// one of its format blocks, paired with the bit depth in force, and it does not list its blocks:
// the rates the page can know it takes are the ones it has been seen running at together with
// the depth now in force. Code 0 is what a read that failed answers, so it proves nothing.

import { deviceKey, type DeviceId } from "../bridge/deviceId";

const seen = new Map<string, Set<string>>();

const pairKey = (depth: number, rate: number) => `${depth}/${rate}`;

export function noteFormatInForce(device: DeviceId, depth: number | undefined, rate: number | undefined): void {
  if (depth === undefined || rate === undefined || depth === 0 || rate === 0) return;
  const key = deviceKey(device);
  const pairs = seen.get(key) ?? new Set<string>();
  pairs.add(pairKey(depth, rate));
  seen.set(key, pairs);
}

// The rates to offer, lowest first: those seen with this depth, and the rate in force.
export function knownRates(device: DeviceId, depth: number | undefined, rate: number): number[] {
  const rates = new Set<number>([rate]);
  if (depth !== undefined) {
    for (const pair of seen.get(deviceKey(device)) ?? []) {
      const [pairDepth, pairRate] = pair.split("/").map(Number);
      if (pairDepth === depth && pairRate !== undefined) rates.add(pairRate);
    }
  }
  return [...rates].sort((a, b) => a - b);
}

export function rateCode(code: number): string {
  return `rate code ${code}`;
}

// For tests: forget every unit.
export function forgetFormatsSeen(): void {
  seen.clear();
}
