// The list of units the program knows, each a link to its overview; above it, a firmware update
// under way, a unit awaited back from its restart or its update, and how updates ended without
// their units back.

import { useEffect, useState } from "preact/hooks";
import { deviceKey, type DeviceId } from "../bridge/deviceId";
import { overviewPath } from "../routes";
import { DeviceTitle } from "../ui/DeviceTitle";
import { ValueCell } from "../ui/ValueCell";
import { watchDeviceList, type ListedDevice } from "./deviceListModel";
import { followedUnits, onUpdateProgress, updateEnded, updateStageText, updateWarnings, updatingText, type UpdateProgress } from "./firmwareModel";
import { notBackText, restartingText, type Restarting } from "./restartModel";
import { Alert } from "../ui/Notice";
import { useLane } from "./useLane";
import { useUpdateEndings } from "./useUpdateProgress";
import { unitName } from "./unitNames";

function DeviceRow(props: { device: ListedDevice }) {
  const { device } = props;
  return (
    <tr>
      <th scope="row">
        <a href={overviewPath(device.id)}>
          <DeviceTitle device={device.id} devName={device.devName} productName={device.productName} />
        </a>
      </th>
      <td>
        <ValueCell reading={device.productName} />
      </td>
      <td>{device.id.productId}</td>
      <td>{device.id.serialNo}</td>
    </tr>
  );
}

// The units whose firmware updates are followed now, kept current as updates move on.
function useUpdatedUnits(): readonly DeviceId[] {
  const [units, setUnits] = useState(followedUnits);
  useEffect(() => onUpdateProgress(() => setUnits(followedUnits())), []);
  return units;
}

// A unit whose view found it gone during its firmware update, and where the update stands.
export interface UpdatingUnit {
  readonly name: string;
  readonly progress: UpdateProgress;
}

// The unit's update under way (the page goes back to the unit's view once it is back).
function UpdateNotice(props: { unit: UpdatingUnit }) {
  const { name, progress } = props.unit;
  return (
    <div role="status" id="updateNotice" class="alert alert-info">
      <p class="mb-1">{updatingText(name)}</p>
      <p class="mb-0">{updateStageText(progress)}</p>
    </div>
  );
}

// How updates ended without their units back, each under the unit's name, until the user moves
// on; whichever view showed it before, the page's own moves bring it here.
function UpdateEndings() {
  const endings = useUpdateEndings();
  if (endings.length === 0) return null;
  return (
    <div id="updateEndings">
      {endings.map((ending) => (
        <Alert key={deviceKey(ending.device)} tone="warning">
          <p class="font-weight-bold mb-1">{unitName(ending.device)}</p>
          <p class="mb-0">{ending.text}</p>
        </Alert>
      ))}
    </div>
  );
}

// The list; `restarting` is a unit that left for a restart, waited for here until it is back
// (then `onBack` with the view it left) or the wait has passed; `updating` a unit away for its
// firmware update, which the page follows (and goes back to that unit's view itself); an update
// that ends without the unit is told among the endings.
export function DeviceList(props: {
  notice?: string | undefined;
  restarting?: Restarting | undefined;
  updating?: UpdatingUnit | undefined;
  onBack?: (path: string) => void;
}) {
  const { restarting, updating } = props;
  const [devices, setDevices] = useState<readonly ListedDevice[] | undefined>(undefined);
  const [notBack, setNotBack] = useState(false);
  const updated = useUpdatedUnits();
  const updateRunning = updated.length > 0;
  useLane(
    (lane) => {
      setNotBack(false);
      watchDeviceList(
        lane,
        setDevices,
        restarting === undefined
          ? undefined
          : { device: restarting.device, onBack: () => props.onBack?.(restarting.path), onNotBack: () => setNotBack(true) },
      );
    },
    restarting === undefined ? "devices" : `devices/${restarting.path}`,
  );
  const restartingKey = restarting === undefined ? undefined : deviceKey(restarting.device);
  // The unit waited for, while it is not listed.
  const away = restarting !== undefined && !(devices ?? []).some((device) => device.key === restartingKey) ? restarting.name : undefined;
  // A unit still expected back (a followed update runs, or a restarted unit is awaited): its
  // notice says why the list may be empty, and no one is told to connect a unit meanwhile.
  const expected = updateRunning || (away !== undefined && !notBack);
  return (
    <section aria-labelledby="devicesTitle">
      <h1 class="h3" id="devicesTitle">
        Devices
      </h1>
      {props.notice !== undefined ? <Alert tone="warning">{props.notice}</Alert> : null}
      {updateWarnings(
        (devices ?? []).map((device) => device.key),
        updated.map((unit) => ({ key: deviceKey(unit), name: unitName(unit) })),
      ).map((warning) => (
        <Alert key={warning} tone="warning">{warning}</Alert>
      ))}
      {away !== undefined && !notBack ? (
        <p role="status" id="restartNotice" class="alert alert-info">
          {restartingText(away)}
        </p>
      ) : null}
      {away !== undefined && notBack ? (
        <div id="restartNotice">
          <Alert tone="warning">{notBackText(away)}</Alert>
        </div>
      ) : null}
      {updating !== undefined && !updateEnded(updating.progress) ? <UpdateNotice unit={updating} /> : null}
      <UpdateEndings />
      {devices === undefined ? (
        <p role="status" class="text-muted">
          Looking for devices…
        </p>
      ) : devices.length === 0 && expected ? null : devices.length === 0 ? (
        <div role="status" class="text-muted">
          <p>No devices found.</p>
          <p>Units are found over USB and on the network: connect one, and it appears here within a few seconds.</p>
        </div>
      ) : (
        <table class="table table-hover" id="deviceTable">
          <caption class="sr-only">Connected devices</caption>
          <thead>
            <tr>
              <th scope="col">Name</th>
              <th scope="col">Product</th>
              <th scope="col">Model code</th>
              <th scope="col">Serial number</th>
            </tr>
          </thead>
          <tbody>
            {devices.map((device) => (
              <DeviceRow key={device.key} device={device} />
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
