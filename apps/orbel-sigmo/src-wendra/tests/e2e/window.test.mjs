// The application end to end on the real Chromium backend: a PNG picked in its window comes back
// from the local engine as a verified SVG and PDF, the SVG draws the PNG's pixels, the token came
// through the "ipc" protocol, and closing the window ends the application cleanly while the
// engine keeps running.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {afterEach, describe, test} from "node:test";

import {samplePng} from "../../../ui/tests/browser/png.mjs";
import {sleep, waitFor} from "../../../ui/tests/browser/harness.mjs";
import {
  alive,
  APP_PAGE,
  attachToPage,
  cleanUp,
  ENGINE_BASE,
  engineAnswers,
  startApplication,
  whatTheRunSaw,
} from "./application.mjs";

const PASSED = "exact-match 통과 · 불투명 RGBA 바이트 일치";
const CONVERTING = "변환 중…";

let app;
let browser;
afterEach(async (t) => {
  if (!t.passed && app && !app.seenShown)
    console.error(await whatTheRunSaw(app));
  await browser?.close().catch(() => {});
  await cleanUp(app);
  app = browser = undefined;
});

// What the result column shows.
const result = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  return {
    status : $("status").textContent,
    match : $("match").textContent,
    svg : $("svg-preview").getAttribute("src") ?? "",
    svgLink : $("dl-svg").hidden ? "" : $("dl-svg").href,
    pdfLink : $("dl-pdf").hidden ? "" : $("dl-pdf").href,
    busy : $("file").disabled,
  };
});

// Draws the image at `source` on a canvas at the given size; its RGBA bytes as an array.
const pixelsIn = (page, source, width, height) => page.evaluate(async ({source, width, height}) => {
  const image = new Image();
  image.src = source;
  await image.decode();
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  context.drawImage(image, 0, 0, width, height);
  return Array.from(context.getImageData(0, 0, width, height).data);
}, {source, width, height});

// Indices of the first few pixels that differ, for the failure message.
function differingPixels(a, b) {
  const found = [];
  for (let i = 0; i < a.length && found.length < 5; i += 4) {
    if (a.slice(i, i + 4).join() !== b.slice(i, i + 4).join())
      found.push(`${i / 4}: ${a.slice(i, i + 4)} vs ${b.slice(i, i + 4)}`);
  }
  return found;
}

describe("the application on Chromium", () => {
  test("a picked PNG comes back as an SVG of the same pixels and a PDF, a refused file leaves " +
           "it shown, and closing ends the application with 0",
       async () => {
         app = await startApplication();
         let page;
         ({browser, page} = await attachToPage(app));

         // The page's area has the size the application asks for its window.
         await waitFor("the window's size", () => page.evaluate(
             () => innerWidth === 1100 && innerHeight === 740), 10000)
             .catch(async () => assert.fail(`page area ${
                 await page.evaluate(() => [innerWidth, innerHeight])}, not 1100 x 740`));

         // The page asked the host for its token through the "ipc" protocol at start, and the
         // host answers the session file's token.
         const token = app.token();
         assert.ok(token.length > 0);
         const ipcRequests = await page.evaluate(
             () => performance.getEntriesByType("resource")
                       .map((entry) => entry.name)
                       .filter((name) => name.startsWith("http://ipc.localhost/")));
         assert.deepEqual(ipcRequests, [ "http://ipc.localhost/gui_session" ]);
         assert.equal(await page.evaluate(() => window.__WENDRA__.core.invoke("gui_session")),
                      token);

         const width = 24, height = 16;
         const png = samplePng(width, height);
         await page.setInputFiles("#file", {name : "bands.png", mimeType : "image/png", buffer : png});
         const shown = await waitFor("the verdict", async () => {
           const state = await result(page);
           return state.match && state.svgLink && state.pdfLink && !state.busy ? state : null;
         }, 30000);
         assert.equal(shown.match, PASSED, JSON.stringify(shown));
         assert.equal(shown.status, "");
         assert.match(shown.svg, /^data:image\/svg\+xml/);
         assert.match(shown.svgLink, /^data:image\/svg\+xml/);
         assert.match(shown.pdfLink, /^data:application\/pdf/);
         assert.equal(await page.isVisible("#svg-preview"), true);

         // The SVG the link saves draws exactly the PNG's pixels.
         const pngPixels =
             await pixelsIn(page, `data:image/png;base64,${png.toString("base64")}`, width, height);
         const svgPixels = await pixelsIn(page, shown.svgLink, width, height);
         assert.deepEqual(differingPixels(svgPixels, pngPixels), []);

         // A file named .png that is not one: the engine refuses it, its message shows, the
         // page is usable again and the result shown before stays.
         await page.setInputFiles(
             "#file", {name : "renamed.png", mimeType : "image/png", buffer : Buffer.from("GIF89a")});
         const refused = await waitFor("the refusal", async () => {
           const state = await result(page);
           return state.status && state.status !== CONVERTING && !state.busy ? state : null;
         }, 30000);
         assert.deepEqual(refused, {...shown, status : "not a PNG file"});

         // The user closes the window: the application ends with 0, nothing on standard error
         // (the engine layer writes each ledger finding there), and the local engine stays.
         await page.close();
         const ended = await Promise.race(
             [ app.exited, new Promise((resolve) => setTimeout(() => resolve(null), 30000).unref()) ]);
         assert.ok(ended, "the application did not end after its window closed");
         assert.deepEqual({code : ended.code, signal : ended.signal}, {code : 0, signal : null},
                          ended.stderr);
         assert.doesNotMatch(ended.stderr, /cef_sim:/);
         assert.equal(ended.stderr, "");
         assert.ok(alive(app.enginePid()), "the local engine ended with the application");
         assert.ok(await engineAnswers());
       });

  test("a page whose gui_session the host refuses still checks health and polls", async () => {
    app = await startApplication();
    let page;
    ({browser, page} = await attachToPage(app));

    // The command goes to the host's "ipc" protocol with a body type it does not take, so the
    // host itself refuses it; the page then starts again from the beginning.
    const answers = [];
    page.on("response", (response) => {
      if (response.url() === "http://ipc.localhost/gui_session")
        answers.push(response.status());
    });
    await page.route("http://ipc.localhost/gui_session", (route) => route.continue({
      headers : {...route.request().headers(), "content-type" : "text/plain"},
    }));
    await page.reload();

    const engineRequests = () => page.evaluate(
        (base) => performance.getEntriesByType("resource")
                      .map((entry) => entry.name.slice(base.length))
                      .filter((name) => name.startsWith("/")),
        ENGINE_BASE);
    // Without a token (the bootstrap ran for the first document only) the engine refuses the
    // rounds, and the page shows that and keeps polling.
    const seen = await waitFor("two polling rounds after the refusal", async () => {
      const names = await engineRequests().catch(() => []);
      return names.filter((name) => name === "/v1/ui/heartbeat").length >= 2 ? names : null;
    }, 30000);
    assert.deepEqual(answers, [ 415 ]);
    assert.equal(seen[0], "/health", JSON.stringify(seen));
    assert.equal(await page.textContent("#status"), "missing or invalid session token");
  });

  test("a killed renderer of the app page comes back when recovery is on", async () => {
    app = await startApplication({WENDRA_CEF_RECOVER_APP_RENDERERS : "1"});
    let page;
    ({browser, page} = await attachToPage(app));
    await page.evaluate(() => (window.beforeCrash = true));
    const session = await page.context().newCDPSession(page);
    session.send("Page.crash").catch(() => {}); // no answer comes from a dead renderer
    await waitFor("the renderer's death", () => new Promise((resolve) => {
      page.once("crash", () => resolve(true));
      setTimeout(() => resolve(page.isClosed()), 1000);
    }), 10000).catch(() => {});

    // A fresh attachment sees the page the runtime reloaded, polling again.
    await browser.close();
    browser = undefined;
    const back = await waitFor("the page to come back", async () => {
      const attached = await attachToPage(app);
      browser = attached.browser;
      if (await attached.page.evaluate(() => window.beforeCrash === undefined).catch(() => false))
        return attached.page;
      await browser.close();
      browser = undefined;
      return null;
    }, 60000);
    assert.equal(back.url(), APP_PAGE);
    assert.equal(await back.evaluate(() => document.title), "Orbel Sigmo");
    assert.equal(app.child.exitCode, null, "the application still runs");
  });

  test("a PNG dropped outside the drop zone leaves the page in place", async () => {
    app = await startApplication();
    let page;
    ({browser, page} = await attachToPage(app));
    await page.evaluate(() => (window.beforeDrop = true));
    const file = path.join(app.home, "dropped.png");
    fs.writeFileSync(file, samplePng());

    // A real drop through the browser: on the preview column, which takes no drops, Chromium
    // navigates to the file.
    const place = await page.evaluate(() => {
      const box = document.getElementById("preview-pane").getBoundingClientRect();
      return {x : box.x + box.width / 2, y : box.y + box.height / 2};
    });
    const session = await page.context().newCDPSession(page);
    const asked = [];
    session.on("Page.frameRequestedNavigation", ({url}) => asked.push(url));
    await session.send("Page.enable");
    const drop = async (at) => {
      const data = {items : [], files : [ file ], dragOperationsMask : 1};
      for (const type of [ "dragEnter", "dragOver", "drop" ])
        await session.send("Input.dispatchDragEvent", {type, ...at, data});
    };
    await drop(place);

    // The drop asked for the file's URL; a navigation the runtime allowed would start at once
    // after that, so a page still in place a moment later stayed.
    await waitFor("the dropped file's navigation request",
                  () => asked.some((url) => url.startsWith("file:")), 30000);
    await sleep(1000);
    assert.equal(page.url(), APP_PAGE);
    assert.equal(await page.evaluate(() => window.beforeDrop), true);
    assert.equal(app.child.exitCode, null, "the application still runs");

    // The same drop on the drop zone reaches the page: the drop above was a real one.
    const zone = await page.evaluate(() => {
      const box = document.getElementById("drop").getBoundingClientRect();
      return {x : box.x + box.width / 2, y : box.y + box.height / 2};
    });
    await drop(zone);
    const shown = await waitFor("the verdict", async () => {
      const state = await result(page);
      return state.match && !state.busy ? state : null;
    }, 30000);
    assert.equal(shown.match, PASSED, JSON.stringify(shown));
  });
});
