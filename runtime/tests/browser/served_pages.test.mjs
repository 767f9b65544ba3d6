// A served HTML page against the page as its author wrote it, in the system's Chromium. The
// served text comes from the runtime's own responder (served_page_tool, one process for every
// case); both texts are loaded with scripting on, so noscript is read as raw text, but with a
// policy that lets no script run, and their trees are compared: the served tree must be the
// original's, read under the handler's own headers, with the initialization scripts as the head's
// first children, in order, with their exact text, and the served page must be read in the
// original's encoding. A page that declares no encoding and holds a byte outside ASCII, itself or
// in a script, is served as UTF-8: its served tree is the original's read as UTF-8, and the
// original read in the browser's default has that tree apart from its non-ASCII characters; an
// all-ASCII one keeps its Content-Type. A case whose handler sends a policy of its own is also
// loaded once under the served headers alone, where every script it got must run.
// SHOW_FAILURES=n lists more than three of the generated pages that differ.
//
// Sets of pages that frame one another are loaded whole, as written and as served, with scripting
// on: every frame served must read as written, be no more alive (an image's handler that sets
// window.__evil), and keep its text.
//
// Pages are answered over the page's own DevTools Fetch session, not Playwright's route: its
// fulfil takes one value for each header name, and a handler may send a name twice.
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import readline from "node:readline";
import {after, before, test} from "node:test";
import {chromium} from "playwright-core";

import {FRAME_SETS} from "./served_frame_cases.mjs";
import {ROWS, describe, generatedCases, headerLinesOf} from "./served_page_cases.mjs";

const TOOL = process.env.SERVED_PAGE_TOOL;
const SEED = Number(process.env.SEED ?? 35);
// Most generated pages are served as they are (an escape, a NUL first, a declaration the road
// cannot be sure of): 160 leave some sixty that get scripts and are loaded.
const GENERATED = Number(process.env.GENERATED ?? 160);
const PARALLEL_PAGES = 2;
const SITE = "http://wendra.localhost";
const PAGE_URL = `${SITE}/page.html`;
// Scripting stays on for the parser; only running scripts is refused. A second policy line adds
// to any other: each is enforced.
const NO_SCRIPT_RUNS = ["content-security-policy", "script-src 'none'"];

// The responder's answers, in the order they were asked for.
class Responder {
  constructor(path) {
    this.process = spawn(path, [], {stdio: ["pipe", "pipe", "inherit"]});
    this.waiting = [];
    readline.createInterface({input: this.process.stdout}).on("line", (line) => {
      const {body, headers} = JSON.parse(line);
      this.waiting.shift()({body: Buffer.from(body, "base64"), headers});
    });
  }

  serve(page) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.process.stdin.write(JSON.stringify({
        headers: headerLinesOf(page), scripts: page.scripts, body: page.body.toString("base64"),
        frame: page.frame ?? "main",
      }) + "\n");
    });
  }

  close() { this.process.stdin.end(); }
}

// The document as the parser built it: doctype, comments, text, elements with their namespace,
// attributes and template contents. `strip` leaves out the head's first child nodes (the
// injected scripts), which it gives back on their own: so many, or as many as are script elements
// with these texts in order.
function readDocument(strip) {
  const node = (n) => {
    switch (n.nodeType) {
      case Node.ELEMENT_NODE: {
        const element = [n.namespaceURI, n.localName,
                         [...n.attributes].map((a) => [a.namespaceURI, a.name, a.value]),
                         [...n.childNodes].filter((c) => !stripped.includes(c)).map(node)];
        if (n instanceof HTMLTemplateElement) element.push([...n.content.childNodes].map(node));
        if (n.shadowRoot) element.push(["#shadow", [...n.shadowRoot.childNodes].map(node)]);
        return element;
      }
      case Node.TEXT_NODE: return ["#text", n.data];
      case Node.COMMENT_NODE: return ["#comment", n.data];
      case Node.DOCUMENT_TYPE_NODE: return ["#doctype", n.name, n.publicId, n.systemId];
      default: return ["#node", n.nodeType];
    }
  };
  const first = document.head ? [...document.head.childNodes] : [];
  let count = strip;
  if (Array.isArray(strip)) {
    count = 0;
    while (count < strip.length && first[count]?.localName === "script" &&
           first[count].textContent === strip[count]) count += 1;
  }
  const stripped = first.slice(0, count);
  return {
    mode: document.compatMode,
    charset: document.characterSet,
    type: document.contentType,
    head: stripped.map((n) => ({
      name: n.nodeType === Node.ELEMENT_NODE ? `${n.namespaceURI} ${n.localName}` : `#${n.nodeType}`,
      attributes: n.attributes?.length ?? 0,
      text: n.textContent,
    })),
    tree: [...document.childNodes].map(node),
  };
}

let browser;
let responder;
const slots = [];

// The slot's answer goes to its own navigation only, or each page of the set it loads to its URL;
// every other request gets a 404.
async function answerPaused(slot, event) {
  const page = slot.site?.get(event.request.url);
  const ours = page !== undefined || (event.resourceType === "Document" && event.request.url === slot.url);
  const answer = page ?? (ours ? slot.answer : {body: Buffer.alloc(0), headers: []});
  try {
    await slot.fetch.send("Fetch.fulfillRequest", {
      requestId: event.requestId, responseCode: ours ? 200 : 404,
      responseHeaders: answer.headers.map(([name, value]) => ({name, value})),
      body: answer.body.toString("base64"),
    });
  } catch (error) {
    // Header lines Chromium refuses: the load fails, and says why.
    slot.refused = error.message;
    await slot.fetch.send("Fetch.failRequest", {requestId: event.requestId, errorReason: "Failed"})
      .catch(() => {});
  }
}

before(async () => {
  assert.ok(TOOL, "SERVED_PAGE_TOOL names the responder tool");
  responder = new Responder(TOOL);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext();
  for (let i = 0; i < PARALLEL_PAGES; i += 1) {
    const page = await context.newPage();
    const slot = {page, fetch: await context.newCDPSession(page), answer: null, url: null, site: null,
                  loads: 0};
    page.on("dialog", (dialog) => dialog.dismiss());
    slot.fetch.on("Fetch.requestPaused", (event) => answerPaused(slot, event));
    await slot.fetch.send("Fetch.enable", {patterns: [{urlPattern: "*"}]});
    // A page of another origin has one URL in every load: each load must ask for it again.
    await slot.fetch.send("Network.enable");
    await slot.fetch.send("Network.setCacheDisabled", {cacheDisabled: true});
    slots.push(slot);
  }
});

after(async () => {
  await browser?.close();
  responder?.close();
});

// Loads exactly these bytes with these header lines and answers what `read` reads of the page;
// `what` names the page when it does not load.
async function loadAndRead(slot, what, body, headers, read, argument) {
  slot.loads += 1;
  slot.url = `${PAGE_URL}?load=${slot.loads}`;
  slot.answer = {body, headers};
  slot.site = null;
  slot.refused = null;
  try {
    await slot.page.goto(slot.url, {waitUntil: "domcontentloaded"});
  } catch (error) {
    throw new Error(`loading ${what} failed: ${slot.refused ?? error.message.split("\n")[0]}`);
  }
  return slot.page.evaluate(read, argument);
}

// The document under these header lines and the policy that lets no script run.
const load = (slot, what, body, headers, strip = 0) =>
  loadAndRead(slot, what, body, [...headers, NO_SCRIPT_RUNS], readDocument, strip);

// The scripts that ran, in order, under the served header lines alone: each records itself.
const scriptsRun = (slot, body, headers) =>
  loadAndRead(slot, "the served page", body, headers, () => window.__ran ?? [], undefined);

// A tree as indented lines, one node a line, so a difference reads as a line diff.
function render(nodes, depth = 0, lines = []) {
  const indent = "  ".repeat(depth);
  for (const node of nodes) {
    if (typeof node[0] !== "string" || !node[0].startsWith("#")) {
      const [namespace, name, attributes, children, contents] = node;
      const space = namespace === "http://www.w3.org/1999/xhtml" ? "" : `${namespace?.split("/").pop()} `;
      lines.push(`${indent}<${space}${name}>` +
                 attributes.map(([, n, v]) => ` ${n}=${JSON.stringify(v)}`).join(""));
      render(children, depth + 1, lines);
      if (contents) {
        lines.push(`${indent}  content`);
        render(contents, depth + 2, lines);
      }
    } else if (node[0] === "#shadow") {
      lines.push(`${indent}#shadow-root`);
      render(node[1], depth + 1, lines);
    } else {
      lines.push(`${indent}${node[0]} ${JSON.stringify(node.slice(1))}`);
    }
  }
  return lines;
}

const describeDocument = (d) => [`mode ${d.mode}, ${d.type}, ${d.charset}`, ...render(d.tree)].join("\n");

// The scripts as the browser holds their text: line breaks read as LF. Outside UTF-8 a script's
// non-ASCII text reads in the page's encoding, so there only its ASCII text is compared (a
// multi-byte encoding may read the ASCII byte after non-ASCII text as part of a character, which
// then shows as a difference).
const browserText = (script) => script.replace(/\r\n?/g, "\n");
const asciiOf = (text) => text.replace(/[^\x00-\x7f]/g, "");

// A document with its non-ASCII characters left out: what two readings of the same bytes in
// ASCII-compatible encodings share.
const asciiShapeOf = (d) => [`mode ${d.mode}`, ...render(d.tree)].join("\n").replace(/[^\x00-\x7f]/g, "");

// The header lines as a comparable text: names in lower case, each name's values in order.
// The policy is left out: the road adds the scripts' hashes to it even where they are not used.
const headerTextOf = (lines) => JSON.stringify(lines
  .map(([name, value]) => [name.toLowerCase(), value])
  .filter(([name]) => name !== "content-security-policy")
  .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));

const contentTypesOf = (lines) => lines.filter(([name]) => name.toLowerCase() === "content-type")
  .map(([, value]) => value);

// Whether the page or a script holds a byte outside ASCII, which a page that declares nothing
// is served as UTF-8 for.
const holdsNonAscii = (page) =>
  page.body.some((byte) => byte > 0x7f) || page.scripts.some((script) => /[^\x00-\x7f]/.test(script));

const servedUnchanged = (page, served) =>
  served.body.equals(page.body) && headerTextOf(served.headers) === headerTextOf(headerLinesOf(page));

// How the served page differs from the original with the scripts as the head's first children,
// or null: its encoding, the scripts' text, its tree, its bytes, and under a policy of the
// handler's, which scripts ran.
async function scriptedDifference(slot, page, served) {
  const given = page.scriptTexts ?? page.scripts;
  const seen = await load(slot, "the served page", served.body, served.headers, given.length);
  const utf8 = seen.charset === "UTF-8";
  const texts = given.map((script) => (utf8 ? browserText(script) : asciiOf(browserText(script))));
  const seenHead = utf8 ? seen.head : seen.head.map((n) => ({...n, text: asciiOf(n.text)}));
  // The tree to expect is the original's read under the handler's own headers.
  const written = page.servedAs ?? page.body;
  const original = await load(slot, "the original", written, headerLinesOf(page));
  let expected = original;
  if (page.declaresNothing && holdsNonAscii(page) && seen.charset !== "UTF-8") {
    return `declaring nothing, with a byte outside ASCII, served it is read as ${seen.charset}, not as UTF-8`;
  }
  if (page.declaresNothing && !holdsNonAscii(page) &&
      JSON.stringify(contentTypesOf(served.headers)) !== JSON.stringify(contentTypesOf(headerLinesOf(page)))) {
    return `declaring nothing, all ASCII, served its Content-Type is ${JSON.stringify(contentTypesOf(served.headers))}`;
  }
  if (original.charset !== seen.charset) {
    if (!(page.declaresNothing || page.mayDeclareNothing) || seen.charset !== "UTF-8") {
      return `read as ${original.charset} when written, as ${seen.charset} when served ` +
             `(- original, + served):\n${lineDiff(describeDocument(original), describeDocument(seen))}`;
    }
    expected = await load(slot, "the original as UTF-8", written,
                          [["content-type", "text/html; charset=utf-8"]]);
    if (asciiShapeOf(expected) !== asciiShapeOf(original)) {
      return `read as ${original.charset} when written and as UTF-8 when served, its tree differs:\n` +
             lineDiff(asciiShapeOf(original), asciiShapeOf(expected));
    }
  }
  const problems = [];
  const scripts = texts.map((text) => ({name: "http://www.w3.org/1999/xhtml script", attributes: 0, text}));
  try {
    assert.deepEqual(seenHead, scripts, "the scripts are the head's first children");
  } catch (error) {
    problems.push(error.message);
  }
  const [want, got] = [describeDocument(expected), describeDocument(seen)];
  if (want !== got) {
    problems.push(`the served document differs (- original, + served):\n${lineDiff(want, got)}`);
  }
  if (page.policy) {
    const ran = await scriptsRun(slot, served.body, served.headers);
    const all = page.scripts.map((_, i) => i);
    if (JSON.stringify(ran) !== JSON.stringify(all)) {
      const policy = served.headers.filter(([name]) => name === "content-security-policy");
      problems.push(`under ${JSON.stringify(policy)} the scripts that ran are ${JSON.stringify(ran)}, ` +
                    `not ${JSON.stringify(all)}`);
    }
  }
  if (problems.length === 0) return insertedAtOneOffset(page, served.body);
  return `${problems.join("\n")}\nserved: ${JSON.stringify(served.body.toString("latin1").slice(0, 400))}`;
}

// What a case makes of its served page: whether it came back as the handler gave it, and how it
// falls short of what the case demands, or null.
async function outcomeOf(slot, page) {
  const served = await responder.serve(page);
  const unchanged = servedUnchanged(page, served);
  if (unchanged) {
    const sound = page.unchanged || page.mayStayUnchanged || page.scripts.length === 0;
    return {unchanged, difference: sound ? null : "served unchanged, without its scripts"};
  }
  if (page.scripts.length === 0) {
    return {unchanged, difference: "with no scripts, the served page differs from the handler's"};
  }
  let difference;
  try {
    difference = await scriptedDifference(slot, page, served);
  } catch (error) {
    difference = error.message;
  }
  if (page.unchanged) {
    difference = `served with its scripts, not as the handler gave it; ${
      difference ?? "its tree is the original's with the scripts"}`;
  }
  return {unchanged, difference};
}

// The lines that differ between two texts after their common start and end.
function lineDiff(a, b) {
  const [x, y] = [a.split("\n"), b.split("\n")];
  let start = 0;
  while (start < x.length && start < y.length && x[start] === y[start]) start += 1;
  let end = 0;
  while (end < x.length - start && end < y.length - start &&
         x[x.length - 1 - end] === y[y.length - 1 - end]) end += 1;
  return [...x.slice(start, x.length - end).map((l) => `- ${l}`),
          ...y.slice(start, y.length - end).map((l) => `+ ${l}`)].slice(0, 40).join("\n");
}

// The served bytes are the page's own with the scripts' elements at one place.
function insertedAtOneOffset(page, served) {
  const inserted = Buffer.from(page.scripts.map((s) => `<script>${s}</script>`).join(""), "utf8");
  const original = page.body;
  if (served.length !== original.length + inserted.length) return "the served body has other bytes";
  let at = 0;
  while (at < original.length && served[at] === original[at]) at += 1;
  for (; at >= 0; at -= 1) {
    if (served.subarray(at, at + inserted.length).equals(inserted) &&
        served.subarray(0, at).equals(original.subarray(0, at)) &&
        served.subarray(at + inserted.length).equals(original.subarray(at))) {
      return null;
    }
  }
  return "the served body is not the page with the scripts inserted at one place";
}

// Runs the cases over the pages side by side; answers each case's outcome in the cases' order,
// its failure tagged with the case.
async function outcomesOf(cases) {
  const outcomes = new Array(cases.length);
  let next = 0;
  await Promise.all(slots.map(async (slot) => {
    while (next < cases.length) {
      const index = next++;
      const outcome = await outcomeOf(slot, cases[index]);
      if (outcome.difference) outcome.difference = `${describe(cases[index])}: ${outcome.difference}`;
      outcomes[index] = outcome;
    }
  }));
  return outcomes;
}

// ---- sets of pages that frame one another ----

const FRAME_SCRIPTS = ["window.__init = 1;"];
const SETTLE_MS = 10000;

// The page's frames in tree order.
function framesOf(page) {
  const all = [];
  const walk = (frame) => {
    all.push(frame);
    frame.childFrames().forEach(walk);
  };
  walk(page.mainFrame());
  return all;
}

const pathOf = (frame) => frame.url().split("/").pop();

// Waits until the page shows frames of these paths, in tree order, each loaded whole.
async function settle(page, paths) {
  const deadline = Date.now() + SETTLE_MS;
  for (;;) {
    const frames = framesOf(page);
    if (JSON.stringify(frames.map(pathOf)) === JSON.stringify(paths)) {
      const states = await Promise.all(frames.map((f) => f.evaluate(() => document.readyState).catch(() => "")));
      if (states.every((state) => state === "complete")) return frames;
    }
    if (Date.now() > deadline) {
      throw new Error(`frames ${JSON.stringify(frames.map(pathOf))}, not ${JSON.stringify(paths)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Loads the set with each page answered as given, in a folder of its own for this load, then
// does what the set does; answers what each frame reads (without the scripts first in its head)
// and shows: its tree, whether a handler set window.__evil, its text.
async function loadSet(slot, what, set, answers, scripts) {
  slot.loads += 1;
  const folder = `${SITE}/set${slot.loads}/`;
  slot.site = new Map(set.pages.map((page, i) => [new URL(page.path, folder).href, answers[i]]));
  slot.refused = null;
  let frames;
  try {
    await slot.page.goto(new URL(set.pages[0].path, folder).href, {waitUntil: "load"});
    frames = await settle(slot.page, set.frames);
    if (set.act) {
      await set.act(slot.page);
      frames = await settle(slot.page, set.framesAfter);
    }
  } catch (error) {
    throw new Error(`loading ${what} failed: ${slot.refused ?? error.message.split("\n")[0]}`);
  }
  return Promise.all(frames.map(async (frame) => ({
    path: pathOf(frame),
    document: await frame.evaluate(readDocument, scripts),
    ...(await frame.evaluate(() => ({evil: window.__evil === 1, text: document.body?.innerText ?? ""}))),
  })));
}

// How the served set falls short of the set as written, frame by frame, or null.
async function frameSetDifference(slot, set) {
  const written = set.pages.map((page) => ({body: page.body, headers: headerLinesOf(page)}));
  const served = await Promise.all(set.pages.map((page) => responder.serve({...page, scripts: FRAME_SCRIPTS})));
  const original = await loadSet(slot, "the set as written", set, written, []);
  const seen = await loadSet(slot, "the set as served", set, served, FRAME_SCRIPTS);
  const problems = [];
  original.forEach((want, i) => {
    const got = seen[i];
    if (got.evil && !want.evil) problems.push(`${want.path} is live once served (window.__evil is set), inert as written`);
    if (got.text !== want.text) {
      problems.push(`${want.path} reads ${JSON.stringify(got.text)} once served, ${JSON.stringify(want.text)} as written`);
    }
    const [a, b] = [describeDocument(want.document), describeDocument(got.document)];
    if (a !== b) problems.push(`${want.path} differs (- written, + served):\n${lineDiff(a, b)}`);
  });
  return problems.length > 0 ? problems.join("\n") : null;
}

test("the browser parses with scripting on and runs no script", async () => {
  const page = "<title>t</title><script>document.title = 'ran'</script><p>a<noscript><p>b</p></noscript>";
  await load(slots[0], "the page", Buffer.from(page), [["content-type", "text/html"]]);
  assert.deepEqual(await slots[0].page.evaluate(() => [
    document.title, [...document.querySelector("noscript").childNodes].map((n) => n.nodeName),
  ]), ["t", ["#text"]]);
});

test("a handler's header lines reach the browser as they were sent, a name twice included", async () => {
  const slot = slots[0];
  slot.url = `${PAGE_URL}?lines`;
  slot.answer = {body: Buffer.from("<p>x"),
                 headers: [["content-type", "text/html"], ["content-type", "text/plain"], ["x-a", "1"]]};
  const response = await slot.page.goto(slot.url, {waitUntil: "domcontentloaded"});
  // DevTools reports a name given twice as its values joined by a line break.
  assert.equal((await response.allHeaders())["content-type"], "text/html\ntext/plain");
  assert.equal(await slot.page.evaluate(() => document.contentType), "text/plain");
});

for (const row of ROWS) {
  test(row.name, async () => {
    const [{difference}] = await outcomesOf([row]);
    if (difference) assert.fail(difference);
  });
}

for (const set of FRAME_SETS) {
  test(`frames: ${set.name}`, async () => {
    const difference = await frameSetDifference(slots[0], set);
    if (difference) assert.fail(difference);
  });
}

test(`${GENERATED} generated hostile pages from seed ${SEED}`, async (t) => {
  const outcomes = await outcomesOf(generatedCases(SEED, GENERATED));
  const failures = outcomes.map((o) => o.difference).filter(Boolean);
  const unchanged = outcomes.filter((o) => o.unchanged).length;
  t.diagnostic(`${outcomes.length} generated pages compared, ${unchanged} served unchanged, ` +
               `${failures.length} differed`);
  if (failures.length > 0) {
    assert.fail(`${failures.length} of ${GENERATED} differ; the first:\n${failures.slice(0, Number(process.env.SHOW_FAILURES ?? 3)).join("\n\n")}`);
  }
});
