// The pages the served-page test loads: fixed rows for the behaviours that matter, and pages
// generated from a fixed seed out of hostile prefixes and bodies. A case is {name, scripts,
// body (bytes), contentType, and optionally servedAs: a text whose tree the served page must
// have instead of the original's}.

const enc = (text) => Buffer.from(text, "utf8");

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

export function generatedCases(seed, count) {
  const random = seeded(seed);
  const cases = [];
  for (let i = 0; i < count; i += 1) {
    let prefix = random.chance(0.2) ? "\uFEFF" : "";
    for (let n = random.below(8); n > 0; n -= 1) prefix += random.pick(PREFIX_PIECES);
    let body = "";
    for (let n = 2 + random.below(8); n > 0; n -= 1) body += random.pick(BODY_PIECES);
    // An empty list leaves the page byte for byte (a row shows it); every generated page gets scripts.
    const scripts = [];
    for (let n = 1 + random.below(3); n > 0; n -= 1) scripts.push(random.pick(SCRIPT_PIECES));
    cases.push({name: `generated ${i}`, scripts, body: enc(prefix + body), contentType: "text/html"});
  }
  return cases;
}

const LONG_SCRIPT = "window.__WENDRA__ = {};\n" + "// padding for the charset scan\n".repeat(64);
const ABC = ["A()", "B()", "C()"];

export const ROWS = [
  {name: "empty body", scripts: ABC, body: enc("")},
  {name: "charset meta first", scripts: ABC,
   body: enc("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t\u00e9</title></head>" +
             "<body>\u00e9</body></html>")},
  {name: "the page's own scripts follow", scripts: ABC,
   body: enc("<head><script>own()</script><script src=a.js></script></head><p>x")},
  {name: "three scripts in order, no head tag", scripts: ABC, body: enc("<!-- c --><p>x")},
  {name: "a script holding </script> ends there", scripts: ["A();</script><script>B();"],
   body: enc("<!DOCTYPE html><head><title>t</title></head><p>x"),
   scriptTexts: ["A();", "B();"]},
  {name: "a body that is not UTF-8", scripts: ABC, body: Buffer.from("<p>caf\xe9</p>", "latin1"),
   unchanged: true},
  {name: "no scripts: byte for byte", scripts: [], body: enc("<p class=a>x"), unchanged: true},
  {name: "whitespace after the head tag stays the head's", scripts: ABC,
   body: enc("<html>\n <head>\n  <title>t</title>")},
  {name: "whitespace before the first token stays ignored", scripts: ABC,
   body: enc("\uFEFF \n<!--a-->\n<html>\n\t<p>x")},
  {name: "comments and doctypes before html", scripts: ABC,
   body: enc("<!--a--><!DOCTYPE html><!--b--><html lang=\"a>b\"><!--c--><head a='>'><!--d-->")},
  {name: "NUL characters before the doctype are dropped", scripts: ABC,
   body: enc("\u0000<!DOCTYPE html>\u0000<!--c-->\u0000<p>x")},
  {name: "an ignored end tag keeps the comment after it on the document", scripts: ABC,
   body: enc("</p><!--c--><p>x")},
  {name: "the headline case", scripts: ABC,
   body: enc("<svg></p><style><img src=x onerror=alert(1)></style>")},
  // A text that ends inside a comment or doctype would swallow scripts put after it: they go
  // before it, so they run, and the browser then reads the rest in the head.
  {name: "a comment the page ends in", scripts: ABC, body: enc("<!DOCTYPE html><!-- note"),
   servedAs: enc("<!DOCTYPE html><head><!-- note")},
  {name: "a doctype the page ends in", scripts: ABC, body: enc("<!--a--><!DOCTYPE html"),
   servedAs: enc("<!--a--><head>")},
  // The page's charset meta after the scripts, which push it past the first 1024 bytes, and a
  // Content-Type without charset: the browser must still read the page as UTF-8.
  {name: "charset meta after long scripts", scripts: [LONG_SCRIPT, LONG_SCRIPT],
   body: enc("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>\u00e9\u00e8</title></head>" +
             "<body>caf\u00e9 \u4e2d\u6587</body></html>"), encoding: "UTF-8"},
  {name: "charset meta after long scripts, no head tag", scripts: [LONG_SCRIPT],
   body: enc("<meta charset=utf-8><p>caf\u00e9"), encoding: "UTF-8"},
  {name: "charset meta after a body tag, long scripts", scripts: [LONG_SCRIPT],
   body: enc("<!DOCTYPE html><html><body><meta charset=utf-8><p>caf\u00e9 \u4e2d\u6587"),
   encoding: "UTF-8"},
  {name: "a script's own non-ASCII text in a page that declares nothing",
   scripts: ["t = '\u00e9\u{1F600}';"], body: enc("<p>x")},
].map((row) => ({contentType: "text/html", ...row}));
