// Runs the page as the application does: served from its own origin (wendra.localhost), talking
// cross-origin to a real local engine on loopback, in the system's Chromium.
import {spawn} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {chromium} from "playwright-core";

export const UI_ROOT = fileURLToPath(new URL("../../", import.meta.url));
const BIN_DIR = process.env.SIGMO_BIN_DIR ?? path.resolve(UI_ROOT, "../../../build/bin");
const ENGINE_SCRIPT = path.join(BIN_DIR, "binaries", "sigmo_gui_http.py");

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A bound against a hang, not a speed goal: on a loaded two-core machine an engine's start took
// 8 s and a page's first polling rounds 6 s.
export async function waitFor(what, check, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value)
      return value;
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const CONTENT_TYPES = {
  ".html" : "text/html; charset=utf-8",
  ".css" : "text/css; charset=utf-8",
  ".js" : "text/javascript; charset=utf-8",
  ".mjs" : "text/javascript; charset=utf-8",
};

// Serves index.html and src/ of the front end, the way the asset protocol does.
export async function startStaticServer() {
  const server = http.createServer((request, response) => {
    const {pathname} = new URL(request.url, "http://wendra.localhost");
    const file = path.join(UI_ROOT, path.normalize(pathname));
    const type = CONTENT_TYPES[path.extname(file)];
    const servable = pathname === "/index.html" || pathname.startsWith("/src/");
    if (!servable || !type || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {"Content-Type" : type, "Cache-Control" : "no-store"});
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin : `http://wendra.localhost:${server.address().port}`,
    close : () => new Promise((resolve) => server.close(resolve)),
  };
}

// Session homes outlive a stopped engine (a restarted one reuses its token), so they are
// removed when the test process ends, together with any engine a failed test left running.
const homes = [];
const engines = [];
process.on("exit", () => {
  for (const child of engines) {
    if (child.exitCode === null)
      child.kill("SIGTERM");
  }
  homes.forEach((home) => fs.rmSync(home, {recursive : true, force : true}));
});

function temporaryHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-ui-home-"));
  homes.push(home);
  return home;
}

const PORT_IN_USE_EXIT = 3;

function readText(file) {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return "";
  }
}

// One engine process with its own session home and request log. `port` 9860 is the product's
// fixed port (callers hold the ctest lock for it); the default is a free one, chosen again when
// another process took it between the look and the engine's bind.
export async function startEngine({port, home} = {}) {
  if (!fs.existsSync(ENGINE_SCRIPT))
    throw new Error(`local engine not built: ${ENGINE_SCRIPT}`);
  home ??= temporaryHome();
  if (port !== undefined)
    return spawnEngine(port, home);
  for (let attempt = 1;; attempt++) {
    try {
      return await spawnEngine(await freePort(), home);
    } catch (error) {
      if (error.exitCode !== PORT_IN_USE_EXIT || attempt === 5)
        throw error;
    }
  }
}

async function spawnEngine(port, home) {
  const logFile = path.join(home, "requests.jsonl");
  const child = spawn("/usr/bin/python3", [ "-s", ENGINE_SCRIPT ], {
    env : {
      ...process.env,
      SIGMO_GUI_HOME : home,
      SIGMO_ENGINE_PORT : String(port),
      SIGMO_ENGINE_REQUEST_LOG : logFile,
      PYTHONNOUSERSITE : "1",
      PYTHONDONTWRITEBYTECODE : "1",
    },
    stdio : [ "ignore", "ignore", "pipe" ],
  });
  engines.push(child);
  let stderr = "";
  child.stderr.on("data", (data) => (stderr += data));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor(`the engine on port ${port}`, async () => {
      if (child.exitCode !== null)
        throw new Error(`the engine exited with ${child.exitCode}`);
      // Another engine may answer on the same port; this one is up once its own pid file
      // exists (written before it serves) and the port answers.
      if (readText(path.join(home, "sigmo-engine.pid")).trim() !== String(child.pid))
        return false;
      try {
        return (await fetch(`${base}/health`)).ok;
      } catch {
        return false;
      }
    });
  } catch (error) {
    child.kill("SIGTERM");
    throw Object.assign(new Error(`${error.message}: ${stderr}`), {exitCode : child.exitCode});
  }
  const token = fs.readFileSync(path.join(home, "gui-session"), "utf8").trim();
  return {
    port,
    home,
    base,
    token,
    // One entry per request the engine saw, oldest first. A line still being written (no
    // line break yet) is left for the next look.
    requests() {
      if (!fs.existsSync(logFile))
        return [];
      return fs.readFileSync(logFile, "utf8")
          .split("\n")
          .slice(0, -1)
          .map((line) => JSON.parse(line));
    },
    // A client other than the page: the same calls, made from node with the token.
    async call(method, route, body) {
      const headers = {"X-Sigmo-Gui-Session" : token};
      if (body)
        headers["Content-Type"] = "application/json";
      const response =
          await fetch(base + route, {method, headers, body : body && JSON.stringify(body)});
      const answer = await response.json();
      if (!response.ok)
        throw new Error(`${method} ${route}: ${response.status} ${answer.error}`);
      return answer;
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
    },
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath : "/usr/bin/chromium",
    headless : true,
    args : [
      "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"
    ],
  });
}

// Opens the page at the window's size. `bootstrap` becomes window.__ORBEL_SIGMO__ and
// `guiSession` the host's answer to "gui_session" (a host global only when it is given), both
// in place before the page's own scripts run, as the application's initialization scripts are.
export async function openPage(browser, origin, {bootstrap, guiSession} = {}) {
  const context = await browser.newContext({viewport : {width : 1100, height : 740}});
  // Only the app's origin may reach loopback, as in the application.
  await context.grantPermissions([ "local-network-access" ], {origin});
  await context.addInitScript(({bootstrap, guiSession}) => {
    if (bootstrap)
      window.__ORBEL_SIGMO__ = bootstrap;
    if (guiSession !== undefined) {
      window.__WENDRA__ = {
        core : {
          invoke : async (command) => {
            if (command !== "gui_session")
              throw new Error(`unknown command ${command}`);
            return guiSession;
          },
        },
      };
    }
  }, {bootstrap, guiSession});
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error));
  await page.goto(`${origin}/index.html`);
  return page;
}

// Hands files to the page as a drop on the drop zone; several drops go in one turn of the
// page's event loop.
export function dropFiles(page, drops) {
  const encoded = drops.map(
      (files) => files.map(({name, bytes}) => ({name, base64 : bytes.toString("base64")})));
  return page.evaluate((drops) => {
    const zone = document.getElementById("drop");
    for (const files of drops) {
      const transfer = new DataTransfer();
      for (const {name, base64} of files) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        transfer.items.add(new File([ bytes ], name, {type : "image/png"}));
      }
      zone.dispatchEvent(
          new DragEvent("drop", {dataTransfer : transfer, bubbles : true, cancelable : true}));
    }
    return document.getElementById("file").disabled;
  }, encoded);
}

export function dataUrlBytes(url) { return Buffer.from(url.slice(url.indexOf(",") + 1), "base64"); }

// Starts the static site, the browser and an engine, one at a time; a failure stops what had
// already started before it is reported.
export async function startSuite(engineOptions = {}) {
  const suite = {};
  try {
    suite.site = await startStaticServer();
    suite.browser = await launchBrowser();
    suite.engine = await startEngine(engineOptions);
    return suite;
  } catch (error) {
    await stopSuite(suite);
    throw error;
  }
}

export async function stopSuite({site, browser, engine} = {}) {
  await browser?.close();
  await site?.close();
  await engine?.stop();
}
