// Where the followed firmware update of a unit stands, kept current as it moves on; the last
// step (an ended update) stays until the view clears it.

import { useEffect, useState } from "preact/hooks";
import { deviceKey, type DeviceId } from "../bridge/deviceId";
import { onUpdateProgress, updateProgressOf, type UpdateProgress } from "./firmwareModel";

export function useUpdateProgress(device: DeviceId) {
  const [progress, setProgress] = useState<UpdateProgress | undefined>(() => updateProgressOf(device));
  useEffect(() => onUpdateProgress((key, next) => key === deviceKey(device) && setProgress(next)), [deviceKey(device)]);
  return [progress, setProgress] as const;
}
