// The page script and both protocols in the system's Chromium: a test server answers
// wendra.localhost and ipc.localhost on one free port through the real protocol handlers.
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import {fileURLToPath} from "node:url";
import {after, before, test} from "node:test";
import {chromium} from "playwright-core";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SERVER = process.env.WENDRA_PROTOCOL_SERVER;
const PAGE_SCRIPT = fs.readFileSync(
    process.env.WENDRA_PAGE_SCRIPT ?? path.join(HERE, "../../js/wendra_page.js"), "utf8");

let server;
let port;
let browser;

before(async () => {
  assert.ok(SERVER, "WENDRA_PROTOCOL_SERVER names the test server");
  server = spawn(SERVER, [], {stdio: ["pipe", "pipe", "inherit"]});
  const lines = readline.createInterface({input: server.stdout});
  port = Number(await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    server.once("exit", (code) => reject(new Error(`the test server exited with ${code}`)));
  }));
  assert.notEqual(port, 9860);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
      "--host-resolver-rules=MAP wendra.localhost 127.0.0.1, MAP ipc.localhost 127.0.0.1",
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.stdin.end();
});

// Opens `origin`/index.html with the page script in place before the page's own scripts, as
// the runtime injects it.
async function open(origin) {
  const context = await browser.newContext();
  await context.addInitScript(PAGE_SCRIPT);
  const page = await context.newPage();
  const response = await page.goto(`${origin}/index.html`);
  assert.equal(response.status(), 200);
  assert.match(response.headers()["content-type"], /^text\/html/);
  await page.waitForFunction(() => document.getElementById("ready").dataset.loaded === "1");
  return page;
}

const invoke = (page, cmd, args) => page.evaluate(async ([cmd, args]) => {
  try {
    return {value: await window.__WENDRA__.core.invoke(cmd, args)};
  } catch (error) {
    return {error: error.message, code: error.code};
  }
}, [cmd, args]);

test("invoke from the application's origin reaches the command handler", async () => {
  const page = await open(`http://wendra.localhost:${port}`);
  assert.deepEqual(await invoke(page, "echo", {a: [1, "é"], b: null}),
                   {value: {a: [1, "é"], b: null}});
  assert.deepEqual(await invoke(page, "missing"),
                   {error: "command not found: missing", code: "command_not_found"});
  assert.deepEqual(await invoke(page, "plugin:app|name"),
                   {error: "command not allowed: plugin:app|name", code: "permission_denied"});
  await page.context().close();
});

test("the same page from another origin is refused before the handler", async () => {
  const app = await open(`http://wendra.localhost:${port}`);
  const before = (await invoke(app, "calls")).value;

  const foreign = await open(`http://127.0.0.1:${port}`);
  const refused = await invoke(foreign, "echo", {a: 1});
  assert.ok(refused.error, "the foreign page's invoke rejects");
  assert.equal(refused.code, undefined); // the browser hides the refusal's body from the page

  // Only the app's own "calls" reached the handler.
  assert.deepEqual(await invoke(app, "calls"), {value: before + 1});
  await foreign.context().close();
  await app.context().close();
});
