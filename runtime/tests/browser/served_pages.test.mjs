// A served HTML page against the page as its author wrote it, in the system's Chromium. The
// served text comes from the runtime's own responder (served_page_tool, one process for every
// case); both texts are loaded with scripting on, so noscript is read as raw text, but with a
// policy that lets no script run, and their trees are compared: the served tree must be the
// original's, read under the handler's own headers, with the initialization scripts as the head's
// first children, in order, with their exact text, and the served page must be read in the
// original's encoding. A page that declares no encoding is served as UTF-8: its served tree is
// the original's read as UTF-8, and the original read in the browser's default has that tree
// apart from its non-ASCII characters. SHOW_FAILURES=n lists more than three of the generated
// pages that differ.
import assert from "node:assert/strict";
import {spawn} from "node:child_process";
import readline from "node:readline";
import {after, before, test} from "node:test";
import {chromium} from "playwright-core";

import {ROWS, describe, generatedCases} from "./served_page_cases.mjs";

const TOOL = process.env.SERVED_PAGE_TOOL;
const SEED = Number(process.env.SEED ?? 35);
const GENERATED = Number(process.env.GENERATED ?? 80);
const PARALLEL_PAGES = 2;
const PAGE_URL = "http://wendra.localhost/page.html";
// Scripting stays on for the parser; only running scripts is refused.
const NO_SCRIPT_RUNS = "script-src 'none'";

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
        content_type: page.contentType, scripts: page.scripts, body: page.body.toString("base64"),
      }) + "\n");
    });
  }

  close() { this.process.stdin.end(); }
}

// The document as the parser built it: doctype, comments, text, elements with their namespace,
// attributes and template contents. `strip` leaves out the head's first child nodes (the
// injected scripts), which it gives back on their own.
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
  const stripped = document.head ? [...document.head.childNodes].slice(0, strip) : [];
  return {
    mode: document.compatMode,
    charset: document.characterSet,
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
    const slot = {page: await context.newPage(), answer: null, loads: 0};
    slot.page.on("dialog", (dialog) => dialog.dismiss());
    await slot.page.route("**/*", (route) => {
      if (!route.request().url().startsWith(PAGE_URL) || !route.request().isNavigationRequest() ||
          route.request().frame() !== slot.page.mainFrame()) {
        return route.fulfill({status: 404, body: ""});
      }
      return route.fulfill({status: 200, headers: slot.answer.headers, body: slot.answer.body});
    });
    slots.push(slot);
  }
});

after(async () => {
  await browser?.close();
  responder?.close();
});

// Loads exactly these bytes with these headers (plus the policy) and reads the document.
async function load(slot, body, headers, strip = 0) {
  slot.answer = {body, headers: {...headers, "content-security-policy": NO_SCRIPT_RUNS}};
  slot.loads += 1;
  await slot.page.goto(`${PAGE_URL}?load=${slot.loads}`, {waitUntil: "domcontentloaded"});
  return slot.page.evaluate(readDocument, strip);
}

const headersOf = (pairs) => Object.fromEntries(pairs);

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

const describeDocument = (d) => [`mode ${d.mode}, ${d.charset}`, ...render(d.tree)].join("\n");

// The scripts as the browser holds their text: line breaks read as LF. Outside UTF-8 a script's
// non-ASCII text reads in the page's encoding, so there only its ASCII text is compared (the
// scripts here hold no ASCII letter right after non-ASCII text, which a multi-byte encoding may
// read as part of a character).
const browserText = (script) => script.replace(/\r\n?/g, "\n");
const asciiOf = (text) => text.replace(/[^\x00-\x7f]/g, "");

// A document with its non-ASCII characters left out: what two readings of the same bytes in
// ASCII-compatible encodings share.
const asciiShapeOf = (d) => [`mode ${d.mode}`, ...render(d.tree)].join("\n").replace(/[^\x00-\x7f]/g, "");

// Everything a case must satisfy; answers the first difference found, or null.
async function differenceOf(slot, page) {
  const served = await responder.serve(page);
  const servedHeaders = headersOf(served.headers);
  const unchanged = served.body.equals(page.body) && servedHeaders["content-type"] === page.contentType;
  if (page.unchanged || page.scripts.length === 0) {
    return unchanged ? null : "the served page differs from the handler's";
  }
  const given = page.scriptTexts ?? page.scripts;
  const seen = await load(slot, served.body, servedHeaders, given.length);
  const utf8 = seen.charset === "UTF-8";
  const texts = given.map((script) => (utf8 ? browserText(script) : asciiOf(browserText(script))));
  const seenHead = utf8 ? seen.head : seen.head.map((n) => ({...n, text: asciiOf(n.text)}));
  // The tree to expect is the original's read under the handler's own headers.
  const written = page.servedAs ?? page.body;
  const original = await load(slot, written, {"content-type": page.contentType});
  let expected = original;
  if (page.declaresNothing && seen.charset !== "UTF-8") {
    return `declaring nothing, served it is read as ${seen.charset}, not as UTF-8`;
  }
  if (original.charset !== seen.charset) {
    if (!page.declaresNothing || seen.charset !== "UTF-8") {
      return `read as ${original.charset} when written, as ${seen.charset} when served`;
    }
    expected = await load(slot, written, {"content-type": "text/html; charset=utf-8"});
    if (asciiShapeOf(expected) !== asciiShapeOf(original)) {
      return `declaring nothing, its tree as UTF-8 differs from its tree as ${original.charset}:\n` +
             lineDiff(asciiShapeOf(original), asciiShapeOf(expected));
    }
  }
  const scripts = texts.map((text) => ({name: "http://www.w3.org/1999/xhtml script", attributes: 0, text}));
  const servedText = `served: ${JSON.stringify(served.body.toString("latin1").slice(0, 400))}`;
  try {
    assert.deepEqual(seenHead, scripts, "the scripts are the head's first children");
  } catch (error) {
    return `${error.message}\n${servedText}`;
  }
  const [want, got] = [describeDocument(expected), describeDocument(seen)];
  if (want !== got) {
    return `the served document differs (- original, + served):\n${lineDiff(want, got)}\n${servedText}`;
  }
  return insertedAtOneOffset(page, served.body);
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

// Runs the cases over the pages side by side; answers the failures in the cases' order.
async function failuresOf(cases) {
  const failures = new Array(cases.length).fill(null);
  let next = 0;
  await Promise.all(slots.map(async (slot) => {
    while (next < cases.length) {
      const index = next++;
      const difference = await differenceOf(slot, cases[index]);
      if (difference) failures[index] = `${describe(cases[index])}: ${difference}`;
    }
  }));
  return failures.filter(Boolean);
}

test("the browser parses with scripting on and runs no script", async () => {
  const page = "<title>t</title><script>document.title = 'ran'</script><p>a<noscript><p>b</p></noscript>";
  await load(slots[0], Buffer.from(page), {"content-type": "text/html"});
  assert.deepEqual(await slots[0].page.evaluate(() => [
    document.title, [...document.querySelector("noscript").childNodes].map((n) => n.nodeName),
  ]), ["t", ["#text"]]);
});

for (const row of ROWS) {
  test(row.name, async () => {
    const [failure] = await failuresOf([row]);
    if (failure) assert.fail(failure);
  });
}

test(`${GENERATED} generated hostile pages from seed ${SEED}`, async () => {
  const failures = await failuresOf(generatedCases(SEED, GENERATED));
  if (failures.length > 0) {
    assert.fail(`${failures.length} of ${GENERATED} differ; the first:\n${failures.slice(0, Number(process.env.SHOW_FAILURES ?? 3)).join("\n\n")}`);
  }
});
