// The page's top level: the bar, the current route's view, link handling and the program's
// "ShowDevTools" after every render of this level.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { control } from "./operations/control";
import { lostChangeNotice, takeUnconfirmedChange } from "./outcomes";
import { Navigator } from "./navigation";
import { devicesPath, diagnosticsPath, type Route } from "./routes";
import { cancelDialog } from "./ui/dialog";
import { Audio } from "./views/Audio";
import { Controls } from "./views/Controls";
import { DeviceList } from "./views/DeviceList";
import { Diagnostics } from "./views/Diagnostics";
import { Firmware } from "./views/Firmware";
import { NotFound } from "./views/NotFound";
import { Overview } from "./views/Overview";
import { Ports } from "./views/Ports";
import { Network } from "./views/Network";
import { Processors } from "./views/Processors";
import { FailoverStatus } from "./views/FailoverStatus";
import { ProgramNotificationFollower } from "./programNotifications";
import { Usb } from "./views/Usb";
import { Mixer } from "./views/Mixer";
import { Automation } from "./views/Automation";
import { awaitUpdatedUnit, forgetUpdateEndings, onUpdateEndings } from "./views/firmwareModel";
import { deviceKey } from "./bridge/deviceId";
import type { UpdatingUnit } from "./views/DeviceList";
import { leftForRestart, type Restarting } from "./views/restartModel";
import { unitName } from "./views/unitNames";

// A click on a link of the page's own origin moves within the page instead of loading it again.
function internalPath(event: MouseEvent): string | undefined {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) {
    return undefined;
  }
  const target = event.target instanceof Element ? event.target.closest("a[href]") : null;
  if (!(target instanceof HTMLAnchorElement) || target.target !== "") return undefined;
  const url = new URL(target.href);
  return url.origin === location.origin ? url.pathname : undefined;
}

export function App() {
  const [shown, setShown] = useState<{ route: Route; path: string } | undefined>(undefined);
  // What shows now, for the views' callbacks, which keep the function of their first render.
  const current = useRef(shown);
  current.current = shown;
  // Why the page came back to the list by itself, shown there until the next route.
  const [goneNotice, setGoneNotice] = useState<string | undefined>(undefined);
  // The unit the list waits for, when it left for a restart.
  const [restarting, setRestarting] = useState<Restarting | undefined>(undefined);
  // The unit the list waits for while its firmware update runs, and the wait's end.
  const [updating, setUpdating] = useState<UpdatingUnit | undefined>(undefined);
  const stopAwaitingUpdate = useRef<(() => void) | undefined>(undefined);
  // Set while the page moves by itself: how an update ended stays then, and goes once the user
  // moves on.
  const movingItself = useRef(false);
  const navigator = useMemo(
    () =>
      new Navigator(window, (route, path) => {
        cancelDialog();
        takeUnconfirmedChange();
        if (!movingItself.current) forgetUpdateEndings();
        setGoneNotice(undefined);
        setRestarting(undefined);
        stopAwaitingUpdate.current?.();
        stopAwaitingUpdate.current = undefined;
        setUpdating(undefined);
        setShown({ route, path });
      }),
    [],
  );
  const goItself = (path: string, options: { replace?: boolean }) => {
    movingItself.current = true;
    try {
      navigator.go(path, options);
    } finally {
      movingItself.current = false;
    }
  };
  // A unit's view found its unit gone: when it left for its firmware update or a restart, the
  // list waits for it (on the update's stages, which outlast a restart's bounds).
  const backToList = () => {
    const lost = takeUnconfirmedChange();
    const left = current.current;
    const device = left !== undefined && "device" in left.route ? left.route.device : undefined;
    const restart =
      device !== undefined && left !== undefined && leftForRestart(device)
        ? { device, name: unitName(device), path: left.path }
        : undefined;
    goItself(devicesPath, { replace: true });
    if (lost) setGoneNotice(lostChangeNotice);
    if (device !== undefined && left !== undefined) {
      const name = unitName(device);
      stopAwaitingUpdate.current = awaitUpdatedUnit(
        device,
        (progress) => setUpdating({ name, progress }),
        () => goItself(left.path, { replace: true }),
      );
      if (stopAwaitingUpdate.current !== undefined) return;
    }
    if (restart !== undefined) setRestarting(restart);
  };
  // The unit waited for is back: to the view it left.
  const unitBack = (path: string) => goItself(path, { replace: true });

  // How an update ended without its unit back reaches the user wherever they are: the unit's
  // firmware view and overview and the list show it; from any other view the page goes to the
  // list (a new entry, so Back returns to that view).
  useEffect(
    () =>
      onUpdateEndings((arrived) => {
        const route = current.current?.route;
        if (arrived === undefined || route === undefined || route.kind === "devices") return;
        const ownView =
          (route.kind === "overview" || route.kind === "firmware") && deviceKey(route.device) === deviceKey(arrived);
        if (!ownView) goItself(devicesPath, {});
      }),
    [navigator],
  );

  useEffect(() => {
    navigator.start();
    const onClick = (event: MouseEvent) => {
      const path = internalPath(event);
      if (path === undefined) return;
      event.preventDefault();
      navigator.go(path);
    };
    document.addEventListener("click", onClick);
    return () => {
      document.removeEventListener("click", onClick);
      navigator.stop();
    };
  }, [navigator]);

  useEffect(() => control.ShowDevTools());

  const programNotifications = useMemo(() => new ProgramNotificationFollower(), []);
  useEffect(() => {
    const route = shown?.route;
    programNotifications.select(route !== undefined && "device" in route ? route.device : undefined);
  }, [shown]);

  const route = shown?.route;
  return (
    <div>
      <nav class="navbar navbar-dark bg-dark mb-3" aria-label="Velmora X">
        <a class="navbar-brand" href={devicesPath}>
          Velmora X
        </a>
        <a class="nav-link text-light" href={diagnosticsPath} id="diagnosticsLink">
          Diagnostics
        </a>
      </nav>
      <main class="px-3" id="view">
        {route === undefined ? null : route.kind === "devices" ? (
          <DeviceList notice={goneNotice} restarting={restarting} updating={updating} onBack={unitBack} />
        ) : route.kind === "overview" ? (
          <Overview key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "audio" ? (
          <Audio key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "ports" ? (
          <Ports key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "firmware" ? (
          <Firmware key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "diagnostics" ? (
          <Diagnostics />
        ) : route.kind === "network" ? (
          <Network key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "processors" ? (
          <Processors key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "controls" ? (
          <Controls key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "failover" ? (
          <FailoverStatus key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "usb" ? (
          <Usb key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "mixer" ? (
          <Mixer key={shown?.path} device={route.device} onGone={backToList} />
        ) : route.kind === "automation" ? (
          <Automation key={shown?.path} device={route.device} onGone={backToList} />
        ) : (
          <NotFound path={shown?.path ?? ""} />
        )}
      </main>
    </div>
  );
}
