// The application as a user starts it, on the real Chromium backend: build/bin/orbel-sigmo with
// its own home, remote debugging opted in on a free port, and playwright-core attached to the
// page through that port. The local engine it starts uses the product's fixed port 9860, so the
// callers hold the ctest lock for it. A run may also start it as scripts/run does after its
// build, through scripts/start-app, without a display.
import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {chromium} from "playwright-core";

import {freePort, sleep, waitFor} from "../../../ui/tests/browser/harness.mjs";

const REPOSITORY = fileURLToPath(new URL("../../../../../", import.meta.url));
export const BIN_DIR = process.env.SIGMO_BIN_DIR ?? path.join(REPOSITORY, "build", "bin");
export const APPLICATION = path.join(BIN_DIR, "orbel-sigmo");
export const START_SCRIPT = path.join(REPOSITORY, "scripts", "start-app");
export const APP_PAGE = "http://wendra.localhost/index.html";
export const ENGINE_BASE = "http://127.0.0.1:9860";

export async function engineAnswers() {
  try {
    return (await fetch(`${ENGINE_BASE}/health`)).ok;
  } catch {
    return false;
  }
}

// Runs a program to its end: {code, stdout, stderr}.
export function runToEnd(program, args, environment) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, {env : environment, stdio : [ "ignore", "pipe", "pipe" ]});
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (data) => (stdout += data));
    child.stderr.on("data", (data) => (stderr += data));
    child.on("error", reject);
    child.on("close", (code) => resolve({code, stdout, stderr}));
  });
}

// A process that no longer exists, or one this user may not signal, is not alive.
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The environment a user's start would have, without the suites' engine settings: no
// "simulated" backend, no scripted user, and a home and temporary folder of the test's own.
function applicationEnvironment(home, engineHome, debuggingPort, extra) {
  const environment = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (!name.startsWith("CEF_") && !name.startsWith("WENDRA_") && !name.startsWith("XDG_"))
      environment[name] = value;
  }
  return {
    ...environment,
    HOME : home,
    XDG_DATA_HOME : path.join(home, "data"),
    XDG_CACHE_HOME : path.join(home, "cache"),
    XDG_CONFIG_HOME : path.join(home, "config"),
    TMPDIR : path.join(home, "tmp"),
    SIGMO_GUI_HOME : engineHome,
    WENDRA_CEF_REMOTE_DEBUGGING_PORT : String(debuggingPort),
    // The engine layer's event log, read back when a test fails (`whatTheRunSaw`).
    CEF_SIM_EVENT_LOG : path.join(home, "events.jsonl"),
    ...extra,
  };
}

// The environment without a display: no X or Wayland display, and no X authority file.
export function withoutDisplay(environment) {
  const {DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, ...rest} = environment;
  return rest;
}

// A user of the test's own, for one run or for several starts of the same user: a home with its
// data, cache, configuration and temporary folders, the engine's home (`engineHome` when given),
// and the environment a start gets (a display's variables included), with a free debugging port.
export async function userHome(extra = {}, {engineHome} = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-e2e-home-"));
  // The folders exist, so the engine's cache (and Chromium's profile in it) is the run's own
  // rather than the shared one under the temporary folder, which is the run's own as well.
  for (const folder of [ "data", "cache", "config", "tmp" ])
    fs.mkdirSync(path.join(home, folder));
  if (!engineHome) {
    engineHome = path.join(home, "engine");
    fs.mkdirSync(engineHome);
  }
  const debuggingPort = await freePort();
  const environment = applicationEnvironment(home, engineHome, debuggingPort, extra);
  return {home, engineHome, environment, debuggingPort};
}

// One run of the application. `exited` resolves to {code, signal, stderr}; `engineHome` holds
// the session token and the pid file of the local engine it started; `environment` is the one
// it was started with (a display's variables included). A given `engineHome`
// outlives the run, and with `engineRunning` the engine it names is already running. With
// `startScript` it runs as scripts/start-app starts it where there is no display: under
// xvfb-run, all in a process group of its own.
export async function startApplication(extra = {},
                                       {engineHome, engineRunning = false, startScript = false} = {}) {
  if (!fs.existsSync(APPLICATION))
    throw new Error(`the application is not built: ${APPLICATION}`);
  if (!engineRunning && await engineAnswers())
    throw new Error("port 9860 answers before the test started an engine");
  const user = await userHome(extra, {engineHome});
  const {home, environment, debuggingPort} = user;
  engineHome = user.engineHome;
  const spawned = Date.now();
  const child = spawn(startScript ? START_SCRIPT : APPLICATION, [], {
    env : startScript ? withoutDisplay(environment) : environment,
    stdio : [ "ignore", "ignore", "pipe" ],
    detached : startScript,
  });
  let stderr = "";
  child.stderr.on("data", (data) => (stderr += data));
  // Resolved on exit, not on the pipe's end: whatever the application started may hold it.
  const exited = new Promise(
      (resolve) => child.on("exit", (code, signal) => resolve({code, signal, stderr})));
  return {
    child,
    group : startScript,
    home,
    engineHome,
    environment,
    debuggingPort,
    spawned,
    exited,
    stderr : () => stderr,
    token : () => fs.readFileSync(path.join(engineHome, "gui-session"), "utf8").trim(),
    enginePid : () => enginePid(engineHome),
  };
}

function enginePid(engineHome) {
  return Number(fs.readFileSync(path.join(engineHome, "sigmo-engine.pid"), "utf8"));
}

// Ends the local engine whose home is `engineHome`, if one runs.
export async function stopEngine(engineHome) {
  let pid;
  try {
    pid = enginePid(engineHome);
  } catch {
    return; // no engine was started
  }
  if (pid && alive(pid)) {
    process.kill(pid, "SIGTERM");
    await waitFor("the local engine to end", () => !alive(pid), 10000).catch(() => {
      if (alive(pid))
        process.kill(pid, "SIGKILL");
    });
  }
}

// Attaches playwright-core to the application's Chromium once its debugging port answers.
export async function attach(app) {
  const endpoint = `http://127.0.0.1:${app.debuggingPort}`;
  await waitFor("the application's debugging port", async () => {
    if (app.child.exitCode !== null)
      throw new Error(`the application exited with ${app.child.exitCode}: ${app.stderr()}`);
    try {
      return (await fetch(`${endpoint}/json/version`)).ok;
    } catch {
      return false;
    }
  }, 30000);
  return chromium.connectOverCDP(endpoint);
}

export function appPages(browser) {
  return browser.contexts().flatMap((context) => context.pages()).filter(
      (page) => page.url().startsWith(APP_PAGE));
}

// What the application's debugging port lists, for a failure's message: each target's type and
// address, without attaching to any.
async function listedTargets(app) {
  try {
    const targets = await (await fetch(`http://127.0.0.1:${app.debuggingPort}/json/list`)).json();
    return JSON.stringify(targets.map((target) => [ target.id, target.type, target.url ]));
  } catch (error) {
    return String(error);
  }
}

// The engine layer's event log, its last 200 lines: among them what the Chromium backend made of
// each target Chromium reported ("chromium_target") and each window it asked a page to open.
function engineEvents(app) {
  let text;
  try {
    text = fs.readFileSync(path.join(app.home, "events.jsonl"), "utf8");
  } catch (error) {
    return String(error);
  }
  const lines = text.split("\n").filter((line) => line !== "");
  return lines.length > 0 ? lines.slice(-200).join("\n") : "(none)";
}

// For a failure's message: the targets Chromium lists, the backend's view of them, and what the
// application has written to standard error so far. `app.seenShown` says a message holds it.
export async function whatTheRunSaw(app) {
  app.seenShown = true;
  return `the targets the debugging port lists: ${await listedTargets(app)}\n` +
         `the engine layer's events:\n${engineEvents(app)}\n` +
         `the application's standard error:\n${app.stderr() || "(empty)"}`;
}

// Attaches to the application's page once its script has made its first polling round, so the
// backend it talks through exists. An attachment made while the window's first target was still
// changing may never list the page, or never finish: it is made again.
export async function attachToPage(app) {
  for (let attempt = 1;; attempt++) {
    let browser = null;
    try {
      browser = await attach(app);
      const page = await waitFor("the application's page", () => appPages(browser)[0], 15000);
      await waitFor("the page's first polling round",
                    () => page.evaluate(() => performance.getEntriesByType("resource").some(
                                            (entry) => entry.name.includes("/v1/jobs/latest")))
                              .catch(() => false), // a navigation in between: ask again
                    30000);
      return {browser, page};
    } catch (error) {
      await browser?.close().catch(() => {});
      if (attempt === 3) {
        error.message += `\n${await whatTheRunSaw(app)}`;
        throw error;
      }
    }
  }
}

// True while a process of the group `pid` leads still runs.
function groupAlive(pid) {
  try {
    process.kill(-pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The pid of the application in the process group `leader` leads, or null.
function applicationIn(leader) {
  for (const entry of fs.readdirSync("/proc")) {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const group = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]);
      if (name === path.basename(APPLICATION) && group === leader)
        return Number(entry);
    } catch {
      // not a process, or one that just ended
    }
  }
  return null;
}

// Sends `signal` to the application. Started through scripts/start-app, it is signalled alone, so
// what started it unwinds as after any end of the application (xvfb-run ends its display and
// removes its files); `wholeGroup` signals everything xvfb-run started.
function signalApplication(app, signal, {wholeGroup = false} = {}) {
  try {
    if (!app.group)
      app.child.kill(signal);
    else if (wholeGroup)
      process.kill(-app.child.pid, signal);
    else
      process.kill(applicationIn(app.child.pid) ?? -app.child.pid, signal);
  } catch {
    // already ended
  }
}

// Ends what a run left: the application if it still runs (with its process group: the virtual
// display and whatever else xvfb-run started), and the local engine it started unless asked to
// keep it; then removes the home.
export async function cleanUp(app, {keepEngine = false} = {}) {
  if (!app)
    return;
  await endApplication(app);
  if (!keepEngine)
    await stopEngine(app.engineHome);
  // Chromium may still be writing its profile there for a moment after the application ended.
  fs.rmSync(app.home, {recursive : true, force : true, maxRetries : 20, retryDelay : 250});
}

// Ends the application if it still runs, with its process group when it has one; the local
// engine and the home stay (another run may share them).
export async function endApplication(app) {
  if (app.child.exitCode === null && app.child.signalCode === null) {
    signalApplication(app, "SIGTERM");
    await Promise.race([ app.exited, new Promise((resolve) => setTimeout(resolve, 5000).unref()) ]);
    if (app.child.exitCode === null)
      signalApplication(app, "SIGKILL", {wholeGroup : true});
  }
  // What outlived the group's leader (the virtual display ends a moment after xvfb-run) is given
  // the time to end by itself, so it leaves no lock files behind, and is killed after that.
  if (app.group) {
    await waitFor("the application's process group to end", () => !groupAlive(app.child.pid), 5000)
        .catch(() => signalApplication(app, "SIGKILL", {wholeGroup : true}));
  }
}
