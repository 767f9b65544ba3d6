// The window a newcomer sees: the application started without a display exactly as scripts/run
// starts it after its build (scripts/start-app, which runs it under xvfb-run), then
// scripts/screenshot-app with no display named, saves a picture of the 1100 x 740 window with
// the page drawn in it. The picture stays in the build tree (build/tests/screenshot-app.png).
// The two scripts share the display's files through a folder of the test's own rather than
// build/, where an application that scripts/run started from this tree keeps its own.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {after, test} from "node:test";
import {fileURLToPath} from "node:url";

import {sleep, waitFor} from "../../../ui/tests/browser/harness.mjs";

import {
  alive,
  attachToPage,
  BIN_DIR,
  cleanUp,
  runToEnd,
  START_SCRIPT,
  startApplication,
  withoutDisplay,
} from "./application.mjs";

const REPOSITORY = fileURLToPath(new URL("../../../../../", import.meta.url));
const SCREENSHOT_SCRIPT = path.join(REPOSITORY, "scripts", "screenshot-app");
const RUN_FILES =
    [ "run-display", "run-xauthority" ].map((name) => path.join(REPOSITORY, "build", name));
const PICTURE = path.join(BIN_DIR, "..", "tests", "screenshot-app.png");

// The tree's own run files as they are: an application that scripts/run started from this tree
// may be running beside the test, and its files outlive the test's, which go to a folder of the
// test's own.
const runFilesNow = () => RUN_FILES.map(
    (file) => fs.existsSync(file) ? fs.readFileSync(file, "utf8") : null);

let app;
let browser;
const runFolder = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-e2e-run-"));
after(async () => {
  await browser?.close().catch(() => {});
  await cleanUp(app);
  fs.rmSync(runFolder, {recursive : true, force : true});
});

// Width, height and the number of distinct colours of a picture, as ImageMagick reads it.
async function describePicture(file) {
  const {code, stdout, stderr} = await runToEnd("identify", [ "-format", "%w %h %k", file ]);
  assert.equal(code, 0, stderr);
  const [width, height, colours] = stdout.trim().split(" ").map(Number);
  return {width, height, colours};
}

// The files in `folder` with their contents, by name.
function filesIn(folder) {
  return Object.fromEntries(fs.readdirSync(folder).sort().map(
      (name) => [name, fs.readFileSync(path.join(folder, name), "utf8")]));
}

// A second start of the same user's application (same home, so the same cache folder) while the
// first runs does not become the application: the first's display files stay as they were, so
// scripts/screenshot-app still reaches its window, and the second start says why it ended.
test("a second start leaves the running application's display files", async (t) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-e2e-second-"));
  const first = await startApplication({SIGMO_RUN_FOLDER : folder}, {startScript : true});
  let firstBrowser;
  t.after(async () => {
    await firstBrowser?.close().catch(() => {});
    await cleanUp(first);
    fs.rmSync(folder, {recursive : true, force : true});
  });
  ({browser : firstBrowser} = await attachToPage(first));
  const filesOfTheFirst = filesIn(folder);
  assert.deepEqual(Object.keys(filesOfTheFirst), [ "run-display", "run-xauthority" ]);

  const second = await runToEnd(START_SCRIPT, [], withoutDisplay(first.environment));
  assert.notEqual(second.code, 0, `the second start ran:\n${second.stderr}`);
  assert.deepEqual(filesIn(folder), filesOfTheFirst, "the first one's display files");
  assert.ok(alive(first.child.pid), "the first application ended");
  assert.match(second.stderr, /^start-app: the application is already running/m, second.stderr);

  const environment = withoutDisplay(process.env);
  delete environment.SIGMO_APP_DISPLAY;
  environment.SIGMO_RUN_FOLDER = folder;
  const shot =
      await runToEnd(SCREENSHOT_SCRIPT, [ path.join(first.home, "shot.png") ], environment);
  assert.equal(shot.code, 0, `scripts/screenshot-app failed:\n${shot.stderr}`);
});

// scripts/screenshot-app tried while the application starts, before its window is there, comes
// and goes on the display. A display that starts over once its last program has left drops a
// program that is connecting at that moment: Chromium, which then ends with the application.
// What a program leaves on the display (a property of the screen) shows whether it started over;
// Chromium runs headless here, so nothing else holds the display.
test(
    "the display scripts/start-app gives stays as it is when its last program leaves",
    async (t) => {
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), "sigmo-e2e-display-"));
      const started = await startApplication(
          {SIGMO_RUN_FOLDER : folder, CEF_SIM_CHROMIUM_HEADLESS : "1"}, {startScript : true});
      t.after(async () => {
        await cleanUp(started);
        fs.rmSync(folder, {recursive : true, force : true});
      });
      const read = (name) => fs.readFileSync(path.join(folder, name), "utf8").trim();
      await waitFor("the display's files", () => fs.existsSync(path.join(folder, "run-display")));
      const environment = {
        ...withoutDisplay(process.env),
        DISPLAY : read("run-display"),
        XAUTHORITY : read("run-xauthority"),
      };
      const set = await runToEnd(
          "xprop", [ "-root", "-f", "SIGMO_MARK", "8s", "-set", "SIGMO_MARK", "left" ], environment);
      assert.equal(set.code, 0, set.stderr);
      await sleep(200); // the display has seen the program leave
      const found = await runToEnd("xprop", [ "-root", "SIGMO_MARK" ], environment);
      assert.match(found.stdout, /^SIGMO_MARK\(STRING\) = "left"$/m, found.stdout + found.stderr);
      assert.ok(alive(started.child.pid), `the application ended:\n${started.stderr()}`);
    });

test(
    "scripts/screenshot-app saves the window scripts/start-app opened without a display",
    async () => {
      const othersRunFiles = runFilesNow();
      app = await startApplication({SIGMO_RUN_FOLDER : runFolder}, {startScript : true});
      let page;
      // Once the page polls the local engine, it has been drawn in the window.
      ({browser, page} = await attachToPage(app));

      fs.rmSync(PICTURE, {force : true});
      const environment = withoutDisplay(process.env);
      delete environment.SIGMO_APP_DISPLAY;
      environment.SIGMO_RUN_FOLDER = runFolder;
      const shot = await runToEnd(SCREENSHOT_SCRIPT, [ PICTURE ], environment);
      assert.equal(shot.code, 0, `scripts/screenshot-app failed:\n${shot.stderr}`);
      const picture = await describePicture(PICTURE);
      assert.deepEqual({width : picture.width, height : picture.height},
                       {width : 1100, height : 740});
      // A window that shows nothing is one colour; the page's text and boxes are many.
      assert.ok(picture.colours >= 32, `the picture has ${picture.colours} colours`);

      // The user closes the window: the application ends with 0, xvfb-run after it, and the
      // virtual display's files for scripts/screenshot-app go with them.
      await page.close();
      const ended = await Promise.race(
          [ app.exited, new Promise((resolve) => setTimeout(() => resolve(null), 30000).unref()) ]);
      assert.ok(ended, "the application did not end after its window closed");
      assert.deepEqual({code : ended.code, signal : ended.signal}, {code : 0, signal : null},
                       ended.stderr);
      assert.deepEqual(fs.readdirSync(runFolder), [], "files that outlived the application");
      assert.deepEqual(runFilesNow(), othersRunFiles, "the run files of another application");
    });
