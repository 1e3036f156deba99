// A unit's network settings: the addressing of Ethernet interface 1 (current address, mask and
// gateway; dynamic addressing; a static address, mask and gateway) and the RTP-MIDI session of
// each MIDI port of type 4 (flags, names, remote address and port, the connected peer). Every
// write is read back; a refused or failed one shows why below the control or form that sent it,
// and the control shows the unit's value.

import { useRef, useState } from "preact/hooks";
import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { sessionFlagsOf, type AddressSettings, type SessionFlags } from "../operations/ethernet";
import { reportAt, settingReport, type PlacedReport, type Report } from "../outcomes";
import { valueOf, type Reading } from "../reading";
import { networkPath } from "../routes";
import { DeviceHeader } from "../ui/DeviceHeader";
import { BusyButton, Field, Switch } from "../ui/Field";
import { Status } from "../ui/Notice";
import { ValueCell } from "../ui/ValueCell";
import {
  addressProblem,
  initialNetwork,
  portNumberProblem,
  readNetwork,
  sessionNameProblem,
  writeDynamic,
  writeSession,
  writeStatic,
  type NetworkState,
  type NetworkUpdate,
  type Session,
  type SessionWrite,
} from "./networkModel";
import { watchConnection } from "./overviewModel";
import { deviceSections } from "./sections";
import { useLane } from "./useLane";

// Runs one write at a time and reports its outcome at `at`; `busy` while it runs.
function useWrite() {
  const [busy, setBusy] = useState(false);
  const [placed, setPlaced] = useState<PlacedReport | undefined>(undefined);
  const writing = useRef(false);
  const run = async (at: string, write: () => Promise<Outcome<boolean> | undefined>, done: string): Promise<boolean> => {
    if (writing.current) return false;
    writing.current = true;
    setBusy(true);
    setPlaced(undefined);
    const outcome = await write();
    if (outcome === undefined) return false;
    setPlaced({ at, report: settingReport(outcome, done) });
    setBusy(false);
    writing.current = false;
    return true;
  };
  return { busy, reportOf: (at: string) => reportAt(placed, at), run };
}

function InterfacePanel(props: { device: DeviceId; lane: CallLane; state: NetworkState; update: NetworkUpdate }) {
  const { device, lane, state, update } = props;
  const { busy, reportOf, run } = useWrite();
  const [text, setText] = useState<{ address: string; mask: string; gateway: string }>({ address: "", mask: "", gateway: "" });
  const [problems, setProblems] = useState<Partial<Record<keyof AddressSettings, string>>>({});
  const current = state.jack.current;
  const dynamic = valueOf(state.jack.dynamic);
  const show = (field: keyof AddressSettings) => <ValueCell reading={current} show={(settings) => settings[field]} />;

  const submitStatic = (event: Event) => {
    event.preventDefault();
    const found = {
      address: addressProblem(text.address),
      mask: addressProblem(text.mask),
      gateway: addressProblem(text.gateway),
    };
    setProblems(found);
    if (found.address || found.mask || found.gateway) return;
    const settings = { address: text.address.trim(), mask: text.mask.trim(), gateway: text.gateway.trim() };
    void run("static", () => writeStatic(lane, device, settings, update), "Static address set.").then((done) => {
      if (done) setText({ address: "", mask: "", gateway: "" });
    });
  };

  return (
    <section aria-labelledby="interfaceTitle" id="interface1">
      <h2 class="h5" id="interfaceTitle">
        Ethernet interface 1
      </h2>
      <dl class="row" id="currentAddress">
        <dt class="col-sm-3">Address</dt>
        <dd class="col-sm-9" id="currentIp">
          {show("address")}
        </dd>
        <dt class="col-sm-3">Subnet mask</dt>
        <dd class="col-sm-9" id="currentMask">
          {show("mask")}
        </dd>
        <dt class="col-sm-3">Gateway</dt>
        <dd class="col-sm-9" id="currentGateway">
          {show("gateway")}
        </dd>
      </dl>
      {state.jack.dynamic.state === "waiting" ? (
        <ValueCell reading={state.jack.dynamic} />
      ) : dynamic === undefined ? (
        <p class="text-muted" id="dynamicUnknown">
          The unit did not say whether it takes its address dynamically.
        </p>
      ) : (
        <Switch
          id="dynamicAddressing"
          label="Take the address dynamically (DHCP)"
          checked={dynamic}
          disabled={busy}
          onChange={(on) => void run("dynamic", () => writeDynamic(lane, device, on, update), on ? "Dynamic addressing on." : "Dynamic addressing off.")}
        />
      )}
      <Status report={reportOf("dynamic")} />
      <form id="staticForm" onSubmit={submitStatic} noValidate>
        <h3 class="h6 mt-3">Static address</h3>
        <Field id="staticAddress" label="Address" chars={15} value={text.address} problem={problems.address} onInput={(value) => setText({ ...text, address: value })} />
        <Field id="staticMask" label="Subnet mask" chars={15} value={text.mask} problem={problems.mask} onInput={(value) => setText({ ...text, mask: value })} />
        <Field id="staticGateway" label="Gateway" chars={15} value={text.gateway} problem={problems.gateway} onInput={(value) => setText({ ...text, gateway: value })} />
        <BusyButton type="submit" busy={busy} small>
          Set static address
        </BusyButton>
        <Status report={reportOf("static")} />
      </form>
    </section>
  );
}

// A text setting of a session: the unit's value, a field and a button; checked before it is sent.
function SessionTextSetting(props: {
  id: string;
  label: string;
  reading: Reading<string | number>;
  chars: number;
  check: (text: string) => string | undefined;
  busy: boolean;
  report: Report | undefined;
  onSubmit: (text: string) => void;
}) {
  const [text, setText] = useState<string | undefined>(undefined);
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const submit = (event: Event) => {
    event.preventDefault();
    if (text === undefined) return;
    const found = props.check(text);
    setProblem(found);
    if (found) return;
    props.onSubmit(text);
    setText(undefined);
  };
  return (
    <form id={`${props.id}Form`} class="mb-2" onSubmit={submit} noValidate>
      <p class="mb-1">
        {props.label}: <span id={`${props.id}Value`}><ValueCell reading={props.reading} /></span>
      </p>
      <Field
        id={props.id}
        label={`New ${props.label.toLowerCase()}`}
        chars={props.chars}
        value={text ?? (props.reading.state === "value" ? String(props.reading.value) : "")}
        problem={problem}
        onInput={(value) => {
          setText(value);
          setProblem(undefined);
        }}
      />
      <BusyButton type="submit" busy={props.busy} small>
        Set
      </BusyButton>
      <Status report={props.report} />
    </form>
  );
}

function SessionPanel(props: { device: DeviceId; lane: CallLane; session: Session; update: NetworkUpdate }) {
  const { device, lane, session, update } = props;
  const { busy, reportOf, run } = useWrite();
  const [revision, setRevision] = useState(0);
  const n = session.port;
  // The outcome shows below the setting written (its field's name).
  const write = (change: SessionWrite, done: string) =>
    void run(change.field, () => writeSession(lane, device, n, change, update), done).then(() => setRevision((r) => r + 1));
  const flags = valueOf(session.flags);
  const flag = (key: keyof SessionFlags, label: string) =>
    flags === undefined ? null : (
      <Switch
        id={`${key}-${n}`}
        label={label}
        checked={sessionFlagsOf(flags)[key]}
        disabled={busy}
        onChange={(on) => write({ field: "flags", value: { ...sessionFlagsOf(flags), [key]: on } }, "Session flags set.")}
      />
    );

  return (
    <section aria-labelledby={`session${n}Title`} id={`session${n}`} key={revision}>
      <h3 class="h6" id={`session${n}Title`}>
        RTP session on port {n}
      </h3>
      {session.flags.state === "value" ? (
        <fieldset>
          <legend class="small">Session</legend>
          {flag("enabled", "Enabled")}
          {flag("initiator", "Starts the session (off: answers)")}
          {flag("byName", "Finds the remote by name (off: by address)")}
        </fieldset>
      ) : (
        <p>
          Flags: <ValueCell reading={session.flags} />
        </p>
      )}
      <Status report={reportOf("flags")} />
      <SessionTextSetting id={`sessionName-${n}`} label="Session name" report={reportOf("name")} chars={32} reading={session.name} check={sessionNameProblem} busy={busy} onSubmit={(text) => write({ field: "name", value: text }, "Session name set.")} />
      <SessionTextSetting id={`remoteAddress-${n}`} label="Remote address" report={reportOf("remoteAddress")} chars={15} reading={session.remoteAddress} check={addressProblem} busy={busy} onSubmit={(text) => write({ field: "remoteAddress", value: text.trim() }, "Remote address set.")} />
      <SessionTextSetting id={`remotePort-${n}`} label="Remote port" report={reportOf("remotePort")} chars={5} reading={session.remotePort} check={portNumberProblem} busy={busy} onSubmit={(text) => write({ field: "remotePort", value: Number(text.trim()) }, "Remote port set.")} />
      <SessionTextSetting id={`remoteName-${n}`} label="Remote name" report={reportOf("remoteName")} chars={32} reading={session.remoteName} check={sessionNameProblem} busy={busy} onSubmit={(text) => write({ field: "remoteName", value: text }, "Remote name set.")} />
      <dl class="row">
        <dt class="col-sm-4">Local port number</dt>
        <dd class="col-sm-8" id={`localPort-${n}`}>
          <ValueCell reading={session.localPort} />
        </dd>
        <dt class="col-sm-4">Second name</dt>
        <dd class="col-sm-8" id={`secondName-${n}`}>
          <ValueCell reading={session.secondName} />
        </dd>
        <dt class="col-sm-4">Connected peer address</dt>
        <dd class="col-sm-8" id={`peerAddress-${n}`}>
          <ValueCell reading={session.peerAddress} />
        </dd>
        <dt class="col-sm-4">Connected peer port</dt>
        <dd class="col-sm-8" id={`peerPort-${n}`}>
          <ValueCell reading={session.peerPort} />
        </dd>
        <dt class="col-sm-4">Connected peer name</dt>
        <dd class="col-sm-8" id={`peerName-${n}`}>
          <ValueCell reading={session.peerName} />
        </dd>
      </dl>
    </section>
  );
}

export function Network(props: { device: DeviceId; onGone: () => void }) {
  const { device } = props;
  const [state, setState] = useState<NetworkState>(initialNetwork);
  const path = networkPath(device);
  const lane = useLane((opened) => {
    setState(initialNetwork);
    watchConnection(opened, device, props.onGone);
    void readNetwork(opened, device, setState);
  }, path);

  return (
    <div>
      <DeviceHeader device={device} sections={deviceSections(device)} currentPath={path} />
      {lane === undefined ? null : (
        <div>
          <InterfacePanel device={device} lane={lane} state={state} update={setState} />
          <hr />
          <h2 class="h5">RTP-MIDI sessions</h2>
          {state.sessions.state === "waiting" ? (
            <p aria-busy="true" id="sessionsWaiting">
              Finding the unit's network ports…
            </p>
          ) : state.sessions.state === "value" && state.sessions.value.length > 0 ? (
            state.sessions.value.map((session) => <SessionPanel key={session.port} device={device} lane={lane} session={session} update={setState} />)
          ) : (
            <p id="noSessions">This unit answered no network MIDI ports.</p>
          )}
        </div>
      )}
    </div>
  );
}
