#include "enex/body.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "enex/note.h"
#include "enex/regex.h"
#include "enex/tag_options.h"
#include "tests/note_fixture.h"

namespace plenwick {
namespace {

using testing::ContentElement;
using testing::Enml;
using testing::NoteFixture;
using testing::ResourceElement;

constexpr const char* kAbcHash = "900150983cd24fb0d6963f7d28e17f72";    // MD5 of "abc"
constexpr const char* kHelloHash = "5d41402abc4b2a76b9719d911017c592";  // MD5 of "hello"
// The exact HTML expected for a checked and an unchecked to-do. Outputs are compared as whole
// strings, so every space and attribute order matters.
const std::string kChecked = R"(<input type="checkbox" disabled="disabled" checked />)";
const std::string kUnchecked = R"(<input type="checkbox" disabled="disabled" />)";
// Two PNG resources built from the words whose hashes are above, so elements naming kAbcHash or
// kHelloHash find a resource.
const std::string kTwoImages =
    ResourceElement("abc", "image/png") + ResourceElement("hello", "image/png");

// Runs the whole path from ENEX text to HTML. `enml` goes into a content element, the resource
// elements follow it unchanged, and the note's rendered body is returned.
std::string Body(std::string_view enml, std::string_view resources = "") {
  NoteFixture fixture("<note>" + ContentElement(enml) + std::string(resources) + "</note>");
  return fixture.Note().ContentHtmlBody();
}

// A PNG en-media element for `hash`. `more` goes right after the type attribute and before the
// closing `/>`; with ` width="1"` it gives a second spelling of the same image.
std::string ImageMedia(const char* hash, std::string_view more = "") {
  return "<en-media hash=\"" + std::string(hash) + "\" type=\"image/png\"" + std::string(more) +
         "/>";
}

// The exact img tag expected for a placed PNG: its base64 in a data URI, an empty file name, and
// two spaces before `/>`.
std::string ImageHtml(const char* hash, const char* base64) {
  return R"(<img style="max-width:100%;" data-hash=")" + std::string(hash) +
         R"(" data-filename="" src="data:image/png;base64,)" + base64 + R"("  />)";
}

// Compares `name` case-insensitively with `lower`, which must already be lower case. Sizes are
// compared first, so a prefix never counts as equal.
bool IsName(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != lower[i]) return false;
  }
  return true;
}

// The conversion as first described: every match replaces all occurrences of its text in
// the whole body, one match after the other.
std::string SequentialReference(const TEnexNote& note, const std::string& body) {
  // The first pass matches self-closing elements whose names start with `en-`. The lazy group
  // stops at the first `/>` after the name, which may belong to a later element.
  static const Regex kEmpty(R"(<(en-[a-z]+) (.*?)\/>)", PCRE2_CASELESS, PCRE2_NEWLINE_ANY);
  // The second pass matches an element and its text up to the first closing tag of any `en-` name.
  static const Regex kWithText(R"(<(en-[a-z]+) (.*?)>(.*?)<\/en-[a-z]+>)", PCRE2_CASELESS,
                               PCRE2_NEWLINE_ANY);
  // Each entry holds the whole match, the element name, the attribute text and the inner text; the
  // inner text is empty in the first pass.
  std::vector<std::array<std::string, 4>> matches;
  // A match that renders nothing does not consume the elements inside it.
  const auto collect = [&matches, &note](Regex::Groups groups) {
    matches.push_back({std::string(groups[0]), std::string(groups[1]), std::string(groups[2]),
                       groups.size() > 3 ? std::string(groups[3]) : ""});
    // Only second-pass matches have a fourth group, and among them only en-crypt renders.
    if (groups.size() > 3) return IsName(groups[1], "en-crypt");
    if (IsName(groups[1], "en-todo")) return true;
    return IsName(groups[1], "en-media") &&
           note.FindResourceByHash(TEnexTagOptions(groups[2]).GetValue("hash")) != nullptr;
  };
  // Matches are found on the body as it was. Replacing one therefore never changes which later
  // matches exist; each replacement acts on the running result.
  kEmpty.ForEachMatchKeepingUnused(body, collect);
  std::string result = body;
  for (const auto& m : matches) {
    if (IsName(m[1], "en-media")) result = note.ReplaceEnMedia(result, m[0], m[2]);
    if (IsName(m[1], "en-todo")) result = note.ReplaceEnTodo(result, m[0], m[2]);
  }
  matches.clear();
  const std::string first_pass = result;
  // The second pass scans the first pass's output, so an en-crypt is found after the media and
  // to-dos in and around it were rendered.
  kWithText.ForEachMatchKeepingUnused(first_pass, collect);
  for (const auto& m : matches) {
    if (IsName(m[1], "en-crypt")) result = note.ReplaceEnCrypt(result, m[0], m[2], m[3]);
  }
  return result;
}

// Compares the renderer with the reference on bodies built to tell them apart: repeated media,
// media that names no resource, overlapping and crossing matches, mixed-case names, comments and
// CDATA, and texts that already hold rendered HTML. Every body is run against both resource sets.
TEST(Body, OnePassPerExpressionEqualsReplacingMatchAfterMatch) {
  const std::string a = ImageMedia(kAbcHash);
  const std::string a_wide = ImageMedia(kAbcHash, " width=\"1\"");
  const std::string h = ImageMedia(kHelloHash);
  const std::string unknown = ImageMedia("00000000000000000000000000000000");
  const std::string yes = R"(<en-todo checked="true"/>)";
  const std::string no = R"(<en-todo checked="false"/>)";
  const std::string crypt = R"(<en-crypt cipher="AES" length="128">Q2lwaGVy</en-crypt>)";
  const std::string media_run = R"(<en-media hash=")" + std::string(kAbcHash) +
                                R"(" type="image/png">x<en-todo checked="true"/>)";
  const std::vector<std::string> kBodies = {
      "",
      "<div>plain</div>",
      a + a,
      "<div>" + a + "</div><div>" + a_wide + h + a + "</div>",
      unknown + a + unknown,
      crypt + yes,                      // the to-do after an unused first-pass match
      crypt + yes + "<br/>" + yes,
      yes + crypt + yes,
      unknown + crypt + a,              // an unused second-pass match runs into the crypt
      media_run + "</en-media>" + yes,  // overlapping matches: the first one wins
      yes + media_run + "</en-media>",  // ... here the to-do
      yes + "\n" + media_run + "</en-media>" + no + "\n" + media_run + "</en-media>",
      "<EN-TODO checked=\"true\"/><En-Todo checked=\"true\"/>" + yes,
      "<en-todo/><en-crypt>x</en-crypt>" + yes,
      "<en-media hash=\"" + std::string(kAbcHash) + "\"\n type=\"image/png\"/>" + a,
      "<!-- " + yes + " -->" + no + "<![CDATA[" + crypt + "]]>",
      crypt + crypt + "<en-crypt cipher=\"RC2\">" + yes + "</en-crypt>" + yes,
      // a crossing en-crypt inside another one's text
      R"(<en-crypt b</en-crypt>c</en-crypt> <en-crypt cipher="1">a<en-crypt b</en-crypt>c</en-crypt>)",
      // a matched text that holds the HTML of another element
      yes + " <en-todo a=\"1\">" + yes + " <en-todo a=\"1\">" + kChecked,
      "<en-todo a=\"" + std::string(kChecked) + "\"/>" + yes,
      // a todo whose rendering spans two bodies' elements
      no + no + "<en-todo checked=\"false\"" + "/>" + "<en-media x=\"%BASE64%\" hash=\"" +
          kAbcHash + "\"/>",
      "<en-todo checked=\"true\"/><en-todo checked=\"true\"/ ><en-note/>",
      "<en-todo x=\"1\"/><en-todo x=\"1\"/><en-todo x=\"1\">y</en-todo>",
      "\xE2\x80\xA8" + yes + "\xC2\x85" + a + "\x0B" + crypt,
      "<en-crypt k=\"1\">x</EN-\xC5\xBF\x78></en-crypt>",
      // media inside and between encrypted passages, whose data may hold line breaks
      "<en-crypt cipher=\"1\">x" + a + "y</en-crypt>" + crypt,
      crypt + a + crypt + h + "<en-crypt cipher=\"2\">" + h + "</en-crypt>" + crypt,
      a + "<en-crypt cipher=\"1\"><en-foo/></en-crypt>" + h + crypt,  // joined after all
  };
  // The same attachments with their base64 on one line and broken over lines.
  const std::string wrapped_images =
      R"(<resource><data encoding="base64">YW
Jj</data><mime>image/png</mime></resource>)"
      "<resource><data encoding=\"base64\">\naGVs\r\nbG8=\n</data><mime>image/png</mime></resource>";
  // The second set spreads the same base64 over lines with LF and CR LF. The media found and the
  // images written must not depend on those breaks.
  for (const std::string& resources : {kTwoImages, wrapped_images}) {
    NoteFixture fixture("<note>" + resources + "</note>");
    const TEnexNote& note = fixture.Note();
    for (const std::string& body : kBodies) {
      EXPECT_EQ(SequentialReference(note, body), RenderEnmlElements(note, body)) << body;
    }
  }
}

// An en-media with text runs on to the to-do's `/>`, so it overlaps the to-do. Which of the two
// renders depends on which comes first in the body.
TEST(Body, OverlappingMatchesKeepTheFirstMatched) {
  NoteFixture fixture("<note>" + kTwoImages + "</note>");
  const std::string yes = R"(<en-todo checked="true"/>)";
  const std::string run =
      R"(<en-media hash=")" + std::string(kAbcHash) + R"(" type="image/png">x)" + yes;
  // The media run is matched first and takes its to-do along; the lone to-do follows.
  const std::string media_first = RenderEnmlElements(fixture.Note(), run + "|" + yes);
  EXPECT_TRUE(media_first.starts_with("<img ")) << media_first;
  EXPECT_TRUE(media_first.ends_with("|" + kChecked)) << media_first;
  EXPECT_EQ(std::string::npos, media_first.find("<en-")) << media_first;
  // The to-do is matched first: the run no longer occurs and stays unrendered.
  EXPECT_EQ(
      kChecked + "|" + R"(<en-media hash=")" + kAbcHash + R"(" type="image/png">x)" + kChecked,
      RenderEnmlElements(fixture.Note(), yes + "|" + run));
}

// The set passed in receives the hash of each resource that an element placed, and no other hash.
TEST(Body, ReportsThePlacedResources) {
  NoteFixture fixture("<note>" + kTwoImages + "</note>");
  std::set<std::string> placed;
  RenderEnmlElements(fixture.Note(), ImageMedia(kHelloHash) + ImageMedia("0"), &placed);
  EXPECT_EQ(std::set<std::string>{kHelloHash}, placed);
}

TEST(Body, DescribedCases) {
  const std::string yes = R"(<en-todo checked="true"/>)";
  const std::string crypt = R"(<en-crypt cipher="AES" length="128">Q2lwaGVy</en-crypt>)";
  const std::string crypt_html =
      R"(<span class="crypt-text" data-cipher="AES" data-length="128" data-crypt="Q2lwaGVy" )"
      R"(onclick="enDecrypt(this);">&#128274; *****</span>)";
  struct Case {
    std::string enml;
    std::string want;
  };
  const Case kCases[] = {
      {Enml("<div>Hello</div>"), "<div>Hello</div>"},
      {Enml("<div>a&nbsp;b #nbsp; c</div>"), "<div>a&nbsp;b &nbsp; c</div>"},
      {"<?xml version=\"1.0\"?>\n<en-note style=\"color:red\"><div>x</div></en-note>",
       "<en-note style=\"color:red\"><div>x</div>"},
      {"<en-note/>", "<en-note/>"},
      {"<en-note></en-note>", "<en-note/>"},
      {Enml("<en-todo/><en-crypt>x</en-crypt>"), "<en-todo/><en-crypt>x</en-crypt>"},
      // An en-crypt start that runs on to the to-do's "/>" renders nothing and does not
      // hide the to-do.
      {Enml("<div>" + crypt + yes + "</div>"), "<div>" + crypt_html + kChecked + "</div>"},
      {Enml(ImageMedia(kHelloHash) + crypt), ImageMedia(kHelloHash) + crypt_html},
      {Enml("<div>" + crypt + yes + "</div>" + yes),
       "<div>" + crypt_html + kChecked + "</div>" + kChecked},
      {Enml("<EN-TODO checked=\"true\"/><en-todo checked=\"False\"/>"), kChecked + kUnchecked},
      {Enml(ImageMedia(kAbcHash) + ImageMedia(kAbcHash)),
       ImageHtml(kAbcHash, "YWJj") + ImageHtml(kAbcHash, "YWJj")},
      {Enml("<en-media hash=\"" + std::string(kHelloHash) + "\" type=\"image/png\">\n</en-media>"),
       "<en-media hash=\"" + std::string(kHelloHash) + "\" type=\"image/png\">\n</en-media>"},
      {Enml("<en-crypt cipher=\"AES\">a\nb</en-crypt>"),
       "<en-crypt cipher=\"AES\">a\nb</en-crypt>"},
  };
  // Only bodies that name the abc image get its resource. The hello media therefore stays
  // unrendered, and no resource list follows these bodies.
  for (const Case& c : kCases) {
    // the media's resource, if any, is placed
    const bool media = c.enml.find(kAbcHash) != std::string::npos;
    EXPECT_EQ(c.want, Body(c.enml, media ? ResourceElement("abc", "image/png") : "")) << c.enml;
  }
}

// The expressions rely on the form in which libxml2 writes the root element.
TEST(Body, SerialisationHasTheFormTheExpressionsNeed) {
  // `why` names the property of the serialisation that the case shows; it is printed when the case
  // fails.
  struct Case {
    const char* why;
    std::string inner;
    std::string want;
  };
  // Attributes are written with double quotes and one space before each, which is the form the
  // expressions match. The parser turns the line break inside `tr\nue` into a space, so that value
  // no longer marks the to-do checked.
  const Case kCases[] = {
      {"double quotes", "<div title='a \"b\" c'>x</div>",
       "<div title=\"a &quot;b&quot; c\">x</div>"},
      {"one space after the name", "<en-todo\n   checked=\"true\"\tx=\"1\" />", kChecked},
      {"line breaks in attributes are normalised", "<en-todo checked=\"tr\nue\"/>", kUnchecked},
      {"childless elements as one tag", "<en-todo checked=\"true\"></en-todo><br></br>",
       kChecked + "<br/>"},
      {"markup characters in text", "<div>&lt;en-todo checked=\"true\"/&gt; a &amp; b &gt; c</div>",
       "<div>&lt;en-todo checked=\"true\"/&gt; a &amp; b &gt; c</div>"},
      {"markup characters in attributes", "<en-crypt cipher=\"a>b&lt;/en-crypt&gt;\">x</en-crypt>",
       R"(<span class="crypt-text" data-cipher="a&gt;b&lt;/en-crypt&gt;" data-length="" )"
       R"(data-crypt="x" onclick="enDecrypt(this);">&#128274; *****</span>)"},
      {"no line breaks added", "<div><p>a</p><ul><li>b</li></ul></div>\n<div>c</div>",
       "<div><p>a</p><ul><li>b</li></ul></div>\n<div>c</div>"},
      {"non-ASCII as itself", "<div title=\"caf\xC3\xA9\">\xF0\x9F\x98\x80 &#233;</div>",
       "<div title=\"caf\xC3\xA9\">\xF0\x9F\x98\x80 \xC3\xA9</div>"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, Body(Enml(c.inner))) << c.why;
}

// The non-ASCII bytes come out unchanged although the declaration names another encoding.
TEST(Body, DeclaredEncodingDoesNotMatter) {
  EXPECT_EQ("<div>caf\xC3\xA9</div>",
            Body("<?xml version=\"1.0\" "
                 "encoding=\"ISO-8859-1\"?><en-note><div>caf\xC3\xA9</div></en-note>"));
}

// Entities that the ENML DTD defines stay references in both text and attributes. `&quot;` and
// `&apos;` in text become plain characters. CDATA sections and comments keep their text as it is.
TEST(Body, EntitiesOfTheEnmlDtdStayReferences) {
  const std::string inner =
      "<div title=\"&eacute;t&eacute;\">caf&eacute; &mdash; &amp;eacute; &lt;&gt;&quot;&apos;"
      "<![CDATA[&copy;]]><!-- &hellip; --></div>";
  const std::string want =
      "<div title=\"&eacute;t&eacute;\">caf&eacute; &mdash; &amp;eacute; &lt;&gt;\"'"
      "<![CDATA[&copy;]]><!-- &hellip; --></div>";
  EXPECT_EQ(want, Body(Enml(inner)));
  EXPECT_EQ(want, Body("<en-note>" + inner + "</en-note>"));  // no document type line either
  // The marker is a character the content does not hold.
  EXPECT_EQ("<div>\xEE\x80\x80&eacute;</div>", Body(Enml("<div>\xEE\x80\x80&eacute;</div>")));
}

// Content with no element gives an empty body rather than an error: blanks, a lone declaration, a
// document type line or a comment. A note with no content element gives an empty body too.
TEST(Body, EmptyOrElementlessContentGivesAnEmptyBody) {
  const char* kContents[] = {"", " \n\t", "<?xml version=\"1.0\"?>",
                             "<?xml version=\"1.0\"?>\n<!DOCTYPE en-note SYSTEM \"x.dtd\">\n",
                             "<!-- only a comment -->"};
  for (const char* content : kContents) EXPECT_EQ("", Body(content)) << content;
  NoteFixture missing("<note><title>t</title></note>");
  EXPECT_EQ("", missing.Note().ContentHtmlBody());
}

TEST(Body, WhiteSpaceBeforeTheDeclarationIsIgnored) {
  EXPECT_EQ("<div>x</div>", Body("\n   \r\n\t" + Enml("<div>x</div>")));
}

// A parse error surfaces as PlenwickError. Its message holds the parser's text, the line number
// counted in the content Enml builds, and that line. Plain text and an undefined entity throw too.
TEST(Body, ContentThatIsNotWellFormedThrows) {
  try {
    Body(Enml("<div>a</span>"));
    FAIL() << "no error";
  } catch (const PlenwickError& error) {
    EXPECT_EQ(
        "Opening and ending tag mismatch: div line 3 and span\nLine: "
        "3\n<en-note><div>a</span></en-note>",
        std::string(error.what()));
  }
  EXPECT_THROW(Body("plain text"), PlenwickError);
  EXPECT_THROW(Body("<en-note>&undefined</en-note>"), PlenwickError);
}

// Resources that no element places follow the body inside an unreferenced-resources div; a
// non-image appears as a download link with its file name and size. Once an element places a hash,
// a second resource with that hash adds no list. With empty content, only the list remains.
TEST(Body, ResourcesThatNoElementPlacesFollowTheBody) {
  const std::string resources =
      ResourceElement("abc", "image/png") +
      ResourceElement("hello", "text/plain",
                      "<resource-attributes><file-name>h.txt</file-name></resource-attributes>");
  const std::string link =
      R"(<div class="stream-file"><a download="h.txt" class="stream-file-link" data-hash=")" +
      std::string(kHelloHash) +
      R"(" data-filename="h.txt" href="data:text/plain;base64,aGVsbG8="/>)"
      R"(<span class="stream-file-name">h.txt</span> - <span class="stream-file-size">5 B</span></a></div>)";
  EXPECT_EQ(
      ImageHtml(kAbcHash, "YWJj") + R"(<div class="unreferenced-resources">)" + link + "</div>",
      Body(Enml(ImageMedia(kAbcHash)), resources));
  EXPECT_EQ(ImageHtml(kAbcHash, "YWJj") + ImageHtml(kAbcHash, "YWJj"),
            Body(Enml(ImageMedia(kAbcHash) + ImageMedia(kAbcHash)),
                 ResourceElement("abc", "image/png") + ResourceElement("abc", "text/plain")));
  EXPECT_EQ(R"(<div class="unreferenced-resources">)" + link + "</div>",
            Body("", ResourceElement("hello", "text/plain",
                                     "<resource-attributes><file-name>h.txt</file-name>"
                                     "</resource-attributes>")));
}

}  // namespace
}  // namespace plenwick
