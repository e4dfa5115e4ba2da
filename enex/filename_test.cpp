#include <gtest/gtest.h>

#include <string>

#include "enex/note.h"
#include "enex/xml.h"

namespace plenwick {
namespace {

// The page names of a note whose title element is `title_xml` (none when empty).
struct Names {
  std::string look_alikes;
  std::string trimmed;
};
Names NamesFor(const std::string& title_xml) {
  const std::string xml = "<note>" + title_xml + "</note>";
  XmlDocPtr doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET));
  EXPECT_NE(nullptr, doc) << title_xml;
  if (!doc) return {};
  TEnexNote note(xmlDocGetRootElement(doc.get()));
  return {note.FilenameFromTitle(), note.FilenameFromTitleTrim()};
}

std::string Title(const std::string& text) { return "<title><![CDATA[" + text + "]]></title>"; }

TEST(Filename, ReplacesOrRemovesTheNineCharacters) {
  struct Case {
    std::string title_xml;
    const char* look_alikes;
    const char* trimmed;
  };
  const Case kCases[] = {
      {Title("a/b:c"), "a\uFF0Fb\uFF1Ac", "abc"},
      {Title("C:\\temp"), "C\uFF1A\uFFE5temp", "Ctemp"},
      {Title("/\\:*?\"<>|"), "\uFF0F\uFFE5\uFF1A\uFF0A\uFF1F\u201D\uFF1C\uFF1E\uFF5C", ""},
      {"", "", ""},
      {"<title/>", "", ""},
      // Everything else passes: full-width forms, any script, characters beyond the BMP,
      // blanks and dots between words, a dot at the end.
      {Title("\uFF0F\u65E5\u672C \U0001F600.v2."), "\uFF0F\u65E5\u672C \U0001F600.v2.",
       "\uFF0F\u65E5\u672C \U0001F600.v2."},
      {Title("a &amp; b"), "a &amp; b", "a &amp; b"},
  };
  for (const Case& c : kCases) {
    const Names names = NamesFor(c.title_xml);
    EXPECT_EQ(c.look_alikes, names.look_alikes) << c.title_xml;
    EXPECT_EQ(c.trimmed, names.trimmed) << c.title_xml;
  }
}

// Padded titles from iOS exports and titles with line breaks would give names that cannot
// be written or that break scripts.
TEST(Filename, DropsControlCharactersAndOuterBlanks) {
  struct Case {
    std::string title_xml;
    const char* want;
  };
  const Case kCases[] = {
      {"<title>\n    Weekly plan\n  </title>", "Weekly plan"},
      {Title("  a  b  "), "a  b"},
      {Title("line one\nline two"), "line oneline two"},
      {"<title>tab&#9;bed&#13;</title>", "tabbed"},
      {Title("del\x7F"
             "eted"),
       "deleted"},
      {Title(" \t\n "), ""},
  };
  for (const Case& c : kCases) {
    const Names names = NamesFor(c.title_xml);
    EXPECT_EQ(c.want, names.look_alikes) << c.title_xml;
    EXPECT_EQ(c.want, names.trimmed) << c.title_xml;
  }
}

// With "-999" and ".html" a name must still fit the 255 bytes of a file name.
TEST(Filename, ShortensLongNamesAtCharacterBoundaries) {
  struct Case {
    std::string title;
    std::string want;
  };
  std::string japanese;  // 100 characters, 300 bytes
  for (int i = 0; i < 100; ++i) japanese += "\u3042";
  const Case kCases[] = {
      {std::string(246, 'a'), std::string(246, 'a')},
      {std::string(300, 'a'), std::string(246, 'a')},
      {japanese, japanese.substr(0, 246)},
      {"x" + japanese, "x" + japanese.substr(0, 243)},
      {std::string(245, 'a') + " \u3042", std::string(245, 'a')},
      {"  " + std::string(246, 'b') + "  ", std::string(246, 'b')},
  };
  for (const Case& c : kCases) {
    const Names names = NamesFor(Title(c.title));
    EXPECT_EQ(c.want, names.trimmed) << c.title.size();
    EXPECT_LE(names.look_alikes.size() + 4 + 5, 255u);
  }
  // The look-alikes take three bytes each: the name is measured after replacing.
  const Names slashes = NamesFor(Title(std::string(100, '/')));
  EXPECT_EQ(246u, slashes.look_alikes.size());
  EXPECT_EQ("", slashes.trimmed);
}

}  // namespace
}  // namespace plenwick
