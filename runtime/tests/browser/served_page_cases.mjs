// The pages the served-page test loads: fixed rows for the behaviours that matter, and pages
// generated from a fixed seed out of hostile prefixes, bodies and encoding declarations. A case
// is {name, scripts, body (bytes), contentType, and optionally lines: header lines the handler
// sends after its Content-Type ([name, value], a Content-Type again among them); policy: the
// Content-Security-Policy the handler sends, under which every script the page gets must run;
// servedAs: a text whose tree the served page must have instead of the original's;
// declaresNothing: no byte-order mark, header label or markup declaration, so the served page may
// be read as UTF-8 where the original is read in the browser's default; mayDeclareNothing: the
// same, where the case cannot know whether the browser takes its declaration; unchanged: the page
// must be served as the handler gave it; mayStayUnchanged: served as the handler gave it or with
// the scripts, both are sound}.

const enc = (text) => Buffer.from(text, "utf8");
const bytes = (...parts) => Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : enc(p))));
const hex = (text) => Buffer.from(text, "hex");

// 写真を受け取りました and ありがとう in ISO-2022-JP: 7-bit, so also valid UTF-8, and their JIS
// pairs hold "<L", "<u", "<h".
const JIS_PHOTO = hex("1b24423c4c3f3f24723c7524313c68246a245e2437243f1b2842");
const JIS_THANKS = hex("1b24422422246a242c244824261b2842");
const ESC_KANJI = "\x1b$B";
const ESC_ASCII = "\x1b(B";
const REPLACEMENT_LABELS = ["iso-2022-kr", "csiso2022kr", "hz-gb-2312", "iso-2022-cn",
                            "iso-2022-cn-ext", "replacement"];

// The handler's header lines: its Content-Type, its policy, then the other lines it sends.
export const headerLinesOf = (page) => [
  ["content-type", page.contentType],
  ...(page.policy ? [["content-security-policy", page.policy]] : []),
  ...(page.lines ?? []),
];

// A small seeded generator (mulberry32), so every run loads the same pages.
export function seeded(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6D2B79F5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    below: (n) => Math.floor(next() * n),
    pick(list) { return list[this.below(list.length)]; },
    chance: (p) => next() < p,
  };
}

// What may open a document before its first token that makes a head: whitespace, comments with
// every ending, bogus comments, doctypes (quoted ">" ends them), html and head tags (any case,
// ">" inside quoted values), ignored end tags; then look-alikes and text that end the prefix.
const PREFIX_PIECES = [
  " ", "\n", "\t", "\r\n", "\r", "\f", "  \n\t ",
  "<!---->", "<!-- a -->", "<!-- x --!>", "<!-->", "<!--->", "<!-- <head> -->",
  "<!--<html><head>-->", "<!-- a -- b -->", "<!-- a --!-- b -->", "<!--<!-- x -->",
  "<!-- ---->", "<!--a--!x-->",
  "<?xml version=\"1.0\"?>", "<?x <head> ?>", "<!x>", "<!-x>", "</ x>", "</>", "<![CDATA[x]]>",
  "<!DOCTYPE html>", "<!doctype HTML>", "<!DOCTYPEx>", "<!DOCTYPE>",
  "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
  "<!DOCTYPE html PUBLIC \"a>b\">", "<!DOCTYPE html SYSTEM 'x>y'>",
  "<html>", "<HTML lang=\"a>b\">", "<html\tdata-x='>'>", "<html/>", "<html =\">\">", "<Html a=b c>",
  "<html a=\"1\"b='2'>",
  "<head>", "<HEAD data-x=\">\">", "<head/>", "<head\n>", "<hEaD a='>'b>", "<head a=>",
  "</p>", "</div x=\">\">", "</P/>", "</table>",
  "<headx>", "<header>", "<htmlx>", "<head-x>", "<he ad>", "<head\v>", "<body>", "<meta charset=utf-8>",
  "</head>", "</body>", "</br>", "</html>", "</HEAD>",
  "x", "&amp;", "< x", "\u0000", "\uFEFF", "<", "</",
];

// Hostile page content: foreign content, select, noscript, template, tables, forms, raw-text and
// escapable raw-text elements, end tags in wrong places, every comment ending, CDATA.
const BODY_PIECES = [
  "<svg></p><style><img src=x onerror=alert(1)></style>",
  "<select><style></select><img src=x onerror=alert(2)></style>",
  "<math><mtext><table><mglyph><style><img src=x onerror=alert(3)>",
  "<svg></br><style><img src=x></style>",
  "<svg><foreignObject><p>a</svg>b", "<svg><desc><svg><title><div></title></svg>",
  "<math><annotation-xml encoding=\"text/html\"><p>x</annotation-xml></math>",
  "<math><mi><mglyph><malignmark></math>", "<svg><script>1&lt;2</script></svg>",
  "<svg><![CDATA[<b>]]></svg>", "<math><![CDATA[x]]></math>",
  "<noscript><p>n</p></noscript>", "<noscript><style></noscript><img src=x></style>",
  "<noscript><!--</noscript>-->", "<noscript><noscript><b>x</b></noscript>",
  "<template><td>t</td></template>", "<template><template><tr></template></template>",
  "<template><head><body><html></template>",
  "<table><tr><td>a<form><input></table>b", "<table>x<tr><td>y</table>", "<table><caption>c<table>",
  "<form><form><p>nested</form></form>", "<form id=f><table><form>",
  "<select><option>a<optgroup><hr></select>", "<select><div>x</div><keygen></select>",
  "<select><svg><style></select>x",
  "<title><b></title>", "<textarea></b>&amp;</textarea>", "<xmp><b></xmp>", "<style>a</style>",
  "<script>if (a<b) c()</script>", "<iframe><b></iframe>", "<noembed><b></noembed>",
  "<noframes><b></noframes>", "<plaintext><b>",
  "</p></br></div>", "</head>", "</body><p>after</p>", "</html><!--x-->", "<head><meta name=x></head>",
  "<!-- c --!>", "<!-->", "<!--->", "<![CDATA[x]]>", "<?pi?>",
  "<p>a<b>b<i>c</b>d</i>", "<a href=x><a href=y>", "<li><li>", "<dd><dt>", "<button><button>",
  "<meta charset=utf-8>", "<title>t</title>", "<link rel=x>", "<base href=/>", "<body class=b>",
  "<frameset></frameset>", "<image>", "<isindex>", "<h1><h2>", "<ruby><rt><rp>",
  "caf\u00e9 \u2028", "\u0000", "&lt;b&gt;", "&notit;", "  ", "\r\n",
];

const SCRIPT_PIECES = [
  "A()", "window.x = 1;", "if (a < b && c > d) {}", "s = '<!--';", "t = '\u00e9\u{1F600}';",
  "/* <head> */", "x = `</div>`;",
];

// The case's tag for failure messages: its name and a short look at its body.
export const describe = (c) => `${c.name} ${JSON.stringify(c.body.toString("latin1").slice(0, 200))}`;

// How a generated page declares its encoding: a header label, a meta or http-equiv declaration,
// a byte-order mark, or nothing. Each holds the bytes put in front of the body, in front of the
// prefix or the header's parameters; `declares` is false where the page declares nothing. Those
// marked `uncertain` are read otherwise by Chromium than a reader of the standards alone would:
// an XML declaration or a UTF-16 start at the very start (`start`), commas in the Content-Type,
// a second Content-Type line (`lines`).
const DECLARATIONS = [
  {header: "", declares: false},
  {header: "", declares: false},
  {header: "; charset=utf-8"}, {header: "; charset=windows-1252"}, {header: "; charset=shift_jis"},
  {header: "; charset=iso-2022-jp"}, {header: "; charset=\"utf-8\""}, {header: "; CHARSET=Latin1"},
  {header: "; charset=", declares: false}, {header: "; charset=bogus", declares: false},
  {header: "; x=\"a;charset=shift_jis\"", declares: false},
  {header: "; charset=utf-16le", unchanged: true}, {header: "; charset=iso-2022-kr", unchanged: true},
  {meta: "<meta charset=windows-1252>"}, {meta: "<meta charset=\"shift_jis\">"},
  {meta: "<meta charset=iso-2022-jp>"}, {meta: "<meta charset=euc-kr>"}, {meta: "<meta charset=utf-16>"},
  {meta: "<meta charset=x-user-defined>"}, {meta: "<meta charset=hz-gb-2312>", unchanged: true},
  {meta: "<meta http-equiv=Content-Type content=\"text/html; charset=gbk\">"},
  {meta: "<meta content='text/html;charset=iso-2022-jp' http-equiv=content-type>"},
  {meta: "<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=iso-2022-cn\">", unchanged: true},
  {bom: hex("efbbbf"), header: "; charset=windows-1252"},
  {bom: hex("fffe"), unchanged: true}, {bom: hex("feff"), header: "; charset=utf-8", unchanged: true},
  {start: "<?xml version=\"1.0\" encoding=\"iso-2022-jp\"?>", uncertain: true},
  {start: "<?xml version='1.0' encoding = 'shift_jis'?>", uncertain: true},
  {start: "<?xml encoding=\"hz-gb-2312\"?>", uncertain: true},
  {start: "<\0?\0x\0m", uncertain: true}, {start: "\0<\0?\0xm", uncertain: true},
  {start: "<\0?\0x\0", uncertain: true},
  {header: "; charset=iso-2022-jp,", uncertain: true}, {header: "; charset=utf-8, text/html", uncertain: true},
  {header: ",; charset=koi8-r", uncertain: true}, {header: ", text/plain", uncertain: true},
  {header: "; charset=utf-8, text/html; charset=iso-2022-jp", uncertain: true},
  {header: "", lines: [["content-type", "text/html; charset=iso-2022-jp"]], uncertain: true},
  {header: "; charset=utf-8", lines: [["content-type", "text/html; charset=iso-2022-jp"]], uncertain: true},
  {header: "; charset=iso-2022-jp", lines: [["content-type", "text/html"]], uncertain: true},
  {header: "", lines: [["content-type", "text/plain"]], uncertain: true},
];

// Bytes a declaration may hold that a tokenizer or Chromium's XML declaration scan reads
// otherwise than a careless reader: NUL, other controls, DEL, bytes from 0x80 up.
const STRAY_BYTES = ["\0", "\x01", "\v", "\f", "\t", "\x1f", "\x7f", "\x80", "\xa0", "\xff"];

// The declaration with a stray byte or two, beside an "=" or anywhere past its first byte.
function strayed(random, text) {
  for (let n = 1 + random.below(2); n > 0; n -= 1) {
    const equals = [...text].flatMap((c, i) => (c === "=" ? [i, i + 1] : []));
    const at = equals.length > 0 && random.chance(0.5) ? random.pick(equals) : 1 + random.below(text.length - 1);
    text = text.slice(0, at) + random.pick(STRAY_BYTES) + text.slice(at);
  }
  return text;
}

// A replacement label as a value after whatever else the page declares.
const REPLACEMENT_PIECES = ["<meta charset=iso-2022-kr>", "<p title=hz-gb-2312>x</p>",
                            "<meta http-equiv=content-type content='text/html; charset=replacement'>",
                            "<a x= \"\x01csiso2022kr\">a</a>"];

// References the tokenizer reads as whitespace, which the prefix passes like whitespace.
const WHITESPACE_REFERENCES = ["&#32;", "&#x20;", "&#9;", "&#10;", "&#12;", "&#13;", "&#xD;",
                               "&Tab;", "&NewLine;", "&#32", "&#00032;", "&#X0009;"];

// Text that holds what ISO-2022-JP reads otherwise than ASCII: an escape into JIS and back.
const JIS_PIECES = [JIS_PHOTO, JIS_THANKS, enc(`<p>${ESC_KANJI}<img src=x onerror=alert(9)>${ESC_ASCII}</p>`),
                    enc("\x1b$@<i>y</i>\x1b(J")];

export function generatedCases(seed, count) {
  const random = seeded(seed);
  const cases = [];
  for (let i = 0; i < count; i += 1) {
    const declaration = random.pick(DECLARATIONS);
    let prefix = !declaration.bom && random.chance(0.2) ? "\uFEFF" : "";
    for (let n = random.below(8); n > 0; n -= 1) {
      prefix += random.chance(0.15) ? random.pick(WHITESPACE_REFERENCES) : random.pick(PREFIX_PIECES);
    }
    let replacementAfter = false;
    const parts = [];
    for (let n = 2 + random.below(8); n > 0; n -= 1) {
      if (random.chance(0.06)) {
        replacementAfter = true;
        parts.push(enc(random.pick(REPLACEMENT_PIECES)));
      } else {
        parts.push(random.chance(0.12) ? random.pick(JIS_PIECES) : enc(random.pick(BODY_PIECES)));
      }
    }
    const stray = (declaration.meta || declaration.start?.startsWith("<?")) && random.chance(0.5);
    const written = declaration.meta ?? declaration.start ?? "";
    const declared = Buffer.from(stray ? strayed(random, written) : written, "latin1");
    // The declaration goes first in the body or first in the page, both in the browser's scan; a
    // start goes first in the page, the only place it counts.
    // A meta piece of the prefix would come first in the scan, and a prefix that ends in "<" or
    // "</" (anything but a letter or ">" after it too, a NUL included) would make the declaration
    // text or a comment: the declaration goes first then.
    const atStart = declaration.start !== undefined || random.chance(0.3) || prefix.includes("<meta") ||
                    /<\/?[^a-zA-Z>]*$/.test(prefix);
    const body = bytes(declaration.bom ?? "", atStart ? declared : "", prefix, atStart ? "" : declared, ...parts);
    // A UTF-8 byte-order mark of the prefix, first in the page, outranks every declaration.
    const utf8Mark = body.subarray(0, 3).equals(hex("efbbbf"));
    // What the browser makes of a stray byte or a later replacement label is for the page to
    // show: such a page may have declared nothing, and it need not be served as it is.
    const uncertain = declaration.uncertain || stray || replacementAfter;
    // A meta piece of the prefix or the body declares UTF-8 where the browser's scan takes it.
    const metaPiece = body.toString("latin1").includes("<meta charset=utf-8>");
    // An empty list leaves the page byte for byte (a row shows it); every generated page gets scripts.
    const scripts = [];
    for (let n = 1 + random.below(3); n > 0; n -= 1) scripts.push(random.pick(SCRIPT_PIECES));
    cases.push({name: `generated ${i}`, scripts, body, lines: declaration.lines,
                contentType: `text/html${declaration.header ?? ""}`,
                declaresNothing: declaration.declares === false && !utf8Mark && !uncertain && !metaPiece,
                mayDeclareNothing: (uncertain || metaPiece) && !utf8Mark,
                unchanged: declaration.unchanged && !utf8Mark && !uncertain,
                mayStayUnchanged: true});
  }
  return cases;
}

const LONG_SCRIPT = "window.__WENDRA__ = {};\n" + "// padding for the charset scan\n".repeat(64);
const ABC = ["A()", "B()", "C()"];

const PAGE_ROWS = [
  {name: "empty body", declaresNothing: true, scripts: ABC, body: enc("")},
  {name: "charset meta first", scripts: ABC,
   body: enc("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t\u00e9</title></head>" +
             "<body>\u00e9</body></html>")},
  {name: "the page's own scripts follow", declaresNothing: true, scripts: ABC,
   body: enc("<head><script>own()</script><script src=a.js></script></head><p>x")},
  {name: "three scripts in order, no head tag", declaresNothing: true, scripts: ABC, body: enc("<!-- c --><p>x")},
  {name: "a script holding </script> ends there", declaresNothing: true, scripts: ["A();</script><script>B();"],
   body: enc("<!DOCTYPE html><head><title>t</title></head><p>x"),
   scriptTexts: ["A();", "B();"]},
  {name: "a body that is not UTF-8", scripts: ABC, body: Buffer.from("<p>caf\xe9</p>", "latin1"),
   unchanged: true},
  {name: "no scripts: byte for byte", scripts: [], body: enc("<p class=a>x"), unchanged: true},
  {name: "whitespace after the head tag stays the head's", declaresNothing: true, scripts: ABC,
   body: enc("<html>\n <head>\n  <title>t</title>")},
  {name: "whitespace before the first token stays ignored", scripts: ABC,
   body: enc("\uFEFF \n<!--a-->\n<html>\n\t<p>x")},
  {name: "comments and doctypes before html", declaresNothing: true, scripts: ABC,
   body: enc("<!--a--><!DOCTYPE html><!--b--><html lang=\"a>b\"><!--c--><head a='>'><!--d-->")},
  // A NUL among the first two bytes of a page that declares nothing may be UTF-16 to a browser.
  {name: "NUL characters before the doctype are dropped", declaresNothing: true, scripts: ABC,
   body: enc("<!---->\u0000<!DOCTYPE html>\u0000<!--c-->\u0000<p>x")},
  {name: "a NUL first in a page that declares nothing", scripts: ABC, unchanged: true, declaresNothing: true,
   body: enc("\u0000<!DOCTYPE html>\u0000<!--c-->\u0000<p>x")},
  {name: "an ignored end tag keeps the comment after it on the document", declaresNothing: true, scripts: ABC,
   body: enc("</p><!--c--><p>x")},
  {name: "the headline case", declaresNothing: true, scripts: ABC,
   body: enc("<svg></p><style><img src=x onerror=alert(1)></style>")},
  // A text that ends inside a comment or doctype would swallow scripts put after it: they go
  // before it, so they run, and the browser then reads the rest in the head.
  {name: "a comment the page ends in", declaresNothing: true, scripts: ABC, body: enc("<!DOCTYPE html><!-- note"),
   servedAs: enc("<!DOCTYPE html><head><!-- note")},
  {name: "a doctype the page ends in", declaresNothing: true, scripts: ABC, body: enc("<!--a--><!DOCTYPE html"),
   servedAs: enc("<!--a--><head>")},
  // The page's charset meta after the scripts, which push it past the first 1024 bytes, and a
  // Content-Type without charset: the browser must still read the page as UTF-8.
  {name: "charset meta after long scripts", scripts: [LONG_SCRIPT, LONG_SCRIPT],
   body: enc("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>\u00e9\u00e8</title></head>" +
             "<body>caf\u00e9 \u4e2d\u6587</body></html>")},
  {name: "charset meta after long scripts, no head tag", scripts: [LONG_SCRIPT],
   body: enc("<meta charset=utf-8><p>caf\u00e9")},
  {name: "charset meta after a body tag, long scripts", scripts: [LONG_SCRIPT],
   body: enc("<!DOCTYPE html><html><body><meta charset=utf-8><p>caf\u00e9 \u4e2d\u6587")},
  {name: "a script's own non-ASCII text in a page that declares nothing", declaresNothing: true,
   scripts: ["t = '\u00e9\u{1F600}';"], body: enc("<p>x")},
  // Encodings: the served page is read as the original is under the handler's own headers.
  {name: "an ISO-2022-JP page", scripts: ABC,
   body: bytes("<!DOCTYPE html><html><head><meta charset=\"iso-2022-jp\"><title>", JIS_PHOTO,
               "</title></head><body><p>", JIS_PHOTO, "</p><p>", JIS_THANKS, "</p></body></html>")},
  {name: "an ISO-2022-JP page holding a hostile JIS run", scripts: ABC,
   body: enc(`<meta charset="iso-2022-jp"><p>${ESC_KANJI}<img src=x onerror=alert(1)>${ESC_ASCII}</p>`)},
  {name: "an ISO-2022-JP page with an escape before the head", scripts: ABC, unchanged: true,
   body: bytes("<!-- ", JIS_THANKS, " --><meta charset=iso-2022-jp><p>", JIS_PHOTO)},
  {name: "an ISO-2022-JP page and a script holding an escape", scripts: [`s = '${ESC_KANJI}';`],
   unchanged: true, body: bytes("<meta charset=iso-2022-jp><p>", JIS_PHOTO)},
  ...REPLACEMENT_LABELS.flatMap((label) => [
    {name: `the replacement label ${label} in a meta`, scripts: ABC, unchanged: true,
     body: enc(`<meta charset="${label}"><p>${ESC_KANJI}<img src=x onerror=alert(1)>`)},
    {name: `the replacement label ${label} in http-equiv`, scripts: ABC, unchanged: true,
     body: enc(`<meta http-equiv="Content-Type" content="text/html; charset=${label}"><p><b>x</b>`)},
  ]),
  {name: "a windows-1252 declaration, the text valid UTF-8", scripts: ABC,
   body: enc("<meta charset=windows-1252><title>caf\u00e9</title><p>na\u00efve \u4e2d")},
  {name: "a windows-1252 declaration, the text not UTF-8", scripts: ABC,
   body: bytes("<meta http-equiv=content-type content='text/html; charset=windows-1252'><p>caf",
               hex("e9"), " \x80")},
  {name: "a Shift_JIS declaration", scripts: ABC,
   body: bytes("<!DOCTYPE html><meta charset=shift_jis><title>", hex("8eca905e"), "</title><p>",
               hex("8eca905e"), " \u00e9")},
  {name: "UTF-16LE in the header without a byte-order mark", scripts: ABC, unchanged: true,
   contentType: "text/html; charset=utf-16le", body: enc("<!DOCTYPE html><p>x</p>")},
  {name: "UTF-16BE in the header without a byte-order mark", scripts: ABC, unchanged: true,
   contentType: "text/html; charset=utf-16be", body: enc("<!DOCTYPE html><p>x</p>")},
  {name: "UTF-16 in the header with a byte-order mark", scripts: ABC, unchanged: true,
   contentType: "text/html; charset=utf-16",
   body: bytes(hex("fffe"), Buffer.from("<!DOCTYPE html><p>x</p>", "utf16le"))},
  {name: "a UTF-16BE byte-order mark beside a UTF-8 header", scripts: ABC, unchanged: true,
   contentType: "text/html; charset=utf-8",
   body: bytes(hex("feff"), Buffer.from("<p>x</p>", "utf16le").swap16())},
  {name: "a UTF-8 byte-order mark beside a header charset", scripts: ["t = '\u00e9';"],
   contentType: "text/html; charset=windows-1252", body: enc("\uFEFF<meta charset=shift_jis><p>caf\u00e9")},
  ...["; charset=", "; charset=\"\"", "; charset=bogus", "; x=\"a;charset=b\"", "; charset = shift_jis"]
    .map((parameter) => ({name: `the parameter "${parameter}" names no encoding`, declaresNothing: true,
                          scripts: ["t = '\u00e9\u{1F600}';"], contentType: `text/html${parameter}`,
                          body: enc("<p>caf\u00e9")})),
  {name: "a quoted charset parameter", scripts: ABC,
   contentType: "text/html; charset=\"shift_jis\"", body: bytes("<p>", hex("8eca905e"))},
  // Declaring nothing with an escape in it: served as it is.
  {name: "a meta past 1024 bytes after a paragraph", scripts: ABC, unchanged: true, declaresNothing: true,
   body: enc(`<p>${"x".repeat(1100)}<meta charset=iso-2022-jp><p>${ESC_KANJI}<b>x</b>`)},
  {name: "a meta past 1024 bytes of head content", scripts: ABC,
   body: bytes(`<title>${"t".repeat(1100)}</title><meta charset=iso-2022-jp><p>`, JIS_PHOTO)},
  {name: "a meta inside a script's text", scripts: ABC, unchanged: true, declaresNothing: true,
   body: enc(`<script>s = "<meta charset=iso-2022-jp>";</script><p>${ESC_KANJI}<b>x</b>`)},
  {name: "an XML declaration's encoding", scripts: ABC,
   body: bytes("<?xml version=\"1.0\" encoding=\"iso-2022-jp\"?><p>", JIS_PHOTO)},
  {name: "a page declaring nothing, non-ASCII text", scripts: ["t = '\u00e9';"], declaresNothing: true,
   body: enc("<!DOCTYPE html><title>caf\u00e9</title><p class=\"\u00e9\">\u4e2d\u6587 \u{1F600}")},
  // References that decode to whitespace are ignored before the head, like whitespace.
  ...["&#32;", "&#x20;", "&#9;", "&#10;", "&#12;", "&#13;", "&#xD;", "&Tab;", "&NewLine;", "&#32",
      "&#0000032;"].flatMap((ref) => [
    {name: `${ref} before the doctype`, scripts: ABC, declaresNothing: true, body: enc(`${ref}<!DOCTYPE html><head class=h><p>x`)},
    {name: `${ref} between html and head`, scripts: ABC, declaresNothing: true,
     body: enc(`<!DOCTYPE html><html>${ref}<head class=h>${ref}<title>t</title>`)},
    {name: `${ref} before html`, scripts: ABC, declaresNothing: true, body: enc(`<!DOCTYPE html>${ref}<html lang=x><p>x`)},
  ]),
  {name: "a reference that is not whitespace ends the prefix", scripts: ABC, declaresNothing: true,
   body: enc("&#33;<!DOCTYPE html><head class=h><p>x")},
];

// ---- where the road might read a page otherwise than Chromium ----
// What Chromium does in each row was measured in Chromium 156 on the original page.

// Inert kanji to a browser that reads ISO-2022-JP; a live image to one that reads the escapes
// as bytes of their own.
const HOSTILE = `<p>${ESC_KANJI}<img src=x onerror="window.__evil=1">${ESC_ASCII}</p>`;
const LIVE_IMAGE = "<p>a<img src=x onerror=\"window.__evil=1\">b</p>";
const ONE = ["A();"];
const latin1 = (text) => Buffer.from(text, "latin1");
// Bytes outside visible ASCII as \xNN, for names.
const shown = (text) =>
  text.replace(/[^\x20-\x7e]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, "0")}`);

// Chromium's tokenizer reads a NUL in an attribute's name or value, or in a tag's name, as
// U+FFFD: such a meta names no encoding, wherever the NUL stands, and the next meta decides.
const NUL_METAS = [
  ["content, after the label", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\0\">"],
  ["content, between charset and =",
   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset\0=utf-8\">"],
  ["content, after =", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=\0utf-8\">"],
  ["content, after = and a space",
   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset= \0utf-8\">"],
  ["content, in place of =", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset\0utf-8\">"],
  ["http-equiv's value", "<meta http-equiv=\"Content-Type\0\" content=\"text/html; charset=utf-8\">"],
  ["a charset attribute, after the label", "<meta charset=\"utf-8\0\">"],
  ["a charset attribute, before the label", "<meta charset=\"\0utf-8\">"],
  ["an unquoted charset attribute", "<meta charset=utf-8\0>"],
  ["the name charset", "<meta charset\0=\"utf-8\">"],
  ["the name http-equiv", "<meta http-equiv\0=\"Content-Type\" content=\"text/html; charset=utf-8\">"],
  ["the name content", "<meta http-equiv=\"Content-Type\" content\0=\"text/html; charset=utf-8\">"],
  ["before a name", "<meta \0charset=\"utf-8\">"],
  ["the tag's name", "<meta\0charset=\"utf-8\">"],
];

// Chromium reads a body of 8 bytes or more that opens with "<?x" in UTF-16, without a byte-order
// mark or header label, as UTF-16 before any meta; 7 bytes are too few, and a space first ends it.
const UTF16_LE_START = "<\0?\0x\0m";
const UTF16_BE_START = "\0<\0?\0xm";

// Chromium splits a Content-Type at its commas and reads the last media type with the charset
// last given for it; for "text/html,; charset=koi8-r" it takes no charset and guesses (EUC-KR
// here). Given in two lines, it reads them as one joined by a comma.
const KOI8_TEXT = latin1("<p>\xc1\xc2</p>");

// Around an XML declaration's "=", Chromium skips every byte at or below 0x20 and from 0x80 up,
// but not 0x7F; a byte inside the quotes makes the label unknown.
const XML_SKIPPED = ["\v", "\x01", "\x1f", "\0", "\f", "\x80", "\xa0", "\xff"];
const xmlDeclaration = (before, after) =>
  latin1(`<?xml version="1.0" encoding${before}=${after}"iso-2022-jp"?>${HOSTILE}`);

// Each script records itself, so a page loaded under a policy shows which ran.
const recorded = (i, rest) => `(window.__ran ??= []).push(${i});${rest}`;
const ASCII_RECORDED = [recorded(0, " t = `a`;"), recorded(1, " r = /[a]/;"), recorded(2, " s = 'a\\'';")];
// The UTF-8 bytes of 中É end in a lead byte in Shift_JIS, Big5, GBK and gb18030, which takes the
// ASCII byte after it into one character: the template literal, class or quoted text runs on. In
// windows-1252 they only read as other characters, whose hash is not the script's.
const NON_ASCII_RECORDED = [recorded(0, " t = `\u4e2d\u00c9`;"), recorded(1, " r = /[\u4e2d\u00c9]/;"),
                            recorded(2, " s = '\u4e2d\u00c9\\'';")];
const POLICY = "script-src 'self'";
const LEGACY_PAGES = [
  {encoding: "Shift_JIS", contentType: "text/html; charset=shift_jis", body: bytes("<p>", hex("8eca905e"))},
  {encoding: "Big5", body: bytes("<meta charset=big5><p>", hex("a4a4a4e5"))},
  {encoding: "GBK", contentType: "text/html; charset=gbk", body: bytes("<p>", hex("d6d0cec4"))},
  {encoding: "gb18030", body: bytes("<meta charset=gb18030><p>", hex("d6d0cec4"))},
  {encoding: "windows-1252", body: bytes("<meta charset=windows-1252><p>caf", hex("e9"))},
];

const READING_ROWS = [
  ...NUL_METAS.map(([where, meta]) => ({
    name: `a NUL in a meta (${where}): the next meta's ISO-2022-JP counts`, scripts: ONE,
    body: enc(`${meta}<meta charset="iso-2022-jp">${HOSTILE}`)})),
  ...[["replacement", NUL_METAS[0][1]], ["iso-2022-kr", NUL_METAS[6][1]], ["hz-gb-2312", NUL_METAS[9][1]]]
    .map(([label, meta]) => ({
      name: `a NUL in a meta, then ${label}: the page is one U+FFFD`, scripts: ONE, unchanged: true,
      body: enc(`${meta}<meta charset=${label}>${HOSTILE}`)})),
  // A NUL before "charset" in content leaves the label whole: UTF-8.
  {name: "a NUL before content's charset: its UTF-8 counts", scripts: ONE,
   body: enc("<meta http-equiv=\"Content-Type\" content=\"\0text/html; charset=utf-8\">" +
             "<meta charset=iso-2022-jp><p>caf\u00e9")},

  {name: "a UTF-16LE start", scripts: ONE, unchanged: true, body: latin1(UTF16_LE_START + LIVE_IMAGE)},
  {name: "a UTF-16BE start", scripts: ONE, unchanged: true, body: latin1(UTF16_BE_START + LIVE_IMAGE)},
  {name: "a UTF-16LE start, a UTF-8 meta after it", scripts: ONE, unchanged: true,
   body: latin1(`${UTF16_LE_START}<meta charset=utf-8>${LIVE_IMAGE}`)},
  {name: "a UTF-16BE start, a windows-1252 meta after it", scripts: ONE, unchanged: true,
   body: latin1(`${UTF16_BE_START}<meta charset=windows-1252>${LIVE_IMAGE}`)},
  {name: "an XML declaration in UTF-16LE without a byte-order mark", scripts: ONE, unchanged: true,
   body: Buffer.from("<?xml version=\"1.0\"?><p>a</p>", "utf16le")},
  {name: "seven bytes of a UTF-16LE start", scripts: ONE, unchanged: true, declaresNothing: true,
   body: latin1(UTF16_LE_START)},
  {name: "a UTF-16LE start under a header label", scripts: ONE, contentType: "text/html; charset=utf-8",
   body: latin1(UTF16_LE_START + LIVE_IMAGE)},
  {name: "a UTF-16LE start after a space", scripts: ONE, declaresNothing: true,
   body: latin1(` ${UTF16_LE_START}${LIVE_IMAGE}`)},

  ...["text/html; charset=iso-2022-jp,", "text/html; charset=iso-2022-jp, text/html",
      "text/html, text/html; charset=iso-2022-jp", "text/html; charset=utf-8, text/html; charset=iso-2022-jp",
      "text/html; charset=\"iso-2022-jp,\""].map((contentType) => ({
    name: `the Content-Type "${contentType}"`, scripts: ONE, unchanged: true, contentType, body: enc(HOSTILE)})),
  {name: "the Content-Type \"text/html, text/plain\" is text", scripts: ONE, unchanged: true,
   contentType: "text/html, text/plain", body: enc("<p>x")},
  {name: "the Content-Type \"text/html,; charset=koi8-r\"", scripts: ONE, unchanged: true,
   contentType: "text/html,; charset=koi8-r", body: KOI8_TEXT},
  {name: "Content-Type lines text/html and text/plain", scripts: ONE, unchanged: true,
   lines: [["content-type", "text/plain"]], body: enc("<p>x")},
  {name: "Content-Type lines text/html and text/html5", scripts: ONE, unchanged: true,
   lines: [["content-type", "text/html5"]], body: enc("<p>x")},
  {name: "Content-Type lines with ISO-2022-JP first", scripts: ONE, unchanged: true,
   contentType: "text/html; charset=iso-2022-jp", lines: [["content-type", "text/html"]], body: enc(HOSTILE)},
  {name: "Content-Type lines with ISO-2022-JP second", scripts: ONE, unchanged: true,
   lines: [["content-type", "text/html; charset=iso-2022-jp"]], body: enc(HOSTILE)},
  {name: "Content-Type lines UTF-8 then ISO-2022-JP, a script holding an escape", unchanged: true,
   scripts: [`s = '${ESC_KANJI}';`], contentType: "text/html; charset=utf-8",
   lines: [["content-type", "text/html; charset=iso-2022-jp"]], body: enc(HOSTILE)},

  ...XML_SKIPPED.flatMap((byte) => [
    {name: `an XML declaration with "${shown(byte)}" before its "="`, scripts: ONE,
     body: xmlDeclaration(byte, "")},
    {name: `an XML declaration with "${shown(byte)}" after its "="`, scripts: ONE,
     body: xmlDeclaration("", byte)},
  ]),
  ...[["before", "\x7f", ""], ["after", "", "\x7f"]].map(([side, before, after]) => ({
    name: `an XML declaration with "\\x7f" ${side} its "=" declares nothing`, scripts: ONE,
    unchanged: true, declaresNothing: true, body: xmlDeclaration(before, after)})),
  {name: "an XML declaration with \"\\v\" inside its quotes declares nothing", scripts: ONE,
   unchanged: true, declaresNothing: true,
   body: enc(`<?xml version="1.0" encoding="iso-2022-jp\v"?>${HOSTILE}`)},

  ...LEGACY_PAGES.flatMap(({encoding, contentType, body}) => [
    {name: `ASCII scripts in a ${encoding} page run under the handler's policy`, policy: POLICY,
     scripts: ASCII_RECORDED, contentType, body},
    {name: `non-ASCII scripts in a ${encoding} page`, policy: POLICY, scripts: NON_ASCII_RECORDED,
     unchanged: true, contentType, body},
  ]),
  {name: "non-ASCII scripts in a UTF-8 page run under the handler's policy", policy: POLICY,
   scripts: NON_ASCII_RECORDED, contentType: "text/html; charset=utf-8", body: enc("<p>caf\u00e9")},

  ...["text/html5", "text/htmlx", "text/html-x", "text/html/x"].map((contentType) => ({
    name: `${contentType} is shown as text`, scripts: ONE, unchanged: true, contentType,
    body: enc("<p>x</p>")})),
  ...[" text/html", "\ttext/html", "TEXT/HTML", "text/html (a comment)", "Text/Html;Charset=UTF-8"]
    .map((contentType) => ({name: `"${shown(contentType)}" is HTML`, scripts: ONE, contentType,
                            declaresNothing: !/charset/i.test(contentType), body: enc("<p>x</p>")})),

  // Where neither a byte-order mark nor a header label says the encoding, an escape, a NUL among
  // the first two bytes or a replacement label as a value leaves the page as it is.
  {name: "an escape in a page that declares nothing", scripts: ONE, unchanged: true, declaresNothing: true,
   body: enc(HOSTILE)},
  {name: "an escape in a page with a windows-1252 meta", scripts: ONE, unchanged: true,
   body: enc(`<meta charset=windows-1252>${HOSTILE}`)},
  {name: "an escape in a page with a UTF-8 meta", scripts: ONE, unchanged: true,
   body: enc(`<meta charset=utf-8>${HOSTILE}`)},
  {name: "a NUL second in a page that declares nothing", scripts: ONE, unchanged: true,
   declaresNothing: true, body: enc("<\0p>x")},
  {name: "a replacement label in a meta after a UTF-8 meta", scripts: ONE, unchanged: true,
   body: enc("<meta charset=utf-8><meta charset=iso-2022-kr><p>x")},
  {name: "a replacement label as an attribute's value", scripts: ONE, unchanged: true,
   body: enc("<meta charset=utf-8><p title= \"\x01hz-gb-2312\">x")},
  {name: "a replacement label as a value in a page that declares nothing", scripts: ONE,
   unchanged: true, declaresNothing: true, body: enc("<p class=replacement>x")},
  // A byte-order mark or a header label decides for the browser whatever the body holds.
  {name: "an escape after a UTF-8 byte-order mark", scripts: ONE, body: enc(`\uFEFF${HOSTILE}`)},
  {name: "an escape under a UTF-8 header label", scripts: ONE, contentType: "text/html; charset=utf-8",
   body: enc(HOSTILE)},
  {name: "an escape under a windows-1252 header label", scripts: ONE,
   contentType: "text/html; charset=windows-1252", body: enc(HOSTILE)},
  {name: "an escape under a Shift_JIS header label", scripts: ONE, contentType: "text/html; charset=shift_jis",
   body: enc(HOSTILE)},
  {name: "a NUL first under a header label", scripts: ONE, contentType: "text/html; charset=utf-8",
   body: enc("\0<p>x")},
  {name: "a replacement label in the markup under a header label", scripts: ONE,
   contentType: "text/html; charset=utf-8", body: enc("<meta charset=iso-2022-kr><p>x")},
];

export const ROWS = [...PAGE_ROWS, ...READING_ROWS]
  .map((row) => ({...row, contentType: row.contentType ?? "text/html"}));
