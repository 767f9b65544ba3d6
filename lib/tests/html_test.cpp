/*
 * Tests the HTML layer by comparing text. parse_document builds a Document whose node() is the
 * root, and serialize turns any node back into markup. Table rows of Case run through
 * parameterized suites whose test names come from case_name. The round-trip suites parse their own
 * serialized output again and require a fixed point: the same text, or, for hostile inputs, the
 * same tree as written out by describe. The mutation tests build trees by hand with append_child,
 * prepend_child, insert_before and remove_child, and check the Result each one returns through
 * ok(), value() and error().
 */
#include "lib/html.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace sigmo::html {
namespace {

using namespace std::string_literals;

// The parser fills in the implied html, head and body elements, so even an empty page comes back
// as wrap("", ""). Each expectation can therefore be a single string.
std::string normalise(std::string_view page) {
  return serialize(parse_document(page).node());
}

// Builds the skeleton the parser implies. For example, wrap("<title>t</title>", "x") gives
// "<html><head><title>t</title></head><body>x</body></html>". It adds no doctype, so rows that
// keep one prepend it themselves.
std::string wrap(std::string_view head, std::string_view body) {
  return "<html><head>" + std::string(head) + "</head><body>" + std::string(body) +
         "</body></html>";
}

// One table row. name becomes the gtest parameter suffix through case_name, so within a suite it
// must be unique and contain only letters, digits and underscores. The round-trip suites leave
// expected empty and never read it.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

// Used as the name generator of every INSTANTIATE_TEST_SUITE_P below, so a failing row is reported
// as, for example, Table/HtmlNormalisation.Serializes/tbody.
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// A failing row is named by its case, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// A realistic page that mixes unquoted and single-quoted attributes, a named reference, an
// unclosed p, boolean attributes, and a script holding "<", "&&" and "</div>". Whitespace and a
// comment also follow </html>.
constexpr std::string_view kIndexPage = R"(<!DOCTYPE html>
<!-- Orbel Sigmo -->
<html lang=en>
<head>
  <meta charset="utf-8">
  <meta name=viewport content='width=device-width, initial-scale=1'>
  <title>Orbel Sigmo &mdash; convert</title>
  <link rel="stylesheet" href="src/app.css">
  <script type="module" src="src/main.js"></script>
  <script>
    if (a < b && c > d) { drop.innerHTML = "</div>"; }
  </script>
</head>
<body class=app>
  <!-- drop zone -->
  <main id="drop" data-state='idle' hidden>
    <h1>Drop an image</h1>
    <p>Files &amp; folders &lt;up to 20&nbsp;MB&gt;<br>
    <input type=file accept="image/*" multiple>
    <button disabled>Convert</button>
  </main>
</body>
</html>
<!-- end -->
)";

// Whitespace before <head> is dropped by the parser; whitespace after </body> and </html> moves
// into the body; the last comment stays a child of the document.
constexpr std::string_view kIndexNormalised =
    R"(<!DOCTYPE html><!-- Orbel Sigmo --><html lang="en"><head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Orbel Sigmo — convert</title>
  <link rel="stylesheet" href="src/app.css">
  <script type="module" src="src/main.js"></script>
  <script>
    if (a < b && c > d) { drop.innerHTML = "</div>"; }
  </script>
</head>
<body class="app">
  <!-- drop zone -->
  <main id="drop" data-state="idle" hidden="">
    <h1>Drop an image</h1>
    <p>Files &amp; folders &lt;up to 20&nbsp;MB&gt;<br>
    <input type="file" accept="image/*" multiple="">
    <button disabled="">Convert</button>
  </p></main>



</body></html><!-- end -->)";

// Normalising rewrites attributes with double quotes and gives boolean ones ="". The &mdash;
// reference is written as the character itself, the open p is closed before </main>, and the
// script text comes out byte for byte.
TEST(HtmlPage, SerializesToTheNormalisedText) {
  EXPECT_EQ(normalise(kIndexPage), kIndexNormalised);
}

// The marked page must serialize like the plain one. The tree must also still start with the
// doctype and keep title under head, so the mark is not read as body text that would drag head
// elements into the body.
TEST(HtmlPage, ByteOrderMarkIsDropped) {
  Document plain = parse_document(kIndexPage);
  Document marked = parse_document("\xEF\xBB\xBF" + std::string(kIndexPage));
  EXPECT_EQ(serialize(marked.node()), serialize(plain.node()));
  // first_element_by_type returns a non-const Node* when given a non-const root, so the parent and
  // kind checks below read the marked tree itself.
  const Node* title = first_element_by_type(marked.node(), "title");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->parent()->is_html_element("head"));
  EXPECT_EQ(marked.node().child(0).kind(), NodeKind::Doctype);
}

// Names of unknown and SVG elements come from the source text, where the parser's own
// replacement of bad bytes does not reach: they must still read as the tokenizer reads them.
TEST(HtmlPage, TagNamesTakenFromTheSourceAreValidUtf8) {
  // The s suffix makes a std::string, so the embedded NUL survives. Each replaced byte becomes
  // U+FFFD, written as three bytes in the expected text. Inside svg the name is also lowercased,
  // and the element gets an explicit end tag.
  EXPECT_EQ(normalise("<x\xFF(>a</x\xFF(><svg><Y\0\xC3>"s),
            wrap("", "<x\xEF\xBF\xBD(>a</x\xEF\xBF\xBD(>"
                     "<svg><y\xEF\xBF\xBD\xEF\xBF\xBD></y\xEF\xBF\xBD\xEF\xBF\xBD></svg>"));
}

// A comment before the doctype stays a direct child of the root, and the doctype keeps its public
// and system identifiers in the tree. The doctype_ids_dropped row below shows that serialize does
// not write them.
TEST(HtmlPage, ReadsDoctypeAndLeadingComments) {
  Document document = parse_document(
      R"(<!-- a --><!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd"><!-- b -->)");
  const Node& root = document.node();
  // Four children: the leading comment, the doctype, the trailing comment and the implied html
  // element. The parser puts no whitespace text between them.
  ASSERT_EQ(root.child_count(), 4u);
  EXPECT_EQ(root.child(0).data(), " a ");
  const Node& doctype = root.child(1);
  ASSERT_EQ(doctype.kind(), NodeKind::Doctype);
  EXPECT_EQ(doctype.local_name(), "html");
  EXPECT_EQ(doctype.public_id(), "-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(doctype.system_id(), "http://www.w3.org/TR/html4/strict.dtd");
  EXPECT_EQ(root.child(2).data(), " b ");
  EXPECT_TRUE(root.child(3).is_html_element("html"));
}

class HtmlNormalisation : public testing::TestWithParam<Case> {};

// The whole normalised document is compared, so each expected value spells out the wrap skeleton
// and anything outside it.
TEST_P(HtmlNormalisation, Serializes) {
  EXPECT_EQ(normalise(GetParam().input), GetParam().expected);
}

// Here the parser's tree rules show through. A table gets an implied tbody, and misnested b and i
// reopen i after </b>. A duplicate id keeps its first value, names are lowercased, and a doctype
// is always written back as <!DOCTYPE html>. In the last row the element's name includes the
// vertical tab, so it is not a script: its content is ordinary escaped text and its end tag is
// written as </script\v>.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlNormalisation,
    testing::Values(Case{"empty", "", wrap("", "")}, Case{"text_only", "Hello", wrap("", "Hello")},
                    Case{"implied_tags", "<title>t</title><p>a<p>b",
                         wrap("<title>t</title>", "<p>a</p><p>b</p>")},
                    Case{"tbody", "<table><tr><td>c</table>",
                         wrap("", "<table><tbody><tr><td>c</td></tr></tbody></table>")},
                    Case{"misnested", "<b><i>x</b>y</i>", wrap("", "<b><i>x</i></b><i>y</i>")},
                    Case{"doctype_ids_dropped",
                         R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN"><p>x)",
                         "<!DOCTYPE html>" + wrap("", "<p>x</p>")},
                    Case{"doctype_inside_comment_is_text", "<!--<!DOCTYPE x>--><!DOCTYPE html>",
                         "<!--<!DOCTYPE x>--><!DOCTYPE html>" + wrap("", "")},
                    Case{"comments_around_html", "<!--a--><html><body></body></html><!--c-->",
                         "<!--a-->" + wrap("", "") + "<!--c-->"},
                    Case{"attributes", "<DIV CLASS=x id='y' id=z title>",
                         wrap("", R"(<div class="x" id="y" title=""></div>)")},
                    Case{"unknown_element", "<Foo-Bar Data-X=1>z</foo-bar>",
                         wrap("", R"(<foo-bar data-x="1">z</foo-bar>)")},
                    Case{"invalid_bytes", "<p>a\0b\xFF"s, wrap("", "<p>ab\xEF\xBF\xBD</p>")},
                    // A NUL that begins an attribute name is U+FFFD, not dropped.
                    Case{"attribute_names_led_by_nul", "<p \0onclick=a() \0\0B \0 c=1>"s,
                         wrap("", "<p \xEF\xBF\xBDonclick=\"a()\" \xEF\xBF\xBD\xEF\xBF\xBD"
                                  "b=\"\" "
                                  "\xEF\xBF\xBD=\"\" c=\"1\"></p>")},
                    // The tokenizer drops an empty end tag; the next tag is named all the same.
                    Case{
                        "empty_end_tags_before_tags", "</><x-y a=1></></><svg></><foreignObject/>",
                        wrap("", R"(<x-y a="1"><svg><foreignObject></foreignObject></svg></x-y>)")},
                    // A vertical tab does not end a tag name.
                    Case{"vertical_tab_in_tag_name", "<script\v a>&lt;/script&gt;",
                         wrap("", "<script\v a=\"\">&lt;/script&gt;</script\v>")}),
    case_name);

class HtmlEscaping : public testing::TestWithParam<Case> {};

TEST_P(HtmlEscaping, Serializes) {
  // Only the body content is given in each row; wrap adds the empty head and the skeleton.
  EXPECT_EQ(normalise(GetParam().input), wrap("", GetParam().expected));
}

// Text escapes &, < and > and writes the no-break space as &nbsp;, while quotes in text stay
// literal. Attribute values escape & and " and also < and >. The raw-text elements (script, style,
// xmp, iframe, noembed, noframes, plaintext) are written verbatim, but textarea is RCDATA and is
// escaped. An svg script is foreign, so it is escaped too. The parser drops one leading newline
// after pre, listing and textarea. The output for pre and listing still shows both newlines, so
// the serializer adds one back there, while textarea's single newline is lost.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlEscaping,
    testing::Values(
        Case{"text",
             R"(a &amp; b &lt; c &gt; d "q" 'x' &nbsp;|)"
             "\xC2\xA0",
             R"(a &amp; b &lt; c &gt; d "q" 'x' &nbsp;|&nbsp;)"},
        Case{"attribute", R"(<p title="a&amp;b &quot;q&quot; 'x' <y> &nbsp;">)",
             R"(<p title="a&amp;b &quot;q&quot; 'x' &lt;y&gt; &nbsp;"></p>)"},
        Case{"attribute_markup", R"(<img alt="</style><script>a()</script>"><svg><a title="<b>">)",
             R"(<img alt="&lt;/style&gt;&lt;script&gt;a()&lt;/script&gt;">)"
             R"(<svg><a title="&lt;b&gt;"></a></svg>)"},
        Case{"rcdata_is_escaped", "<textarea><b>&amp;</textarea>",
             "<textarea>&lt;b&gt;&amp;</textarea>"},
        Case{"utf8_untouched", "<p>\xC3\xA9\xE2\x82\xAC", "<p>\xC3\xA9\xE2\x82\xAC</p>"},
        Case{"script", R"(<body><script>if (a < b && c) x = "</div>";</script>)",
             R"(<script>if (a < b && c) x = "</div>";</script>)"},
        Case{"style", R"(<body><style>p > a { content: "&amp;" }</style>)",
             R"(<style>p > a { content: "&amp;" }</style>)"},
        Case{"xmp_iframe_noembed_noframes",
             "<xmp><b>&amp;</xmp><iframe><p>&lt;</iframe><noembed>a&b</noembed><noframes>&</"
             "noframes>",
             "<xmp><b>&amp;</xmp><iframe><p>&lt;</iframe><noembed>a&b</noembed><noframes>&</"
             "noframes>"},
        Case{"plaintext", "<plaintext></plaintext><b>", "<plaintext></plaintext><b></plaintext>"},
        Case{"svg_script_is_escaped", "<svg><script>1 &lt; 2</script></svg>",
             "<svg><script>1 &lt; 2</script></svg>"},
        Case{"leading_newline_kept",
             "<pre>\n\nx</pre><textarea>\ny</textarea><listing>\n\nz</listing>",
             "<pre>\n\nx</pre><textarea>y</textarea><listing>\n\nz</listing>"}),
    case_name);

// A browser reads noscript content as raw text (scripting enabled); the tree must agree, or a
// noscript in the head would end the head early.
class HtmlNoscript : public testing::TestWithParam<Case> {};

// Each row gives the full expected document, because some rows put noscript in the head or place a
// body attribute after it.
TEST_P(HtmlNoscript, ParsesAsWithScripting) {
  EXPECT_EQ(normalise(GetParam().input), GetParam().expected);
}

// Because noscript content is raw text, markup inside it stays text: the img keeps its unquoted
// src, and a "<!--" inside it opens no comment, so the first </noscript> still ends it and the
// trailing "-->" becomes escaped text. The end tag is matched without regard to case and a
// trailing space. In the head, CR LF becomes LF and the NUL becomes U+FFFD. Inside template the
// same raw-text reading holds.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlNoscript,
    testing::Values(
        Case{"in_head", "<head><noscript><img src=pixel.gif></noscript><title>t</title></head>",
             wrap("<noscript><img src=pixel.gif></noscript><title>t</title>", "")},
        Case{"in_body_keeps_references", "<p>a<noscript><p>b &amp; c</P></NoScript >d",
             wrap("", "<p>a<noscript><p>b &amp; c</P></noscript>d</p>")},
        Case{"after_head_goes_to_body", "<head></head><noscript>x</noscript><body class=b>",
             R"(<html><head></head><body class="b"><noscript>x</noscript></body></html>)"},
        Case{"unclosed_runs_to_end", "<body><noscript><p>x", wrap("", "<noscript><p>x</noscript>")},
        Case{"comment_inside_hides_nothing",
             "<body><noscript><!--</noscript><noscript>b</noscript>-->",
             wrap("", "<noscript><!--</noscript><noscript>b</noscript>--&gt;")},
        Case{"several_in_one_pass", "<body><noscript><b>x</noscript><noscript>&amp;</noscript>y",
             wrap("", "<noscript><b>x</noscript><noscript>&amp;</noscript>y")},
        Case{"holding_end_tags_of_other_raw_text",
             "<body><noscript>a</noembed>&lt;</noframes></noscript><noscript>&amp;</noscript>",
             wrap("", "<noscript>a</noembed>&lt;</noframes></noscript><noscript>&amp;</noscript>")},
        Case{"in_head_holding_end_tags_of_other_raw_text",
             "<head><noscript></noframes><p>\r\n\0</NOEMBED></noscript><title>t</title>"s,
             wrap("<noscript></noframes><p>\n\xEF\xBF\xBD</NOEMBED></noscript><title>t</title>",
                  "")},
        Case{"after_empty_end_tags", "<body></></><noscript>&lt;b&gt;</noscript>",
             wrap("", "<noscript>&lt;b&gt;</noscript>")},
        Case{"not_a_tag", "<!-- <noscript> --><script>'<noscript>'</script>",
             "<!-- <noscript> -->" + wrap("<script>'<noscript>'</script>", "")},
        Case{"in_template", "<template><noscript><b>x</noscript></template>",
             wrap("<template><noscript><b>x</noscript></template>", "")}),
    case_name);

TEST(HtmlVoidElements, HaveNoEndTagAndNoChildren) {
  // </br> is read as a br start tag. Void elements get no end tag and do not hold the following
  // text. An svg link is foreign, so it is not void and gets an explicit end tag.
  EXPECT_EQ(normalise("<p>a<br/>b</br><img src=a.png alt><input type=checkbox checked><hr><wbr>"
                      "<svg><link/></svg>"),
            wrap("",
                 R"(<p>a<br>b<br><img src="a.png" alt=""><input type="checkbox" checked=""></p>)"
                 "<hr><wbr><svg><link></link></svg>"));

  // A hand-built tree can give a void element a child: the append succeeds, but serialize writes
  // only the start tag.
  Document document;
  Node* br = document.node().append_child(Node::element("br")).value();
  ASSERT_TRUE(br->append_child(Node::text("lost")).ok());
  EXPECT_EQ(serialize(document.node()), "<br>");
}

TEST(HtmlForeignContent, KeepsNamesAndNamespacedAttributes) {
  // The parser lowercases everything, then restores the SVG and MathML spellings (viewBox,
  // clipPath, foreignObject, definitionURL). The CDATA section becomes plain text, escaped on
  // output, and foreignObject switches back to HTML for its p.
  Document document = parse_document(
      R"(<svg viewbox="0 0 10 10" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
      R"(<clippath id=c><rect/></clippath><use xlink:href="#c" xml:lang="en"/>)"
      R"(<foreignobject><p>Hi</p></foreignobject><![CDATA[a<b]]></svg><math><mi definitionurl=x>x</mi></math>)");
  EXPECT_EQ(
      serialize(document.node()),
      wrap(
          "",
          R"(<svg viewBox="0 0 10 10" xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)"
          R"(<clipPath id="c"><rect></rect></clipPath><use xlink:href="#c" xml:lang="en"></use>)"
          R"(<foreignObject><p>Hi</p></foreignObject>a&lt;b</svg><math><mi definitionURL="x">x</mi></math>)"));

  const Node* use = first_element_by_type(document.node(), "use");
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->name_space(), Namespace::Svg);
  // xlink:href is stored as local name href in the XLink namespace. attribute("href") does not
  // find it, so lookup by plain name misses namespaced attributes.
  EXPECT_EQ(use->attributes().at(0), (Attribute{"href", "#c", AttributeNamespace::XLink}));
  EXPECT_EQ(use->attribute("href"), nullptr);
  const Node* p = first_element_by_type(document.node(), "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name_space(), Namespace::Html);
}

TEST(HtmlLookup, FindsFirstMatchInTreeOrder) {
  // The first p lies inside template content, which the search skips. The svg title is the only
  // title, so it is the one found.
  Document document = parse_document("<template><p id=t></p></template>"
                                     "<div><p id=1><svg><clipPath/><title id='s'/></svg></p></div>"
                                     "<p id=2>");
  const Node& root = document.node();
  // HTML element names match without regard to case, so "P" finds the p whose id is 1.
  const Node* p = first_element_by_type(root, "P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p->attribute("id"), "1") << "case-insensitive, template contents skipped";
  EXPECT_NE(first_element_by_type(root, "template"), nullptr);
  EXPECT_NE(first_element_by_type(root, "clipPath"), nullptr);
  EXPECT_EQ(first_element_by_type(root, "clippath"), nullptr) << "SVG names match exactly";
  EXPECT_EQ(*first_element_by_type(root, "title")->attribute("id"), "s");
  EXPECT_EQ(first_element_by_type(root, "article"), nullptr);
  EXPECT_EQ(first_element_by_type(*p, "p"), p) << "the root itself is a candidate";
}

// Elements put at the front of the head one by one, walking a list backwards, end up first and in
// the list's order; a script's text is written unescaped.
TEST(HtmlMutation, InsertsScriptsAtTheFrontOfTheHead) {
  // The page already holds a meta and an external script, which must stay after the inserted ones.
  Document document = parse_document(
      R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script src="app.js"></script></head><body></body></html>)");
  Node* head = first_element_by_type(document.node(), "head");
  ASSERT_NE(head, nullptr);
  const std::vector<std::string> scripts{"A()", "if (a < b) x = '</div>' && '&amp;';", "C"};
  // Walking backwards and prepending each one leaves the scripts in list order, A() first, ahead
  // of the existing head children.
  for (auto script = scripts.rbegin(); script != scripts.rend(); ++script) {
    Node* element = head->prepend_child(Node::element("script")).value();
    ASSERT_TRUE(element->append_child(Node::text(*script)).ok());
  }
  // The second script's text is written with its "<", "</div>" and "&amp;" unchanged, because
  // script is a raw-text element.
  EXPECT_EQ(serialize(document.node()),
            R"(<!DOCTYPE html><html><head><script>A()</script>)"
            R"(<script>if (a < b) x = '</div>' && '&amp;';</script><script>C</script>)"
            R"(<meta charset="utf-8"><script src="app.js"></script></head><body></body></html>)");
}

TEST(HtmlMutation, InsertsBeforeAndRemoves) {
  Document document = parse_document("<p>b</p><p>d</p>");
  Node* body = first_element_by_type(document.node(), "body");
  // The test relies on d staying valid while siblings are inserted and removed around it.
  Node& d = body->child(1);
  ASSERT_TRUE(body->insert_before(Node::comment("c"), &d).ok());
  // insert_before with a null reference appends at the end, so hr follows p d.
  ASSERT_TRUE(body->insert_before(Node::element("hr"), nullptr).ok());
  Result<std::unique_ptr<Node>, TreeError> removed = body->remove_child(body->child(0));
  ASSERT_TRUE(removed.ok());
  // remove_child hands the node back with its parent cleared, so it can be inserted again.
  EXPECT_EQ(removed.value()->parent(), nullptr);
  EXPECT_EQ(serialize(*body), "<!--c--><p>d</p><hr>");

  // A removed node can be inserted again, elsewhere.
  ASSERT_TRUE(d.append_child(std::move(removed.value())).ok());
  // Mutation does not apply HTML parsing rules: a p nested in a p is written as given, even though
  // a parse of this text would not nest them.
  EXPECT_EQ(serialize(*body), "<!--c--><p>d<p>b</p></p><hr>");
}

TEST(HtmlMutation, RefusesInvalidTrees) {
  Document document = parse_document("<p>x</p>");
  Node* body = first_element_by_type(document.node(), "body");
  Node& p = body->child(0);
  Node& text = p.child(0);
  Document other = parse_document("<i>");
  const Node* foreign = first_element_by_type(other.node(), "i");

  // A text node cannot have children. insert_before needs a reference node that is a child of the
  // target, and remove_child needs the node to be a direct child.
  EXPECT_EQ(text.append_child(Node::element("b")).error(), TreeError::NotAParent);
  EXPECT_EQ(p.insert_before(Node::element("b"), foreign).error(), TreeError::NotAChild);
  EXPECT_EQ(body->remove_child(text).error(), TreeError::NotAChild);
  // Document and doctype nodes cannot go under an element, the document root refuses text, and a
  // null node is refused as well.
  EXPECT_EQ(p.append_child(Node::document()).error(), TreeError::CannotBeChild);
  EXPECT_EQ(p.append_child(Node::doctype("html")).error(), TreeError::CannotBeChild);
  EXPECT_EQ(document.node().append_child(Node::text("t")).error(), TreeError::CannotBeChild);
  EXPECT_EQ(p.append_child(nullptr).error(), TreeError::CannotBeChild);

  // The node that would close a cycle stays with the caller, tree intact.
  auto outer = Node::element("div");
  Node* inner = outer->append_child(Node::element("span")).value();
  // append_child takes ownership only when it succeeds, so outer is still set after the refusal,
  // and span remains its child.
  EXPECT_EQ(inner->append_child(std::move(outer)).error(), TreeError::WouldCycle);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(inner->parent(), outer.get());
  EXPECT_EQ(serialize(*body), "<p>x</p>");
}

// Tree walks use no recursion, so a tree deeper than any thread's stack still works. (gumbo
// itself is quadratic in depth, so the tree is built here, not parsed.)
TEST(HtmlMutation, HandlesVeryDeepTrees) {
  // Each i level serializes as "<i>" and "</i>", 7 bytes, and the innermost "<b></b>" is also 7.
  // The whole text is therefore kDepth * 7 bytes: 1,400,000.
  constexpr int kDepth = 200000;
  auto tree = Node::element("b");
  for (int i = 1; i < kDepth; ++i) {
    auto parent = Node::element("i");
    ASSERT_TRUE(parent->append_child(std::move(tree)).ok());
    tree = std::move(parent);
  }
  Document document;
  ASSERT_TRUE(document.node().append_child(std::move(tree)).ok());
  EXPECT_EQ(serialize(document.node()).size(), kDepth * 7u);
  const Node* innermost = first_element_by_type(document.node(), "b");
  ASSERT_NE(innermost, nullptr);
  EXPECT_EQ(innermost->child_count(), 0u);
}

// What we serve, a browser parses again: serializing that parse must give the same text.
class HtmlRoundTrip : public testing::TestWithParam<Case> {};

// Parsing and serializing once more must give back the exact text. expected is not used.
TEST_P(HtmlRoundTrip, IsStable) {
  std::string once = normalise(GetParam().input);
  EXPECT_EQ(normalise(once), once);
}

// Each row feeds the parser a structure it rewrites: foster parenting, select, adoption, foreign
// content, frameset, bogus comments and processing instructions, stray after-body content,
// template cells, raw bytes with CR LF, and others. The result must be stable under a second pass.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlRoundTrip,
    testing::Values(
        Case{"misnested", "<p>unclosed <b>bold <i>both</b> italic</i>", ""},
        Case{"foster_parenting", "<table><p>foster</p><tr><td>1<td>2</table>", ""},
        Case{"select", "<select><option>a<option>b</select>", ""},
        Case{"newlines", "<pre>\n\nkeep</pre><textarea>\n\nx</textarea><listing>\n\ny</listing>",
             ""},
        Case{"svg",
             "<svg><desc><b>x</b></desc><![CDATA[<&>]]><foreignObject><svg><clipPath/></svg>", ""},
        Case{
            "mathml",
            R"(<math><mtext><b>y</b></mtext><annotation-xml encoding="text/html"><p>z</annotation-xml></math>)",
            ""},
        Case{"nested_links", R"(<a href="x"><div><a href="y">nested</a></div></a>)", ""},
        Case{"frameset", "<frameset><frame><noframes>&</noframes></frameset>", ""},
        Case{"odd_comments", "<!-- a -- b --><!DOCTYPE html><!----><!--->x<? pi ?><p>--></p>", ""},
        Case{"noscripts",
             "<head><noscript><link rel=a></noscript><body><noscript>&amp;<p></noscript>", ""},
        Case{"references", "<p title=\"&quot;&amp;&nbsp;<\">&lt;&gt;&nbsp;\xC2\xA0&notanentity;",
             ""},
        Case{"script_escapes", "<script><!--<script>x</script>y-->z</script>", ""},
        Case{"after_body", "<body><p>a</p></body><p>after</p></html><!--x-->", ""},
        Case{"text_after_head", "<head></head>between<body>", ""},
        Case{"ruby_image", "<ruby>a<rt>b<rp>c</ruby><image src=x>", ""},
        Case{"bytes", "<div>\0x\xFFy\r\nz</div>"s, ""},
        Case{"template_cells", "<template><td>cell</td></template><template><template>", ""},
        Case{"rcdata", "<textarea></textarea><title><&></title>", ""}),
    case_name);

// The tree as text, one node a line, indented by depth: what two parses are compared by.
std::string describe(const Node& root) {
  // Written with an explicit stack instead of recursion. Children are pushed last first, so they
  // pop in document order, giving a pre-order listing. The root itself is not printed, and its
  // children are at depth 0. Element names of non-HTML elements carry the "foreign" mark so that a
  // namespace change shows up in the comparison. Attribute namespaces and doctype identifiers are
  // left out, and text is written unescaped between quotes.
  std::string out;
  struct Pending {
    const Node* node;
    int depth;
  };
  std::vector<Pending> pending;
  for (std::size_t i = root.child_count(); i > 0; --i)
    pending.push_back(Pending{&root.child(i - 1), 0});
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    out.append(2 * static_cast<std::size_t>(depth), ' ');
    switch (node->kind()) {
    case NodeKind::Element:
      out += node->name_space() == Namespace::Html ? "<" : "<foreign ";
      out += node->local_name();
      for (const Attribute& attribute : node->attributes())
        out += " " + attribute.local_name + "=\"" + attribute.value + "\"";
      out += ">";
      break;
    case NodeKind::Text:
      out += "\"" + node->data() + "\"";
      break;
    case NodeKind::Comment:
      out += "<!--" + node->data() + "-->";
      break;
    case NodeKind::Doctype:
      out += "<!DOCTYPE " + node->local_name() + ">";
      break;
    case NodeKind::Document:
      break;
    }
    out += '\n';
    for (std::size_t i = node->child_count(); i > 0; --i)
      pending.push_back(Pending{&node->child(i - 1), depth + 1});
  }
  return out;
}

// Plain concatenation; a count of zero or below gives an empty string.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// Hostile pages: text the page keeps inert (escaped, in a comment, in a raw-text element, in an
// attribute) must still be inert once we serve our serialization, so that serialization parses
// back to the very tree it came from.
class HtmlHostileRoundTrip : public testing::TestWithParam<Case> {};

// Compares trees rather than text, so a serialization that differs in form is accepted as long as
// it parses back to the same nodes. On failure the served text is printed.
TEST_P(HtmlHostileRoundTrip, ParsesBackToTheSameTree) {
  Document first = parse_document(GetParam().input);
  std::string served = serialize(first.node());
  Document again = parse_document(served);
  EXPECT_EQ(describe(again.node()), describe(first.node())) << "served: " << served;
}

// If this became markup it would be a live img element with an onerror handler. The rows place it
// where it must stay text, comment or attribute data.
const std::string kLiveImage = "<img src=x onerror=alert(1)>";
// Escaped text that, if written out unescaped inside a noscript, would close it and open an img.
const std::string kEscapedBreakout = "&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;";
const std::string kEscapedScriptBreakout = "&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;";

// Each row keeps breakout text inert in the first parse: escaped, inside a comment or bogus
// comment, inside a raw-text or RCDATA element, or in an attribute. describe must then read the
// same after serialize and a second parse. The noscript rows repeat twenty nested-looking
// noscripts before the breakout, and the script rows split or hide "</script>" inside string
// literals.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlHostileRoundTrip,
    testing::Values(
        // noscript text that names the element the parser reads it through
        Case{"noscript_holding_noembed_end_tag",
             "<body><noscript>a</noembed>" + kEscapedBreakout + "</noscript>", ""},
        Case{"noscript_in_head_holding_noframes_end_tag",
             "<head><noscript></noframes>" + kEscapedBreakout + "</noscript></head>", ""},
        // noscripts whose content, read as markup, hides the next one: deeper than the parser
        // re-parses for
        Case{"noscripts_hiding_each_other",
             "<body>" + repeat("<noscript><!--</noscript>-->", 20) + "<noscript>" +
                 kEscapedBreakout + "</noscript>",
             ""},
        Case{"noscripts_in_head_closing_early",
             "<head>" + repeat("<noscript><img src=a></noscript>", 20) + "<noscript>" +
                 kEscapedBreakout + "</noscript></head><body>x",
             ""},
        Case{"comments_like_tags",
             "<!--<script>a()</script>--><p><!-- --!>" + kLiveImage +
                 " --><!--<!--x--><!---->"
                 "<?php echo '-->' ?></3 " +
                 kLiveImage + "><!x-->",
             ""},
        Case{"attribute_names_led_by_nul", "<p/\0><b \0 \0><a/\0\x04><svg \0viewBox=1>"s, ""},
        Case{"tag_name_holding_vertical_tab", "<script\v>" + kEscapedScriptBreakout + "</script\v>",
             ""},
        Case{"empty_end_tag_before_a_start_tag", "</><h/<t>", ""},
        Case{"textarea", "<textarea>&lt;/textarea&gt;" + kLiveImage + "</textarea>", ""},
        Case{"title", "<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>", ""},
        Case{"xmp", "<xmp></xmp<img src=x onerror=alert(1)>&lt;/xmp&gt;</xmp>", ""},
        Case{"iframe_srcdoc",
             "<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;&quot;'\"><p></iframe x>"
             "</iframe>",
             ""},
        Case{"script_end_tag_split_across_literals",
             "<script>var s = \"</scr\" + \"ipt>" + kLiveImage + "\";</script><p>after", ""},
        // "<!--<script>" in a script hides the next "</script>" from the tokenizer
        Case{"script_end_tag_after_comment_and_script_in_literals",
             "<script>x = '<!--<script>'; y = \"</script>" + kLiveImage + "\";</script><p>after",
             ""}),
    case_name);

} // namespace
} // namespace sigmo::html
