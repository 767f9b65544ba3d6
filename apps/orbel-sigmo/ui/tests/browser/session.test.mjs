// Which session token the page presents, read from the engine's own request log. The engine
// runs on a free port handed over by the bootstrap global; the cases without that global, which
// fall back to the product's fixed port, are in default-port.test.mjs.
import assert from "node:assert/strict";
import {after, before, test} from "node:test";

import {openPage, startSuite, stopSuite, waitFor} from "./harness.mjs";
import {sessionSeen} from "./session-cases.mjs";

let engine;
let site;
let browser;

before(async () => ({site, browser, engine} = await startSuite()));
after(() => stopSuite({site, browser, engine}));

test("the bootstrap token unless the host answers gui_session with another", async () => {
  const bootstrap = (session) => ({apiBase : engine.base, session});
  const cases = [
    [ "bootstrap only", {bootstrap : bootstrap(engine.token)}, "right" ],
    [
      "empty gui_session keeps the bootstrap token",
      {bootstrap : bootstrap(engine.token), guiSession : ""}, "right"
    ],
    [
      "gui_session replaces the bootstrap token",
      {bootstrap : bootstrap("stale"), guiSession : engine.token}, "right"
    ],
    [ "a stale bootstrap token alone", {bootstrap : bootstrap("stale")}, "wrong" ],
  ];
  for (const [name, options, expected] of cases) {
    assert.deepEqual(await sessionSeen(engine, browser, options), [ expected ], name);
  }
});

test("a token handed over later is used from the next request on", async () => {
  const page = await openPage(browser, site.origin,
                              {bootstrap : {apiBase : engine.base, session : "stale"}});
  await page.waitForFunction(() => document.getElementById("status").textContent ===
                                   "missing or invalid session token");
  const requests = () => engine.requests().filter((entry) => entry.method !== "OPTIONS");
  const handedOver = requests().length;
  await page.evaluate((token) => window.__ORBEL_SIGMO_SET_SESSION(token), engine.token);
  const right = () => requests().slice(handedOver).filter((entry) => entry.session === "right");
  await waitFor("two rounds with the new token", () => right().length >= 4);
  // Once a request carried the new token, no later one carries the old.
  const later = requests().slice(handedOver);
  const firstRight = later.findIndex((entry) => entry.session === "right");
  assert.ok(later.slice(firstRight).every((entry) => entry.session === "right"));
  assert.equal(await page.evaluate(() => window.__ORBEL_SIGMO__.session), engine.token);
  await page.context().close();
});
