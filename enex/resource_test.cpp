/*
 * Unit tests for TEnexResource and StrToIntDef, each building a small resource element with Parse
 * and checking its properties, hash and decoded bytes against values computed in the test. They
 * cover full and missing elements, line breaks in the base64 text, integer parsing, the
 * single-text-node rule for data, and writing the bytes to a file.
 */
#include "enex/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/base64.h"
#include "common/error.h"
#include "common/md5_id.h"
#include "enex/xml.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

// The hash a resource reports when it decodes zero bytes, as for one without data.
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// A parsed fixture without the blank text between elements, as the document reader has it.
XmlDocPtr Parse(const std::string& xml) {
  XmlDocPtr doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
  if (!doc) throw PlenwickError("fixture is not well-formed");
  // Blank text between elements is removed so that child lookups and single-text-node checks see
  // the same tree the reader produces.
  StripBlankTextNodes(xmlDocGetRootElement(doc.get()));
  return doc;
}

TEST(Resource, ReadsEveryProperty) {
  const std::string bytes = "\x89PNG\r\n\x1A\n payload";
  const std::string b64 = EncodeBase64(bytes);
  // The character reference puts a real CR LF into the data text after 8 characters, which Base64
  // must drop to equal b64; the parser decodes the &amp; in source-url.
  XmlDocPtr doc = Parse(R"(<resource>
      <data encoding="base64">)" +
                        b64.substr(0, 8) + "&#13;\n" + b64.substr(8) + R"(</data>
      <mime>image/png</mime>
      <width>640</width>
      <height>480</height>
      <resource-attributes>
        <source-url>https://example.com/a.png?x=1&amp;y=2</source-url>
        <file-name>a.png</file-name>
        <attachment>true</attachment>
      </resource-attributes>
    </resource>)");
  TEnexResource resource(xmlDocGetRootElement(doc.get()));
  EXPECT_EQ(Md5Hex(bytes), resource.Hash());
  EXPECT_EQ(b64, resource.Base64());
  EXPECT_EQ("image/png", resource.Mime());
  EXPECT_EQ(640, resource.Width());
  EXPECT_EQ(480, resource.Height());
  EXPECT_EQ("https://example.com/a.png?x=1&y=2", resource.SourceUrl());
  EXPECT_EQ("a.png", resource.Filename());
  EXPECT_TRUE(resource.Attachment());
  EXPECT_EQ(bytes, resource.DataStream().Bytes());
  EXPECT_EQ(0, resource.DataStream().Position());
  // Moving the stream shows that Size rewinds it while still reporting the count fixed at
  // construction.
  resource.DataStream().SetPosition(5);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), resource.Size());
  EXPECT_EQ(0, resource.DataStream().Position());
}

TEST(Resource, MissingElementsGiveDefaults) {
  // mime is present but empty, and attachment sits outside resource-attributes, covering both an
  // empty element and a child under the wrong parent.
  XmlDocPtr doc = Parse("<resource><mime/><attachment>true</attachment></resource>");
  TEnexResource resource(xmlDocGetRootElement(doc.get()));
  EXPECT_EQ(kEmptyMd5, resource.Hash());
  EXPECT_EQ(0, resource.Size());
  EXPECT_EQ("", resource.Base64());
  EXPECT_EQ("", resource.Mime());
  EXPECT_EQ(-1, resource.Width());
  EXPECT_EQ(-1, resource.Height());
  EXPECT_EQ(nullptr, resource.AttributesNode());
  EXPECT_EQ("", resource.Filename());
  EXPECT_EQ("", resource.SourceUrl());
  // `attachment` counts only inside `resource-attributes`.
  EXPECT_FALSE(resource.Attachment());
}

// The bytes and the hash do not depend on how the text is broken into lines; Base64 drops
// only CR LF pairs. The parser turns a CR LF in the file into LF, so a pair reaches the text
// only through a character reference.
TEST(Resource, DataDoesNotDependOnLineBreaks) {
  const std::string bytes(1000, '\x5A');
  const std::string b64 = EncodeBase64(bytes);
  struct Case {
    std::string data;
    std::string want_base64;
  };
  // Every case decodes to the same bytes and only the expected Base64 text differs: a raw CR LF
  // arrives as LF and stays, a CR followed by a space is no pair and stays, and CDATA content is
  // taken as the text.
  const Case kCases[] = {
      {b64, b64},
      {b64.substr(0, 76) + "&#13;\n" + b64.substr(76), b64},
      {b64.substr(0, 76) + "\r\n" + b64.substr(76), b64.substr(0, 76) + "\n" + b64.substr(76)},
      {b64.substr(0, 76) + "&#13; " + b64.substr(76), b64.substr(0, 76) + "\r " + b64.substr(76)},
      {b64.substr(0, 76) + "\n" + b64.substr(76), b64.substr(0, 76) + "\n" + b64.substr(76)},
      {"\n  " + b64 + "\n", "\n  " + b64 + "\n"},
      {"<![CDATA[" + b64 + "]]>", b64},
  };
  for (const Case& c : kCases) {
    XmlDocPtr doc = Parse("<resource><data>" + c.data + "</data></resource>");
    TEnexResource resource(xmlDocGetRootElement(doc.get()));
    EXPECT_EQ(Md5Hex(bytes), resource.Hash()) << c.data.substr(0, 90);
    EXPECT_EQ(c.want_base64, resource.Base64()) << c.data.substr(0, 90);
  }
}

TEST(Resource, WidthAndAttachmentReadTheirTexts) {
  struct WidthCase {
    const char* element;
    int32_t want;
  };
  // A unit suffix or an empty text gives -1, a leading space is skipped, and a sign is accepted.
  const WidthCase kWidths[] = {{"<width>640</width>", 640}, {"<width>640px</width>", -1},
                               {"<width></width>", -1},     {"", -1},
                               {"<width> 12</width>", 12},  {"<width>-3</width>", -3}};
  for (const WidthCase& c : kWidths) {
    XmlDocPtr doc = Parse(std::string("<resource>") + c.element + "</resource>");
    EXPECT_EQ(c.want, TEnexResource(xmlDocGetRootElement(doc.get())).Width()) << c.element;
  }
  struct AttachmentCase {
    const char* attributes;
    bool want;
  };
  // Only the exact word passes, in any case; "1", an empty element and a trailing space all fail.
  const AttachmentCase kAttachments[] = {{"<attachment>true</attachment>", true},
                                         {"<attachment>TRUE</attachment>", true},
                                         {"<attachment>True</attachment>", true},
                                         {"<attachment>1</attachment>", false},
                                         {"<attachment/>", false},
                                         {"<attachment>true </attachment>", false},
                                         {"", false}};
  for (const AttachmentCase& c : kAttachments) {
    XmlDocPtr doc = Parse(std::string("<resource><resource-attributes>") + c.attributes +
                          "</resource-attributes></resource>");
    EXPECT_EQ(c.want, TEnexResource(xmlDocGetRootElement(doc.get())).Attachment()) << c.attributes;
  }
}

TEST(Resource, StrToIntDefReadsIntegerTexts) {
  struct Case {
    const char* text;
    int32_t want;
  };
  // A default of -99 tells a failed read apart from a real -1; the cases mark the 32-bit edges and
  // show that only spaces, not tabs, are skipped.
  const Case kCases[] = {
      {"640", 640},
      {"+7", 7},
      {"-7", -7},
      {"  42", 42},
      {"$1F", 31},
      {"0x1f", 31},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", -99},
      {"99999999999999999999", -99},
      {"", -99},
      {"  ", -99},
      {"-", -99},
      {"42 ", -99},
      {"4 2", -99},
      {"12abc", -99},
      {"0x", -99},
      {"$G", -99},
      {"1.5", -99},
      {"\t1", -99},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, StrToIntDef(c.text, -99)) << c.text;
}

TEST(Resource, DataWithoutASingleTextNodeFailsConstruction) {
  // The comment splits data into two text nodes, so reading its text throws while the constructor
  // decodes.
  XmlDocPtr doc = Parse("<resource><data>QUJD<!-- cut -->REVG</data></resource>");
  try {
    TEnexResource resource(xmlDocGetRootElement(doc.get()));
    FAIL() << "no error";
  } catch (const PlenwickError& e) {
    EXPECT_STREQ("Element 'data' does not contain a single text node", e.what());
  }
}

TEST(Resource, SaveToFileWritesExactlyTheBytes) {
  testing::TempDir dir;
  // A NUL inside the bytes checks that writing uses the byte count rather than a C string length.
  const std::string bytes("ab\0cd", 5);
  XmlDocPtr doc = Parse("<resource><data>" + EncodeBase64(bytes) + "</data></resource>");
  TEnexResource resource(xmlDocGetRootElement(doc.get()));
  const std::string file = dir.File("out.bin");
  // The longer existing file shows that saving truncates it instead of overwriting in place.
  testing::WriteFile(file, std::string(100, 'x'));
  resource.DataStream().SetPosition(3);
  ASSERT_TRUE(resource.SaveToFile(file));
  EXPECT_EQ(bytes, testing::ReadFile(file));
  EXPECT_EQ(0, resource.DataStream().Position());
  // Opening fails in a missing directory, and the decoded bytes stay intact afterwards.
  EXPECT_FALSE(resource.SaveToFile(dir.File("missing/out.bin")));
  EXPECT_EQ(bytes, resource.DataStream().Bytes());
}

}  // namespace
}  // namespace plenwick
