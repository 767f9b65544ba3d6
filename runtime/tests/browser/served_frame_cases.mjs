// Sets of pages that frame one another, for the served-page test: a page that declares no encoding
// is read by Chromium in the encoding of a parent of its origin, which its own response does not
// show. A set is {name, pages, frames, and optionally act, framesAfter}: its pages, the first the
// top page, each {path (relative to the set's folder, or a URL of another origin), contentType,
// body (bytes), frame: "main" or "sub", the document the road serves it as}; frames: the paths of
// the frames the loaded set shows, in tree order; act: what the test then does in the page,
// after which the frames are framesAfter.
// What Chromium does in each set was measured in Chromium 156 on the original pages.

const enc = (text) => Buffer.from(text, "utf8");
const utf16le = (text) => Buffer.from(text, "utf16le");
const utf16be = (text) => Buffer.from(text, "utf16le").swap16();
const latin1 = (text) => Buffer.from(text, "latin1");

// Inert CJK text to a reader in UTF-16; a live image to one in an ASCII-compatible encoding.
const LIVE_CHILD = "<!DOCTYPE html><title>c</title><p>a<img src=x onerror=\"window.__evil=1\">b</p>";
const framing = (markup) => `<!DOCTYPE html><title>p</title>${markup}`;
const IFRAME = framing("<iframe src=\"child.html\"></iframe>");

const top = (contentType, body) => ({path: "index.html", frame: "main", contentType, body});
const sub = (path, contentType, body) => ({path, frame: "sub", contentType, body});
const liveChild = (contentType = "text/html") => sub("child.html", contentType, enc(LIVE_CHILD));
const PARENT_AND_CHILD = ["index.html", "child.html"];

export const FRAME_SETS = [
  {name: "an undeclared ASCII child of a UTF-16LE parent",
   pages: [top("text/html; charset=utf-16le", utf16le(IFRAME)), liveChild()], frames: PARENT_AND_CHILD},
  {name: "an undeclared ASCII child of a UTF-16BE parent",
   pages: [top("text/html; charset=utf-16be", utf16be(IFRAME)), liveChild()], frames: PARENT_AND_CHILD},
  ...[["a frame", "<frameset><frame src=\"child.html\"></frameset>"],
      ["an object", "<object data=\"child.html\" type=\"text/html\"></object>"],
      ["an embed", "<embed src=\"child.html\" type=\"text/html\">"]].map(([what, markup]) => ({
    name: `an undeclared ASCII page in ${what} of a UTF-16LE parent`,
    pages: [top("text/html; charset=utf-16le", utf16le(framing(markup))), liveChild()],
    frames: PARENT_AND_CHILD})),
  // The middle page declares nothing either: it too is read in the top page's UTF-16LE.
  {name: "an undeclared ASCII page in a frame inside a frame",
   pages: [top("text/html; charset=utf-16le", utf16le(framing("<iframe src=\"mid.html\"></iframe>"))),
           sub("mid.html", "text/html", utf16le(IFRAME)), liveChild()],
   frames: ["index.html", "mid.html", "child.html"]},
  {name: "an undeclared ASCII page reached by a link followed inside the frame",
   pages: [top("text/html; charset=utf-16le", utf16le(IFRAME)),
           sub("child.html", "text/html; charset=utf-8", enc("<!DOCTYPE html><a id=go href=\"next.html\">next</a>")),
           sub("next.html", "text/html", enc(LIVE_CHILD))],
   frames: PARENT_AND_CHILD,
   act: (page) => page.frames()[1].click("#go"),
   framesAfter: ["index.html", "next.html"]},
  {name: "a child whose header names an empty charset",
   pages: [top("text/html; charset=utf-16le", utf16le(IFRAME)), liveChild("text/html; charset=")],
   frames: PARENT_AND_CHILD},
  {name: "a non-ASCII child of a parent UTF-16LE by its byte-order mark alone",
   pages: [top("text/html", Buffer.concat([Buffer.from("fffe", "hex"), utf16le(IFRAME)])),
           sub("child.html", "text/html",
               enc("<!DOCTYPE html><title>c</title><p>caf\u00e9 a<img src=x onerror=\"window.__evil=1\">b</p>"))],
   frames: PARENT_AND_CHILD},
  // The replacement page reads as one U+FFFD; the top page's script puts a frame in it.
  {name: "an undeclared frame appended to a page read as replacement",
   pages: [top("text/html; charset=utf-8",
               enc(framing("<iframe src=\"kr.html\" onload=\"const f = this.contentDocument.createElement('iframe'); " +
                           "f.src = 'child.html'; this.contentDocument.body.append(f);\"></iframe>"))),
           sub("kr.html", "text/html; charset=iso-2022-kr", enc("<!DOCTYPE html><p>kr</p>")), liveChild()],
   frames: ["index.html", "kr.html", "child.html"]},
  // The other way: what the top page is read in, an undeclared child is read in too.
  {name: "an undeclared Latin-1 child of an undeclared ASCII parent",
   pages: [top("text/html", enc(IFRAME)),
           sub("child.html", "text/html", latin1("<!DOCTYPE html><title>c</title><p>caf\u00e9 na\u00efve</p>"))],
   frames: PARENT_AND_CHILD},
  // Not inherited: the child's own meta wins, and a child of another origin is read on its own.
  {name: "a child with its own meta in a UTF-16LE parent",
   pages: [top("text/html; charset=utf-16le", utf16le(IFRAME)),
           sub("child.html", "text/html", enc(`<meta charset=utf-8>${LIVE_CHILD}`))],
   frames: PARENT_AND_CHILD},
  {name: "an undeclared child of another origin in a UTF-16LE parent",
   pages: [top("text/html; charset=utf-16le",
               utf16le(framing("<iframe src=\"http://other.localhost/child.html\"></iframe>"))),
           sub("http://other.localhost/child.html", "text/html", enc(LIVE_CHILD))],
   frames: ["index.html", "child.html"]},
];
