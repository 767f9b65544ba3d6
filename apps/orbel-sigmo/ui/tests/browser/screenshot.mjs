// Converts one picture through the page and the local engine, then saves what the window shows
// at its configured size. Run by scripts/screenshot-page.
import fs from "node:fs";

import {launchBrowser, openPage, startEngine, startStaticServer} from "./harness.mjs";
import {encodePng} from "./png.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: screenshot.mjs <out.png>");
  process.exit(2);
}

// A rounded orange-red tile with a light ring, soft edges and transparent corners, so both
// previews show colour, partial transparency and the checkerboard behind them.
function tile(size = 128) {
  const centre = (size - 1) / 2;
  const clamp = (v) => Math.max(0, Math.min(1, v));
  return encodePng(size, size, (x, y) => {
    const dx = Math.max(Math.abs(x - centre) - (centre - 22), 0);
    const dy = Math.max(Math.abs(y - centre) - (centre - 22), 0);
    const cover = clamp(22.5 - Math.hypot(dx, dy));
    const ring = Math.abs(Math.hypot(x - centre, y - centre) - 30);
    const light = clamp(6.5 - ring);
    const mix = (a, b) => Math.round(a + (b - a) * light);
    return [ mix(213, 246), mix(95, 238), mix(57, 227), Math.round(255 * cover) ];
  });
}

const site = await startStaticServer();
const browser = await launchBrowser();
let engine;
try {
  engine = await startEngine();
  const page = await openPage(browser, site.origin,
                              {bootstrap : {apiBase : engine.base, session : engine.token}});
  await page.setInputFiles("#file", {name : "Tile.png", mimeType : "image/png", buffer : tile()});
  await page.waitForFunction(() => document.getElementById("dl-svg").download === "Tile.svg", null,
                             {timeout : 30000});
  await page.waitForFunction(() => [...document.images].every((image) => image.complete));
  fs.writeFileSync(out, await page.screenshot());
  console.log(`${out}: ${await page.textContent("#match")}`);
} finally {
  await browser.close();
  await site.close();
  await engine?.stop();
}
