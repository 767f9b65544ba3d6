// Without the bootstrap global the page talks to the product's fixed address, so this suite runs
// the engine on port 9860 (ctest serialises it with every other user of that port).
import assert from "node:assert/strict";
import {after, before, test} from "node:test";

import {startSuite, stopSuite} from "./harness.mjs";
import {sessionSeen} from "./session-cases.mjs";

let engine;
let site;
let browser;

before(async () => ({site, browser, engine} = await startSuite({port : 9860})));
after(() => stopSuite({site, browser, engine}));

test("without the bootstrap global: the gui_session token, or none", async () => {
  const cases = [
    [ "gui_session only", {guiSession : engine.token}, "right" ],
    [ "an empty gui_session answer", {guiSession : ""}, "absent" ],
    [ "neither", {}, "absent" ],
  ];
  for (const [name, options, expected] of cases) {
    assert.deepEqual(await sessionSeen(engine, browser, options), [ expected ], name);
  }
});
