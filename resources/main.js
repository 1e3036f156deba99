// Placeholder for the web application's bundle: draws the page frame until the bundle replaces
// this file. The font is taken relative to this script's own address, as the bundle does.
(function () {
  "use strict";
  var base = new URL(".", document.currentScript ? document.currentScript.src : document.baseURI);
  var face = document.createElement("style");
  face.textContent =
    "@font-face{font-family:'Velmora Sans';src:url('" + new URL("bae57a5e5c08136f0912.ttf", base) +
    "') format('truetype');}body{font-family:'Velmora Sans',sans-serif;}";
  document.head.appendChild(face);

  var container = document.getElementById("container");
  container.className = "container-fluid";
  var header = document.createElement("nav");
  header.className = "navbar navbar-dark bg-dark";
  var brand = document.createElement("span");
  brand.className = "navbar-brand";
  brand.textContent = "Velmora X";
  header.appendChild(brand);
  var main = document.createElement("main");
  main.id = "frame";
  main.className = "p-3";
  main.textContent = "No devices yet.";
  container.appendChild(header);
  container.appendChild(main);
})();
