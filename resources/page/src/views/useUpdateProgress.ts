// Where the followed firmware update of a unit stands, kept current as it moves on; the last
// step (an ended update) stays until the view clears it. Also, kept current the same way, how
// updates ended without their units back, and whether a unit's download is waiting for the
// program's answer.

import { useEffect, useState } from "preact/hooks";
import { deviceKey, type DeviceId } from "../bridge/deviceId";
import {
  downloadRunning,
  onDownloads,
  onUpdateEndings,
  onUpdateProgress,
  updateEndingOf,
  updateEndings,
  updateProgressOf,
  type UpdateEnding,
  type UpdateProgress,
} from "./firmwareModel";

export function useUpdateProgress(device: DeviceId) {
  const [progress, setProgress] = useState<UpdateProgress | undefined>(() => updateProgressOf(device));
  useEffect(() => onUpdateProgress((key, next) => key === deviceKey(device) && setProgress(next)), [deviceKey(device)]);
  return [progress, setProgress] as const;
}

export function useUpdateEndings(): readonly UpdateEnding[] {
  const [shown, setShown] = useState(updateEndings);
  useEffect(() => {
    setShown(updateEndings());
    return onUpdateEndings(() => setShown(updateEndings()));
  }, []);
  return shown;
}

export function useUpdateEnding(device: DeviceId): UpdateEnding | undefined {
  const [shown, setShown] = useState(() => updateEndingOf(device));
  useEffect(() => {
    setShown(updateEndingOf(device));
    return onUpdateEndings(() => setShown(updateEndingOf(device)));
  }, [deviceKey(device)]);
  return shown;
}

export function useDownloadRunning(device: DeviceId): boolean {
  const [running, setRunning] = useState(() => downloadRunning(device));
  useEffect(() => {
    setRunning(downloadRunning(device));
    return onDownloads(() => setRunning(downloadRunning(device)));
  }, [deviceKey(device)]);
  return running;
}
