// Two starts of the same user's application released at the same moment, where there is no
// display (scripts/start-app, under xvfb-run): exactly one runs. The other ends with exit status 1
// and says that the application is already running, or is starting; the one that runs keeps the
// display's files, so scripts/screenshot-app still reaches its window. The two pass the start's
// first look at the lock together, so each round tries the take itself. Each round is a user of
// its own (home, cache, temporary folder, run folder); the starts of a round share them, as two
// starts of one user do.
import assert from "node:assert/strict";
import {spawn, spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {test} from "node:test";
import {fileURLToPath} from "node:url";

import {waitFor} from "../../../ui/tests/browser/harness.mjs";

import {
  APPLICATION,
  cleanUp,
  endApplication,
  engineAnswers,
  runToEnd,
  START_SCRIPT,
  userHome,
  whatTheRunSaw,
  withoutDisplay,
} from "./application.mjs";

const REPOSITORY = fileURLToPath(new URL("../../../../../", import.meta.url));
const SCREENSHOT_SCRIPT = path.join(REPOSITORY, "scripts", "screenshot-app");
const ROUNDS = 10;
const REFUSAL = /^start-app: the application is (already running on display :\d+|starting)\b/m;

// A start of scripts/start-app held at a barrier: it says "ready", then waits for one byte of
// the fifo `gate` before it becomes the start, in a process group of its own as a terminal's
// command is. Shaped as startApplication's runs, for endApplication and cleanUp.
function heldStart(user, gate) {
  const child = spawn(
      "bash", [ "-c", 'echo ready; read -r -n 1 _ <"$1"; exec "$2"', "held", gate, START_SCRIPT ], {
        env : withoutDisplay(user.environment),
        stdio : [ "ignore", "pipe", "pipe" ],
        detached : true
      });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (data) => (stdout += data));
  child.stderr.on("data", (data) => (stderr += data));
  const exited =
      new Promise((resolve) => child.on("exit", (code, signal) => resolve({code, signal, stderr})));
  return {
    ...user,
    child,
    group : true,
    exited,
    ready : () => stdout.startsWith("ready\n"),
    stderr : () => stderr,
  };
}

// The virtual displays of a process group ({display, authority}), from its Xvfb's arguments: a
// display xvfb-run tried and gave up may be among them for a moment, and an Xvfb's arguments
// read empty while it starts or ends.
function displaysOfGroup(leader) {
  const displays = [];
  for (const entry of fs.readdirSync("/proc")) {
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const group = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]);
      const args = fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (name === "Xvfb" && group === leader && args.includes("-auth"))
        displays.push({display : args[1], authority : args[args.indexOf("-auth") + 1]});
    } catch {
      // not a process, or one that just ended
    }
  }
  return displays;
}

// scripts/screenshot-app with no display named: it finds one in the files of `runFolder`.
function screenshot(runFolder, out) {
  const environment = withoutDisplay(process.env);
  delete environment.SIGMO_APP_DISPLAY;
  environment.SIGMO_RUN_FOLDER = runFolder;
  return runToEnd(SCREENSHOT_SCRIPT, [ out ], environment);
}

const readOrNull = (file) => fs.existsSync(file) ? fs.readFileSync(file, "utf8").trim() : null;

// One round: two starts released at once. Returns what went wrong, or null.
async function round() {
  await waitFor("port 9860 to be free", async () => !(await engineAnswers()), 15000);
  const runFolder = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-e2e-run-"));
  // Chromium's own output goes into the start's standard error, which a failure shows.
  const user = await userHome({SIGMO_RUN_FOLDER : runFolder, CEF_SIM_CHROMIUM_OUTPUT : "1"});
  const gate = path.join(user.home, "gate");
  assert.equal(spawnSync("mkfifo", [ gate ]).status, 0);
  // Held open for reading and writing, the fifo neither blocks the starts' opening it nor ends
  // before both have read their byte.
  const gateFd = fs.openSync(gate, "r+");
  const starts = [ heldStart(user, gate), heldStart(user, gate) ];
  try {
    await waitFor("both starts at the barrier", () => starts.every((start) => start.ready()));
    fs.writeSync(gateFd, "go");

    const first = await Promise.race([
      ...starts.map((start) => start.exited.then(() => start)),
      new Promise((resolve) => setTimeout(() => resolve(null), 60000).unref()),
    ]);
    if (!first)
      return "neither start ended within 60 s";
    const [loser, winner] = first === starts[0] ? starts : [ starts[1], starts[0] ];
    const ended = await loser.exited;
    if (ended.code !== 1 || !REFUSAL.test(ended.stderr))
      return `a start ended with ${ended.code ?? ended.signal}: ${ended.stderr.trim()}`;
    if (winner.child.exitCode !== null || winner.child.signalCode !== null) {
      const {code, signal, stderr} = await winner.exited;
      return `both starts ended, the other with ${code ?? signal}: ${stderr.trim()}`;
    }

    // The one that runs names its own display in the files, once it has written them.
    const files = () => ({
      display : readOrNull(path.join(runFolder, "run-display")),
      authority : readOrNull(path.join(runFolder, "run-xauthority")),
    });
    const named = await waitFor("the display's files", () => files().display && files(), 30000)
                      .catch(() => files());
    const isNamed = (own) => own.display === named.display && own.authority === named.authority;
    const own = await waitFor("the running start's display",
                              () => displaysOfGroup(winner.child.pid).find(isNamed), 10000)
                    .catch(() => null);
    if (!own)
      return `the files name ${JSON.stringify(named)}, the running start's displays are ` +
             JSON.stringify(displaysOfGroup(winner.child.pid));

    // scripts/screenshot-app reaches its window through those files once Chromium has drawn it.
    let shot;
    const tryShot = async () => {
      shot = await screenshot(runFolder, path.join(user.home, "shot.png"));
      return shot.code === 0 || winner.child.exitCode !== null;
    };
    await waitFor("the window", tryShot, 60000).catch(() => {});
    if (winner.child.exitCode !== null || winner.child.signalCode !== null) {
      const {code, signal} = await winner.exited;
      return `the start that ran ended with ${code ?? signal}:\n${await whatTheRunSaw(winner)}`;
    }
    if (shot.code !== 0)
      return `scripts/screenshot-app failed: ${shot.stderr.trim()}; the application: ` +
             winner.stderr().trim();
    return null;
  } finally {
    // Both starts end before the engine and the home they share go.
    for (const start of starts)
      await endApplication(start);
    await cleanUp(starts[0]);
    fs.closeSync(gateFd);
    fs.rmSync(runFolder, {recursive : true, force : true});
  }
}

test(`two starts at the same moment leave one running, in each of ${ROUNDS} rounds`, async () => {
  assert.ok(fs.existsSync(APPLICATION), `the application is not built: ${APPLICATION}`);
  const wrong = [];
  for (let index = 1; index <= ROUNDS; index++) {
    const fault = await round();
    if (fault)
      wrong.push(`round ${index}: ${fault}`);
  }
  assert.deepEqual(wrong, [], `${wrong.length} of ${ROUNDS} rounds went wrong`);
});
