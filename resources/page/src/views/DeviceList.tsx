// The list of units the program knows, each a link to its overview.

import { useState } from "preact/hooks";
import { overviewPath } from "../routes";
import { DeviceTitle } from "../ui/DeviceTitle";
import { ValueCell } from "../ui/ValueCell";
import { watchDeviceList, type ListedDevice } from "./deviceListModel";
import { anyUpdateRunning } from "./firmwareModel";
import { Alert } from "../ui/Notice";
import { useLane } from "./useLane";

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

export function DeviceList(props: { notice?: string | undefined }) {
  const [devices, setDevices] = useState<readonly ListedDevice[] | undefined>(undefined);
  useLane((lane) => watchDeviceList(lane, setDevices), "devices");
  return (
    <section aria-labelledby="devicesTitle">
      <h1 class="h3" id="devicesTitle">
        Devices
      </h1>
      {props.notice !== undefined ? <Alert tone="warning">{props.notice}</Alert> : null}
      {anyUpdateRunning() ? <Alert tone="warning">A firmware update is running: do not unplug the unit until it is back.</Alert> : null}
      {devices === undefined ? (
        <p role="status" class="text-muted">
          Looking for devices…
        </p>
      ) : devices.length === 0 ? (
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
