// A unit's USB side: the devices attached to the USB host jack (names, serial number, input and
// output counts), each USB-host MIDI port with its host details and reservation (reserve it for
// one port of an attached device, or clear it), and the USB-device MIDI ports with their jacks.
// Every reservation write is read back; a refused or failed one shows why.

import type { ComponentChildren } from "preact";
import { useRef, useState } from "preact/hooks";
import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { settingReport, type Report } from "../outcomes";
import { valueOf } from "../reading";
import { usbPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { BusyButton, Field, Select } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import { watchConnection } from "./overviewModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";
import {
  clearReservation,
  devicePortProblem,
  initialUsb,
  readUsb,
  reserve,
  type AttachedDevice,
  type HostPort,
  type UsbState,
  type UsbUpdate,
} from "./usbHostModel";

// Runs one write at a time and reports its outcome; `busy` while it runs.
function useWrite() {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | undefined>(undefined);
  const writing = useRef(false);
  const run = async (write: () => Promise<Outcome<boolean> | undefined>, done: string): Promise<void> => {
    if (writing.current) return;
    writing.current = true;
    setBusy(true);
    setReport(undefined);
    const outcome = await write();
    if (outcome === undefined) return;
    setReport(settingReport(outcome, done));
    setBusy(false);
    writing.current = false;
  };
  return { busy, report, run };
}

function AttachedTable(props: { attached: readonly AttachedDevice[] }) {
  return (
    <table class="table table-sm" id="attachedDevices">
      <caption class="sr-only">Devices attached to the USB host jack</caption>
      <thead>
        <tr>
          <th scope="col">Device</th>
          <th scope="col">Maker</th>
          <th scope="col">Product</th>
          <th scope="col">Serial number</th>
          <th scope="col">Inputs</th>
          <th scope="col">Outputs</th>
        </tr>
      </thead>
      <tbody>
        {props.attached.map((entry) => (
          <tr key={entry.index} id={`attached-${entry.index}`}>
            <th scope="row">{entry.index}</th>
            <td id={`attachedVendor-${entry.index}`}>
              <ValueCell reading={entry.vendor} />
            </td>
            <td id={`attachedProduct-${entry.index}`}>
              <ValueCell reading={entry.product} />
            </td>
            <td id={`attachedSerial-${entry.index}`}>
              <ValueCell reading={entry.serial} />
            </td>
            <td id={`attachedInputs-${entry.index}`}>
              <ValueCell reading={entry.inputs} />
            </td>
            <td id={`attachedOutputs-${entry.index}`}>
              <ValueCell reading={entry.outputs} />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function HostPortPanel(props: { device: DeviceId; lane: CallLane; host: HostPort; attached: readonly AttachedDevice[]; update: UsbUpdate }) {
  const { device, lane, host, attached, update } = props;
  const n = host.port;
  const { busy, report, run } = useWrite();
  const [chosen, setChosen] = useState("1");
  const [devicePort, setDevicePort] = useState("1");
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const reserved = valueOf(host.reserved);

  const submit = (event: Event) => {
    event.preventDefault();
    const found = devicePortProblem(devicePort);
    setProblem(found);
    if (found) return;
    void run(() => reserve(lane, device, n, Number(chosen), Number(devicePort.trim()), update), `Port ${n} reserved.`);
  };

  const options = attached.map((entry) => ({
    value: String(entry.index),
    label: `${entry.index}: ${valueOf(entry.product) ?? "device"}`,
  }));

  return (
    <section aria-labelledby={`hostPort${n}Title`} id={`hostPort${n}`}>
      <h3 class="h6" id={`hostPort${n}Title`}>
        USB host port {n}
      </h3>
      <dl class="row">
        <dt class="col-sm-4">Maker</dt>
        <dd class="col-sm-8" id={`hostVendor-${n}`}>
          <ValueCell reading={host.vendor} />
        </dd>
        <dt class="col-sm-4">Product</dt>
        <dd class="col-sm-8" id={`hostProduct-${n}`}>
          <ValueCell reading={host.product} />
        </dd>
        <dt class="col-sm-4">Serial number</dt>
        <dd class="col-sm-8" id={`hostSerial-${n}`}>
          <ValueCell reading={host.serial} />
        </dd>
        <dt class="col-sm-4">Port of the device</dt>
        <dd class="col-sm-8" id={`hostPortNumber-${n}`}>
          <ValueCell reading={host.hostPortNumber} />
        </dd>
        <dt class="col-sm-4">Reserved</dt>
        <dd class="col-sm-8" id={`reserved-${n}`}>
          <ValueCell reading={host.reserved} show={(on) => (on ? "yes" : "no")} />
        </dd>
        {reserved ? (
          <>
            <dt class="col-sm-4">Reserved for</dt>
            <dd class="col-sm-8" id={`reservedFor-${n}`}>
              <ValueCell reading={host.reservedVendor} /> <ValueCell reading={host.reservedProduct} />
            </dd>
            <dt class="col-sm-4">Reserved serial number</dt>
            <dd class="col-sm-8" id={`reservedSerial-${n}`}>
              <ValueCell reading={host.reservedSerial} />
            </dd>
            <dt class="col-sm-4">Reserved device port</dt>
            <dd class="col-sm-8" id={`reservedPortNumber-${n}`}>
              <ValueCell reading={host.reservedPortNumber} />
            </dd>
          </>
        ) : null}
      </dl>
      {attached.length > 0 ? (
        <form id={`reserveForm-${n}`} onSubmit={submit} noValidate>
          <Select id={`reserveDevice-${n}`} label="Attached device" value={chosen} options={options} onChange={setChosen} disabled={busy} />
          <Field
            id={`reservePort-${n}`}
            label="Port of that device"
            chars={3}
            value={devicePort}
            problem={problem}
            onInput={(value) => {
              setDevicePort(value);
              setProblem(undefined);
            }}
          />
          <BusyButton type="submit" busy={busy} small>
            Reserve
          </BusyButton>
        </form>
      ) : null}
      <div class="mt-2">
        <BusyButton busy={busy} small tone="outline-danger" onClick={() => void run(() => clearReservation(lane, device, n, update), `Reservation of port ${n} cleared.`)}>
          Clear reservation
        </BusyButton>
      </div>
      <Status report={report} />
    </section>
  );
}

function Listing(props: { state: UsbState["attached"] | UsbState["hostPorts"] | UsbState["devicePorts"]; id: string; waitingText: string; emptyText: string; children: () => ComponentChildren }) {
  if (props.state.state === "waiting") {
    return (
      <p aria-busy="true" id={`${props.id}Waiting`}>
        {props.waitingText}
      </p>
    );
  }
  if (props.state.state === "none") {
    return (
      <p id={`${props.id}NoAnswer`}>
        The unit did not answer.
      </p>
    );
  }
  return props.state.value.length === 0 ? <p id={`${props.id}None`}>{props.emptyText}</p> : <>{props.children()}</>;
}

export function Usb(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<UsbState>(initialUsb);
  const path = usbPath(device);
  const lane = useLane((opened) => {
    setState(initialUsb);
    watchConnection(opened, device, props.onGone);
    void readUsb(opened, device, setState);
  }, path);
  const attached = valueOf(state.attached) ?? [];

  return (
    <div>
      <DeviceHeader device={device} sections={deviceSections(device)} currentPath={path} />
      {lane === undefined ? null : (
        <div>
          <h2 class="h5">Devices on the USB host jack</h2>
          <Listing state={state.attached} id="attached" waitingText="Asking for the attached devices…" emptyText="No device is attached.">
            {() => <AttachedTable attached={attached} />}
          </Listing>
          <hr />
          <h2 class="h5">USB host ports</h2>
          <Listing state={state.hostPorts} id="hostPorts" waitingText="Finding the unit's USB host ports…" emptyText="This unit answered no USB host ports.">
            {() =>
              (valueOf(state.hostPorts) ?? []).map((host) => (
                <HostPortPanel key={host.port} device={device} lane={lane} host={host} attached={attached} update={setState} />
              ))
            }
          </Listing>
          <hr />
          <h2 class="h5">USB device ports</h2>
          <Listing state={state.devicePorts} id="devicePorts" waitingText="Finding the unit's USB device ports…" emptyText="This unit answered no USB device ports.">
            {() => (
              <dl class="row" id="devicePortList">
                {(valueOf(state.devicePorts) ?? []).map((entry) => (
                  <>
                    <dt class="col-sm-4">Port {entry.port}</dt>
                    <dd class="col-sm-8" id={`deviceJack-${entry.port}`}>
                      <ValueCell reading={entry.jack} show={(jack) => `USB jack ${jack}`} />
                    </dd>
                  </>
                ))}
              </dl>
            )}
          </Listing>
        </div>
      )}
    </div>
  );
}
