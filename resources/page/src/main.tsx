// The page's entry: error listeners first, the font, one device scan before the first render
// (a unit then shows within a second of the start), the app, then a scan every two seconds.

import { render } from "preact";
import { installErrorListeners } from "./bridge/errors";
import { control } from "./operations/control";
import { App } from "./App";

export const scanPollMs = 2000;

installErrorListeners(window);

// The font sits beside this script, whatever address the page was loaded under.
const scriptBase = new URL(".", document.currentScript instanceof HTMLScriptElement ? document.currentScript.src : document.baseURI);
const face = document.createElement("style");
face.textContent =
  `@font-face{font-family:'Velmora Sans';src:url('${new URL("bae57a5e5c08136f0912.ttf", scriptBase).href}') format('truetype');}` +
  "body{font-family:'Velmora Sans',sans-serif;}a:focus,button:focus,input:focus,select:focus{outline:2px solid #1b6ec2;outline-offset:2px;}" +
  // Sections and forms keep their distance from what follows; a heading from the buttons above it.
  "main section,main form{margin-bottom:1.5rem;}main h2,main h3{margin-top:1.25rem;}" +
  // A table's caption names what follows it, so it stands above the table.
  "caption{caption-side:top;}";
document.head.appendChild(face);

control.ScanDevices();
const container = document.getElementById("container");
if (container !== null) {
  container.className = "container-fluid px-0";
  render(<App />, container);
}
const scanAgain = () => {
  control.ScanDevices();
  setTimeout(scanAgain, scanPollMs);
};
setTimeout(scanAgain, scanPollMs);
