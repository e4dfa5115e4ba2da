/*
 * Tests TEnexTagOptions parsing, case-insensitive lookup, the hash and type filter of EtcOptions
 * and the attachment checks, each as a table of attribute texts with expected results.
 */
#include "enex/tag_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace plenwick {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

TEST(TagOptions, ParsesPairsInOrderOfFirstOccurrence) {
  struct Case {
    const char* text;
    Options want;
  };
  // Cases cover order, duplicate names, what the pattern rejects, line breaks in values and raw
  // UTF-8 bytes passed through unchanged; text without any name="value" pair gives an empty list.
  const Case kCases[] = {
      {R"(hash="h1" type="image/png" alt="x" style="s")",
       {{"hash", "h1"}, {"type", "image/png"}, {"alt", "x"}, {"style", "s"}}},
      // a later name in another case overwrites in place, keeping its own spelling
      {R"(style="a" hash="h" STYLE="b")", {{"STYLE", "b"}, {"hash", "h"}}},
      // only the first "=" separates; values keep references undecoded
      {R"(style="a=b" title="x &amp; y")", {{"style", "a=b"}, {"title", "x &amp; y"}}},
      // empty and single-quoted values are not recorded
      {R"(alt="" title='t' width="1")", {{"width", "1"}}},
      // values may hold line breaks; names are everything up to "=" after white space
      {"a=\"1\n2\"\tb=\"3\"", {{"a", "1\n2"}, {"b", "3"}}},
      {R"(checked="true")", {{"checked", "true"}}},
      {"", {}},
      {"no attributes here", {}},
      {R"(title="caf)"
       "\xC3\xA9"
       R"(")",
       {{"title", "caf\xC3\xA9"}}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, TEnexTagOptions(c.text).OptionList()) << c.text;
  }
}

TEST(TagOptions, GetValueIgnoresCase) {
  // Keys match in any case, but values come back exactly as written, as "TRUE" shows.
  const TEnexTagOptions options(R"(type="image/png" Checked="TRUE")");
  EXPECT_EQ("image/png", options.GetValue("TYPE"));
  EXPECT_EQ("TRUE", options.GetValue("checked"));
  EXPECT_EQ("", options.GetValue("hash"));
}

TEST(TagOptions, EtcOptionsLeavesOutHashAndType) {
  struct Case {
    const char* text;
    const char* want;
  };
  // hash and type are left out whatever their case; with nothing else left the result is empty,
  // and values stay undecoded.
  const Case kCases[] = {
      {R"(hash="h" type="image/png" alt="a" style="s")", R"(alt="a" style="s")"},
      {R"(hash="h" TYPE="image/png")", ""},
      {R"(HASH="h" width="320")", R"(width="320")"},
      {R"(title="x &amp; y")", R"(title="x &amp; y")"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, TEnexTagOptions(c.text).EtcOptions()) << c.text;
}

TEST(TagOptions, IncludeTagValueAndIsAttachment) {
  const TEnexTagOptions style(R"(style="color:red;--EN-VIEWAS:ATTACHMENT;")");
  EXPECT_TRUE(style.IncludeTagValue("STYLE", "--en-viewAs:attachment"));
  // An empty needle is false even though the style value exists.
  EXPECT_FALSE(style.IncludeTagValue("style", ""));
  EXPECT_FALSE(style.IncludeTagValue("missing", "x"));
  EXPECT_TRUE(style.IsAttachment());

  struct Case {
    const char* text;
    bool want;
  };
  // type must equal application/octet-stream, ignoring case, so a longer value fails, while the
  // style marker alone makes a PDF an attachment.
  const Case kCases[] = {
      {R"(type="Application/Octet-Stream")", true},
      {R"(type="application/octet-stream; x")", false},
      {R"(type="application/pdf" style="--en-viewAs:attachment")", true},
      {R"(type="application/pdf")", false},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, TEnexTagOptions(c.text).IsAttachment()) << c.text;
}

}  // namespace
}  // namespace plenwick
