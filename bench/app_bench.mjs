// The application on the real Chromium backend, each figure beside its floor in the same run:
//  - process start to the first paint of the app page, beside Chromium alone opening the same
//    page from a static server (both with the local engine already running, as on any start
//    after the first);
//  - a 512 x 512 PNG picked in the page until its result is shown (verdict, links, the SVG
//    preview decoded), beside a direct POST /v1/vectorize of the same PNG to the same engine.
// Uses the product's port 9860 for the local engine, so nothing else may hold it.
// Usage: node bench/app_bench.mjs [--runs N] [--bin-dir build/bin]
import {spawn, spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {parseArgs} from "node:util";
import {chromium} from "playwright-core";

const {values : options} = parseArgs({
  options : {runs : {type : "string", default : "5"}, "bin-dir" : {type : "string"}},
});
const RUNS = Number(options.runs);
if (options["bin-dir"])
  process.env.SIGMO_BIN_DIR = path.resolve(options["bin-dir"]);

const {appPages, attach, attachToPage, cleanUp, ENGINE_BASE, startApplication, stopEngine} =
    await import("../apps/orbel-sigmo/src-wendra/tests/e2e/application.mjs");
const {freePort, startStaticServer, waitFor} =
    await import("../apps/orbel-sigmo/ui/tests/browser/harness.mjs");

const HERE = path.dirname(fileURLToPath(import.meta.url));
const START_GOAL = 1.2;
const ROUND_TRIP_GOAL = 1.5;

const median = (values) => {
  const sorted = [...values ].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The local engine benchmark's icon: soft edges, about 12,500 rectangles at 512 x 512.
function iconPng() {
  const made = spawnSync("/usr/bin/python3", [
    "-s", "-c",
    "import sys; sys.path.insert(0, sys.argv[1]); from local_engine_bench import icon_png; " +
        "sys.stdout.buffer.write(icon_png())",
    HERE
  ]);
  if (made.status !== 0)
    throw new Error(`cannot make the icon: ${made.stderr}`);
  return made.stdout;
}

// When the page's first paint happened, in milliseconds since the epoch, once it has one.
const firstPaint = (page) => page.evaluate(() => {
  const paints = performance.getEntriesByType("paint");
  const paint = paints.find((entry) => entry.name === "first-contentful-paint") ?? paints[0];
  return paint ? performance.timeOrigin + paint.startTime : null;
});

// One start of the application on the engine already running for `engineHome`: milliseconds
// from its spawn to the first paint of its page. The window is then closed, which ends it.
async function applicationStart(engineHome) {
  const app = await startApplication({}, {engineHome, engineRunning : true});
  const browser = await attach(app);
  try {
    const page = await waitFor("the application's page", () => appPages(browser)[0], 30000);
    const painted = await waitFor("the first paint", () => firstPaint(page).catch(() => null), 30000);
    await page.close();
    await waitFor("the application to end", () => app.child.exitCode !== null, 30000);
    return painted - app.spawned;
  } finally {
    await browser.close().catch(() => {});
    await cleanUp(app, {keepEngine : true});
  }
}

// The switches the engine layer starts Chromium with, in the same kind of window; the debugging
// port stands in for its pipe.
function chromiumArguments(profile, port, url) {
  const headless = !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY;
  return [
    `--user-data-dir=${profile}`, "--no-first-run",
    "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--test-type",
    ...(process.getuid() === 0 ? [ "--no-sandbox" ] : []),
    ...(headless ? [ "--headless=new", "--disable-gpu" ] : []),
    `--remote-debugging-port=${port}`, "--remote-debugging-address=127.0.0.1",
    headless ? url : `--app=${url}`
  ];
}

// Chromium alone opening `url`: milliseconds from its spawn to the page's first paint.
async function chromiumStart(url) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-bench-chromium-"));
  const port = await freePort();
  const spawned = Date.now();
  const child = spawn("/usr/bin/chromium", chromiumArguments(profile, port, url), {stdio : "ignore"});
  let browser;
  try {
    const endpoint = `http://127.0.0.1:${port}`;
    await waitFor("Chromium's debugging port",
                  () => fetch(`${endpoint}/json/version`).then((answer) => answer.ok, () => false),
                  30000);
    browser = await chromium.connectOverCDP(endpoint);
    const page = await waitFor("the page", () => browser.contexts()
                                                     .flatMap((context) => context.pages())
                                                     .find((candidate) => candidate.url() === url),
                               30000);
    const painted = await waitFor("the first paint", () => firstPaint(page).catch(() => null), 30000);
    return painted - spawned;
  } finally {
    const ended = new Promise((resolve) => child.exitCode !== null ? resolve() : child.on("exit", resolve));
    await browser?.newBrowserCDPSession().then((session) => session.send("Browser.close")).catch(() => {});
    await Promise.race([ ended, new Promise((resolve) => setTimeout(resolve, 10000)) ]);
    child.kill("SIGKILL");
    await ended;
    // Its helper processes may write the profile a moment longer; a leftover is only clutter.
    try {
      fs.rmSync(profile, {recursive : true, force : true, maxRetries : 20, retryDelay : 250});
    } catch (error) {
      console.log(`left ${profile}: ${error.code}`);
    }
  }
}

// The page's conversion of `png`, from the file input's change until the result is shown.
async function pageRoundTrip(page, png, name) {
  const shown = page.evaluate(() => new Promise((resolve) => {
    const input = document.getElementById("file");
    const preview = document.getElementById("svg-preview");
    let started;
    document.addEventListener("change", () => (started = performance.now()),
                              {capture : true, once : true});
    const watch = new MutationObserver(async () => {
      if (started === undefined || input.disabled)
        return;
      watch.disconnect();
      await preview.decode();
      resolve(performance.now() - started);
    });
    watch.observe(input, {attributes : true, attributeFilter : [ "disabled" ]});
  }));
  await page.setInputFiles("#file", {name, mimeType : "image/png", buffer : png});
  return shown;
}

// The same conversion asked of the engine directly.
async function directRoundTrip(png, token, name) {
  const started = performance.now();
  const answer = await fetch(`${ENGINE_BASE}/v1/vectorize`, {
    method : "POST",
    headers : {"Content-Type" : "application/json", "X-Sigmo-Gui-Session" : token},
    body : JSON.stringify({png_base64 : png.toString("base64"), filename : name}),
  });
  const job = await answer.json();
  if (!answer.ok || !job.exact_match?.passed)
    throw new Error(`the engine did not convert the icon: ${JSON.stringify(job).slice(0, 200)}`);
  return performance.now() - started;
}

function ratioLine(figure, measured, floor, unit, goal) {
  const ratio = measured / floor;
  const verdict = ratio <= goal ? "met" : "missed";
  console.log(`ratio | ${figure} | ${measured.toFixed(0)} ${unit} | ${floor.toFixed(0)} ${unit} | ` +
              `${ratio.toFixed(2)} | at most ${goal}: ${verdict}`);
}

async function main() {
  const png = iconPng();
  // The first start launches the local engine; it keeps running for every later start.
  const engineHome = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-bench-engine-"));
  let site;
  try {
    const first = await startApplication({}, {engineHome});
    const {browser, page} = await attachToPage(first);
    const token = first.token();
    await directRoundTrip(png, token, "warm.png"); // the engine's first conversion is slower
    const throughPage = [], direct = [];
    for (let i = 0; i < RUNS; i++) {
      throughPage.push(await pageRoundTrip(page, png, `page${i}.png`));
      direct.push(await directRoundTrip(png, token, `direct${i}.png`));
    }
    await page.close();
    await waitFor("the application to end", () => first.child.exitCode !== null, 30000);
    await browser.close();
    await cleanUp(first, {keepEngine : true});

    site = await startStaticServer();
    const url = `${site.origin}/index.html`;
    const starts = [], floors = [];
    for (let i = 0; i < RUNS; i++) {
      starts.push(await applicationStart(engineHome));
      floors.push(await chromiumStart(url));
    }
    const list = (values) => values.map(Math.round).join(", ");
    console.log(`start to first paint (ms): application ${list(starts)}; Chromium alone ${
        list(floors)}`);
    console.log(`512 x 512 icon (ms): through the page ${list(throughPage)}; direct ${
        list(direct)}`);
    ratioLine(`application start to first paint / Chromium alone, same page (median of ${RUNS})`,
              median(starts), median(floors), "ms", START_GOAL);
    ratioLine(`512 x 512 PNG through the page / direct POST /v1/vectorize (median of ${RUNS})`,
              median(throughPage), median(direct), "ms", ROUND_TRIP_GOAL);
  } finally {
    await site?.close();
    await stopEngine(engineHome);
    fs.rmSync(engineHome, {recursive : true, force : true});
  }
}

await main();
