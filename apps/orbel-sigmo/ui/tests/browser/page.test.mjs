// The page in headless Chromium against a real local engine on a free port, handed to the page
// through the bootstrap global as the application does.
import assert from "node:assert/strict";
import fs from "node:fs";
import {after, before, describe, test} from "node:test";

import {
  dataUrlBytes,
  dropFiles,
  openPage,
  sleep,
  startEngine,
  startSuite,
  stopSuite,
  waitFor,
} from "./harness.mjs";
import {deepPng, samplePng} from "./png.mjs";

const PASSED = "exact-match 통과 · 불투명 RGBA 바이트 일치";
const FAILED = "exact-match 실패";

let engine;
let site;
let browser;

before(async () => ({site, browser, engine} = await startSuite()));
after(() => stopSuite({site, browser, engine}));

function open(options = {}) {
  return openPage(browser, site.origin,
                  {bootstrap : {apiBase : engine.base, session : engine.token}, ...options});
}

const shown = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  return {
    status : $("status").textContent,
    match : $("match").textContent,
    matchClass : $("match").className,
    source : $("src-preview").getAttribute("src"),
    svg : $("svg-preview").getAttribute("src"),
    svgLink : {hidden : $("dl-svg").hidden, href : $("dl-svg").href, name : $("dl-svg").download},
    pdfLink : {hidden : $("dl-pdf").hidden, href : $("dl-pdf").href, name : $("dl-pdf").download},
  };
});

// The page's requests to paths that begin with `path`, preflights left out.
const pageRequests = (path) =>
    engine.requests().filter((entry) => entry.origin === site.origin &&
                                        entry.method !== "OPTIONS" && entry.path.startsWith(path));

// Opens the page and waits until a polling round has asked past the engine's newest job, so
// whatever the page shows next comes from the test.
async function openCaughtUp() {
  const {job} = await engine.call("GET", "/v1/jobs/latest");
  const past = `/v1/jobs/latest?after=${job ? encodeURIComponent(job.job_id) : ""}`;
  const count = () => pageRequests(past).filter((entry) => entry.path === past).length;
  const seen = count();
  const page = await open();
  await waitFor("the page to catch up", () => count() > seen);
  return page;
}

describe("the page", () => {
  // First, while the engine has no job yet.
  test("at load: three columns at the window size, no verdict and no links", async () => {
    const page = await open();
    await waitFor("a polling round", () => pageRequests("/v1/jobs/latest").length > 0);
    const widths =
        await page.evaluate(() => ["sidebar", "preview-pane", "result-pane"].map(
                                (id) => document.getElementById(id).getBoundingClientRect().width));
    assert.deepEqual(widths, [ 260, 420, 420 ]);
    const state = await shown(page);
    assert.deepEqual([ state.status, state.match, state.svgLink.hidden, state.pdfLink.hidden ],
                     [ "", "", true, true ]);
    assert.equal(await page.isVisible("#dl-svg"), false);

    // An image taller than the window scrolls inside its own column, not the page.
    const heights = await page.evaluate(async () => {
      const image = document.getElementById("src-preview");
      image.src = "data:image/svg+xml," +
                  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="50" ' +
                                     'height="3000"><rect width="50" height="3000"/></svg>');
      await image.decode();
      const pane = document.getElementById("preview-pane");
      return [ pane.clientHeight, pane.scrollHeight > 3000, document.documentElement.scrollHeight ];
    });
    assert.deepEqual(heights, [ 740, true, 740 ]);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("a picked PNG is converted and shown with its verdict and save links", async () => {
    const page = await open();
    const cases = [
      {
        name : "Photo.PNG",
        bytes : samplePng(),
        verdict : [ PASSED, "pass" ],
        svg : "Photo.svg",
        pdf : "Photo.pdf"
      },
      {
        name : "photo.png.png",
        bytes : samplePng(30, 20),
        verdict : [ PASSED, "pass" ],
        svg : "photo.png.svg",
        pdf : "photo.png.pdf"
      },
      {
        name : "deep.png",
        bytes : deepPng(),
        verdict : [ FAILED, "fail" ],
        svg : "deep.svg",
        pdf : "deep.pdf"
      },
    ];
    for (const {name, bytes, verdict, svg, pdf} of cases) {
      await page.setInputFiles("#file", {name, mimeType : "image/png", buffer : bytes});
      await page.waitForFunction((svg) => document.getElementById("dl-svg").download === svg, svg);
      const {job} = await engine.call("GET", "/v1/jobs/latest");
      assert.equal(job.filename, name);
      const state = await shown(page);
      assert.deepEqual([ state.match, state.matchClass ], verdict, name);
      assert.equal(state.status, "");
      assert.equal(state.svg, job.artifacts.svg_data_url);
      assert.deepEqual(dataUrlBytes(state.source), bytes);
      assert.deepEqual(state.svgLink,
                       {hidden : false, href : job.artifacts.svg_data_url, name : svg});
      assert.deepEqual(state.pdfLink,
                       {hidden : false, href : job.artifacts.pdf_data_url, name : pdf});
      assert.ok(await page.evaluate(() => document.getElementById("svg-preview").naturalWidth > 0));
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("the save links download exactly the job's SVG and PDF", async () => {
    const page = await open();
    await page.setInputFiles("#file",
                             {name : "save.png", mimeType : "image/png", buffer : samplePng()});
    await page.waitForFunction(() => document.getElementById("dl-pdf").download === "save.pdf");
    const {job} = await engine.call("GET", "/v1/jobs/latest");
    const links = [
      [ "#dl-svg", "save.svg", job.artifacts.svg_data_url ],
      [ "#dl-pdf", "save.pdf", job.artifacts.pdf_data_url ]
    ];
    for (const [selector, name, url] of links) {
      const [download] = await Promise.all([ page.waitForEvent("download"), page.click(selector) ]);
      assert.equal(download.suggestedFilename(), name);
      assert.deepEqual(fs.readFileSync(await download.path()), dataUrlBytes(url));
    }
    assert.match(dataUrlBytes(job.artifacts.pdf_data_url).toString("latin1", 0, 5), /^%PDF-/);
    await page.context().close();
  });

  test("a save link takes only a data: URL of its own media type", async () => {
    const page = await open();
    const svg = "data:image/svg+xml;base64,PHN2Zy8+";
    const pdf = "data:application/pdf;base64,JVBERi0=";
    const cases = [
      [ "as the engine answers", svg, pdf, true, true ],
      [
        "letter case and parameters", "DATA:Image/SVG+XML;charset=utf-8,%3Csvg/%3E",
        "data: application/PDF ;x=y;base64,JVBERi0=", true, true
      ],
      [ "script", "javascript:alert(1)", pdf, false, true ],
      [ "page", "data:text/html;base64,PHNjcmlwdD4=", "https://example.test/a.pdf", false, false ],
      [ "swapped", pdf, svg, false, false ],
      [
        "type prefix or no data", "data:image/svg+xmlx,<svg/>", "data:application/pdf", false, false
      ],
      [ "not text", 7, null, false, false ],
      [ "leading space", ` ${svg}`, pdf, false, true ],
    ];
    // Each conversion is real; only the artifact URLs of the engine's answer are replaced.
    let answered = 0;
    let urls;
    await page.route(`${engine.base}/v1/vectorize`, async (route) => {
      const response = await route.fetch();
      const job = await response.json();
      [job.artifacts.svg_data_url, job.artifacts.pdf_data_url] = urls;
      await route.fulfill({response, json : job});
      answered++;
    });
    const links = () => page.evaluate(() => ["dl-svg", "dl-pdf"].map((id) => {
      const link = document.getElementById(id);
      return {
        hidden : link.hidden,
        href : link.getAttribute("href"),
        name : link.getAttribute("download")
      };
    }));
    for (const [i, [ what, svgUrl, pdfUrl, svgShown, pdfShown ]] of cases.entries()) {
      urls = [ svgUrl, pdfUrl ];
      await page.setInputFiles(
          "#file", {name : `case${i}.png`, mimeType : "image/png", buffer : samplePng()});
      await waitFor(what, () => answered === i + 1 &&
                                page.evaluate(() => !document.getElementById("file").disabled));
      const offered = (shownNow, url, name) =>
          shownNow ? {hidden : false, href : url, name} : {hidden : true, href : null, name : null};
      assert.deepEqual(
          await links(),
          [ offered(svgShown, svgUrl, `case${i}.svg`), offered(pdfShown, pdfUrl, `case${i}.pdf`) ],
          what);
      assert.equal((await shown(page)).status, "", what);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("a file that is not named .png is refused without a request", async () => {
    const page = await openCaughtUp();
    const before = pageRequests("/v1/vectorize").length;
    const previous = await shown(page);
    await page.setInputFiles("#file",
                             {name : "scan.jpg", mimeType : "image/png", buffer : samplePng()});
    await page.waitForFunction(() => document.getElementById("status").textContent ===
                                     "PNG만 받습니다.");
    await sleep(300);
    assert.equal(pageRequests("/v1/vectorize").length, before);
    const state = await shown(page);
    assert.deepEqual({...state, status : previous.status}, previous);
    await page.context().close();
  });

  test(
      "only the first of several dropped files is converted, and drops while busy are ignored",
      async () => {
        const page = await open();
        const drops = [
          [ {name : "first.png", bytes : samplePng()}, {name : "second.png", bytes : samplePng()} ],
          [ {name : "during.png", bytes : samplePng()} ],
        ];
        const before = pageRequests("/v1/vectorize").length;
        // The file input is disabled as soon as the first drop is taken.
        assert.equal(await dropFiles(page, drops), true);
        await page.waitForFunction(() =>
                                       document.getElementById("dl-svg").download === "first.svg");
        await sleep(500);
        assert.equal(pageRequests("/v1/vectorize").length, before + 1);
        assert.equal((await engine.call("GET", "/v1/jobs/latest")).job.filename, "first.png");
        assert.equal(await page.isEnabled("#file"), true);

        // A drop that carries no file does nothing.
        await dropFiles(page, [ [] ]);
        await sleep(300);
        assert.equal(pageRequests("/v1/vectorize").length, before + 1);
        await page.context().close();
      });

  // In polling rounds, not seconds (one a second is the page's own pace), so a loaded machine
  // cannot fail it: once the engine stored the job, the page's next round shows it, and every
  // later round asks past it.
  test("a job made by another client appears at the next polling round, and only once",
       async () => {
         const page = await openCaughtUp();
         const {job : previous} = await engine.call("GET", "/v1/jobs/latest");
         const roundsAfter = (id) => {
           const path = `/v1/jobs/latest?after=${encodeURIComponent(id ?? "")}`;
           return pageRequests(path).filter((entry) => entry.path === path).length;
         };
         const job = await engine.call(
             "POST", "/v1/vectorize",
             {png_base64 : samplePng(8, 8).toString("base64"), filename : "agent.png"});
         const roundsBeforeTheJob = roundsAfter(previous?.job_id);
         await page.waitForFunction(
             (url) => document.getElementById("svg-preview").getAttribute("src") === url,
             job.artifacts.svg_data_url);
         assert.equal((await shown(page)).svgLink.name, "agent.svg");
         const rounds = roundsAfter(previous?.job_id) - roundsBeforeTheJob;
         assert.ok(rounds <= 1, `${rounds} rounds to show the job`);

         // Showing a job clears the status line, so a marker that survives several rounds shows
         // that the same job was not shown again.
         await page.evaluate(() => (document.getElementById("status").textContent = "marker"));
         const seen = roundsAfter(job.job_id);
         await waitFor("two more rounds", () => roundsAfter(job.job_id) >= seen + 2);
         assert.equal((await shown(page)).status, "marker");
         await page.context().close();
       });
});

describe("the page when the engine stops", () => {
  test("shows the failure at a polling round and keeps polling", async () => {
    const own = await startEngine();
    const page = await openPage(browser, site.origin,
                                {bootstrap : {apiBase : own.base, session : own.token}});
    await waitFor("a first round",
                  () => own.requests().some((entry) => entry.path === "/v1/jobs/latest?after="));
    await own.stop();
    await page.waitForFunction(() => document.getElementById("status").textContent !== "");
    assert.equal((await shown(page)).status, "Failed to fetch");

    // The same engine comes back (same home, same token): the page finds its new job by itself.
    const again = await startEngine({port : own.port, home : own.home});
    try {
      const job =
          await again.call("POST", "/v1/vectorize",
                           {png_base64 : samplePng().toString("base64"), filename : "back.png"});
      await page.waitForFunction(
          (url) => document.getElementById("svg-preview").getAttribute("src") === url,
          job.artifacts.svg_data_url);
      assert.equal((await shown(page)).status, "");
    } finally {
      await again.stop();
      await page.context().close();
    }
  });
});
