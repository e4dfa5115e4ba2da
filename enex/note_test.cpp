/*
 * These tests check how TEnexNote reads a note element: text extraction, dates, the tag run,
 * resource building and hash lookup, plus FindChildNode and ChildText. Each test parses XML into a
 * local fixture that strips blank text, as the document reader does, and builds the note over the
 * root element.
 */
#include "enex/note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/date_time.h"
#include "common/error.h"
#include "common/md5_id.h"
#include "enex/xml.h"

namespace plenwick {
namespace {

using Strings = std::vector<std::string>;

// A note parsed from `xml` without the blank text between elements, as the document reader
// hands it out.
class NoteFixture {
 public:
  // XML_PARSE_NONET keeps the parser from fetching anything over the network. Input that is not
  // well-formed throws before any note exists.
  explicit NoteFixture(const std::string& xml)
      : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                           XML_PARSE_NONET)) {
    if (!doc_) throw PlenwickError("fixture is not well-formed");
    // Blank text is stripped before the note is built. Without this, the indented XML in these
    // tests would put text nodes between elements and cut the tag run short.
    StripBlankTextNodes(xmlDocGetRootElement(doc_.get()));
    note_ = std::make_unique<TEnexNote>(xmlDocGetRootElement(doc_.get()));
  }
  TEnexNote& operator*() { return *note_; }
  TEnexNote* operator->() { return note_.get(); }

 private:
  // `doc_` is declared before `note_`, so the note is destroyed first, while the element it
  // borrows still exists.
  XmlDocPtr doc_;
  std::unique_ptr<TEnexNote> note_;
};

// Builds a resource element whose data is the base64 of `bytes`, so its hash can be compared with
// Md5Hex(bytes).
std::string Resource(const std::string& bytes) {
  return "<resource><data>" + EncodeBase64(bytes) + "</data></resource>";
}

// Entities are decoded in text nodes but not inside CDATA. Created and Updated are read as UTC:
// the +09:00 time 09:00 becomes 00:00 on the same day.
TEST(Note, ReadsItsMetadata) {
  NoteFixture note(R"(<note>
    <title>Trip &amp; notes</title>
    <content><![CDATA[<en-note><div>x &amp; y</div></en-note>]]></content>
    <created>20231214T123456Z</created>
    <updated>
      2023-12-15T09:00:00+09:00
    </updated>
    <tag>travel</tag>
    <tag>2023</tag>
    <note-attributes>
      <latitude>35.6586</latitude>
      <longitude>139.7454</longitude>
      <altitude>-0.5</altitude>
      <author>Ann</author>
      <source>mobile.ios</source>
      <source-application>Evernote</source-application>
      <source-url>https://example.com/?a=1&amp;b=2</source-url>
    </note-attributes>
  </note>)");
  EXPECT_EQ("Trip & notes", note->Title());
  EXPECT_EQ("<en-note><div>x &amp; y</div></en-note>", note->Content());
  EXPECT_EQ("2023-12-14 12:34:56", FormatDateTime(note->Created()));
  EXPECT_EQ("20231214T123456Z", note->CreatedSrc());
  // Padded dates read; the source text stays as the file has it.
  EXPECT_EQ("2023-12-15 00:00:00", FormatDateTime(note->Updated()));
  EXPECT_EQ("\n      2023-12-15T09:00:00+09:00\n    ", note->UpdatedSrc());
  EXPECT_EQ((Strings{"travel", "2023"}), note->Tags());
  EXPECT_EQ("35.6586", note->Latitude());
  EXPECT_EQ("139.7454", note->Longitude());
  EXPECT_EQ("-0.5", note->Altitude());
  EXPECT_EQ("Ann", note->Author());
  EXPECT_EQ("mobile.ios", note->Source());
  EXPECT_EQ("Evernote", note->SourceApplication());
  EXPECT_EQ("https://example.com/?a=1&b=2", note->SourceUrl());
  EXPECT_NE(nullptr, note->AttributesNode());
  EXPECT_TRUE(note->ResourceList().empty());
  EXPECT_EQ("", note->BaseHtmlFilename());
}

// An empty element and a missing one both read as "". A note without note-attributes has a null
// AttributesNode, yet each attribute still reads as "".
TEST(Note, MissingElementsGiveEmptyValues) {
  NoteFixture note("<note><title/><content></content></note>");
  EXPECT_EQ("", note->Title());
  EXPECT_EQ("", note->Content());
  EXPECT_EQ(0, note->Created());
  EXPECT_EQ("", note->CreatedSrc());
  EXPECT_EQ(0, note->Updated());
  EXPECT_TRUE(note->Tags().empty());
  EXPECT_EQ(nullptr, note->AttributesNode());
  for (const std::string& value :
       {note->Latitude(), note->Longitude(), note->Altitude(), note->Author(), note->Source(),
        note->SourceApplication(), note->SourceUrl()}) {
    EXPECT_EQ("", value);
  }
  NoteFixture author_only("<note><note-attributes><author>A</author></note-attributes></note>");
  EXPECT_EQ("A", author_only->Author());
  EXPECT_EQ("", author_only->Source());
  EXPECT_EQ("", author_only->Latitude());
}

TEST(Note, TitleFollowsTheTextRule) {
  struct Case {
    const char* title_xml;
    const char* want;
  };
  // Element names match case-sensitively and the first match wins. Whitespace around a lone CDATA
  // node does not count once blanks are stripped. A prefixed title from another namespace still
  // matches here, because the note element itself has no namespace.
  const Case kCases[] = {
      {"<title>a &amp; b &#x3042;</title>", "a & b \xE3\x81\x82"},
      {"<title><![CDATA[a &amp; <b>]]></title>", "a &amp; <b>"},
      {"<title>\n  <![CDATA[Padded]]>\n</title>", "Padded"},
      {"<title>first</title><title>second</title>", "first"},
      // libxml2 joins adjacent CDATA sections into one node.
      {"<title><![CDATA[a]]><![CDATA[b]]></title>", "ab"},
      {"<Title>capital</Title>", ""},
      {"<x:title xmlns:x=\"urn:x\">other namespace</x:title>", "other namespace"},
  };
  for (const Case& c : kCases) {
    NoteFixture note(std::string("<note>") + c.title_xml + "</note>");
    EXPECT_EQ(c.want, note->Title()) << c.title_xml;
  }
}

// A comment, a child element or a processing instruction leaves the title without a single text
// node.
TEST(Note, ElementWithoutASingleTextNodeRaisesOnEveryRead) {
  const char* kCases[] = {
      "<title>a<!-- c -->b</title>",
      "<title><b>bold</b></title>",
      "<title><?pi x?></title>",
  };
  for (const char* title : kCases) {
    NoteFixture note(std::string("<note>") + title + "</note>");
    // Each case reads twice to show that the error is raised again rather than remembered.
    for (int read = 0; read < 2; ++read) {
      try {
        note->Title();
        ADD_FAILURE() << "no error for " << title;
      } catch (const PlenwickError& e) {
        EXPECT_STREQ("Element 'title' does not contain a single text node", e.what()) << title;
      }
    }
  }
  NoteFixture author("<note><note-attributes><author>a<b/></author></note-attributes></note>");
  EXPECT_THROW(author->Author(), PlenwickError);
}

// Free text and a -0500 offset both read as 0, while CreatedSrc still returns the text as written.
TEST(Note, DatesThatDoNotReadAreZero) {
  NoteFixture note(
      "<note><created>yesterday</created><updated>20231214T123456-0500</updated></note>");
  EXPECT_EQ(0, note->Created());
  EXPECT_EQ("yesterday", note->CreatedSrc());
  EXPECT_EQ(0, note->Updated());
}

TEST(Note, TagsAreTheRunFromTheFirstTag) {
  struct Case {
    const char* children;
    Strings want;
  };
  // The run ends at the first child that is not a tag, a comment included. Duplicates and empty
  // tags are kept. Capitalised or foreign-namespace tag elements form no run at all.
  const Case kCases[] = {
      {"<tag>a</tag><tag>b</tag><note-attributes/><tag>c</tag>", {"a", "b"}},
      {"<title>t</title><tag>x</tag><tag>x</tag>", {"x", "x"}},
      {"<tag>a</tag>\n    <tag>b</tag>\n    <tag>c</tag>\n", {"a", "b", "c"}},
      {"<tag>a</tag><!-- c --><tag>b</tag>", {"a"}},
      {"<tag/><tag>b</tag>", {"", "b"}},
      {"<Tag>a</Tag><x:tag xmlns:x=\"urn:x\">b</x:tag>", {}},
  };
  for (const Case& c : kCases) {
    NoteFixture note(std::string("<note>") + c.children + "</note>");
    EXPECT_EQ(c.want, note->Tags()) << c.children;
    // The second read comes from the kept list and must equal the first.
    EXPECT_EQ(c.want, note->Tags()) << "second read of " << c.children;
  }
  // One malformed tag inside the run makes the whole read throw.
  NoteFixture broken("<note><tag>a</tag><tag>b<!-- c --></tag><tag>c</tag></note>");
  EXPECT_THROW(broken->Tags(), PlenwickError);
}

TEST(Note, BuildsResourcesAndFindsThemByHash) {
  // Only direct resource children count: the one nested in <other> and the capitalised <Resource>
  // are skipped, which leaves three.
  NoteFixture note("<note>" + Resource("one") + "<title>t</title>" + Resource("two") + "<other>" +
                   Resource("nested") + "</other>" + Resource("two") +
                   "<Resource><data>eA==</data></Resource></note>");
  const auto& resources = note->ResourceList();
  ASSERT_EQ(3u, resources.size());
  EXPECT_EQ(Md5Hex("one"), resources[0]->Hash());
  EXPECT_EQ(Md5Hex("two"), resources[1]->Hash());
  // Equal data, equal hash: the first resource answers.
  EXPECT_EQ(resources[1].get(), note->FindResourceByHash(Md5Hex("two")));
  EXPECT_EQ(resources[0].get(), note->FindResourceByHash(Md5Hex("one")));
  std::string upper = Md5Hex("two");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Hash lookup is exact and case-sensitive, so the uppercase hex and the empty string find
  // nothing.
  EXPECT_EQ(nullptr, note->FindResourceByHash(upper));
  EXPECT_EQ(nullptr, note->FindResourceByHash(Md5Hex("nested")));
  EXPECT_EQ(nullptr, note->FindResourceByHash(""));
}

TEST(Note, ResourceErrorsEndConstruction) {
  // A comment splits the data text, and the constructor passes on the resource's error.
  EXPECT_THROW(NoteFixture("<note><resource><data>eA<!-- x -->==</data></resource></note>"),
               PlenwickError);
}

TEST(XmlLayer, FindChildNodeMatchesExactNames) {
  EXPECT_EQ(nullptr, [] {
    // The child pointer starts non-null, so the test shows that a null parent also clears it.
    xmlNode* child = reinterpret_cast<xmlNode*>(1);
    EXPECT_FALSE(FindChildNode(nullptr, "title", child));
    return child;
  }());
  NoteFixture note(R"(<n:note xmlns:n="urn:n" xmlns:o="urn:o"><o:title>other</o:title>
      <n:title>mine</n:title></n:note>)");
  xmlNode* child = nullptr;
  // Only children of the note's own namespace take part, by local or qualified name.
  ASSERT_TRUE(FindChildNode(note->NoteNode(), "title", child));
  EXPECT_EQ("mine", NodeText(child));
  ASSERT_TRUE(FindChildNode(note->NoteNode(), "n:title", child));
  EXPECT_EQ("mine", NodeText(child));
  EXPECT_FALSE(FindChildNode(note->NoteNode(), "o:title", child));
  EXPECT_EQ("mine", ChildText(note->NoteNode(), "title"));
  EXPECT_EQ("", ChildText(note->NoteNode(), "missing"));
}

}  // namespace
}  // namespace plenwick
