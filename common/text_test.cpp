/*
 * Checks the string and file helpers against fixed expected values, mostly through tables of cases
 * that each loop runs and labels with their input on failure. Each TempDir test writes into its
 * own temporary folder. The two TextFile tests cover the round trip of SaveTextFile and
 * LoadTextFile, and what each call leaves behind when it fails.
 */
#include "common/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// With the second argument false, only "" counts as empty; with true, a string of only spaces,
// tabs and line breaks counts as empty too.
TEST(Text, IsEmptyStr) {
  EXPECT_TRUE(IsEmptyStr("", false));
  EXPECT_FALSE(IsEmptyStr("  ", false));
  EXPECT_TRUE(IsEmptyStr(" \t\r\n", true));
  EXPECT_FALSE(IsEmptyStr(" x ", true));
}

TEST(Text, ReplaceString) {
  struct Case {
    const char* source;
    const char* old_pattern;
    const char* new_pattern;
    bool case_sensitive;
    bool replace_all;
    const char* want;
  };
  // The search resumes after each replacement and never rereads the inserted text. So "aaa" with
  // "aa" gives "ba", and the last case ends instead of looping. Caseless matching turns "abcABC"
  // into "axcAxC". An empty pattern leaves the source unchanged, and replace_all false replaces
  // only the first match.
  const Case kCases[] = {
      {"aaa", "aa", "b", true, true, "ba"},
      {"abcABC", "b", "x", true, true, "axcABC"},
      {"abcABC", "b", "x", false, true, "axcAxC"},
      {"abab", "ab", "", true, true, ""},
      {"abab", "ab", "x", true, false, "xab"},
      {"", "a", "b", true, true, ""},
      {"abc", "", "x", true, true, "abc"},
      {"%A%%A%", "%A%", "%A%%A%", true, true, "%A%%A%%A%%A%"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, ReplaceString(c.source, c.old_pattern, c.new_pattern, c.case_sensitive,
                                    c.replace_all))
        << c.source << " / " << c.old_pattern;
  }
}

TEST(Text, FillPlaceholders) {
  struct Case {
    const char* text;
    const char* want;
  };
  // %A% is "%B%" and %B% is "b": a value is never searched again, neither alone nor joined
  // with the text around it.
  const Case kCases[] = {
      {"%A%|%B%|%A%", "%B%|b|%B%"},     {"%B%%A%%B%", "b%B%b"}, {"%%B%%", "%b%"},
      {"%b% %C% 100%", "%b% %C% 100%"}, {"%A", "%A"},           {"", ""},
  };
  // Placeholders match case-sensitively, so "%b%" and the unknown "%C%" stay as they are. In
  // "%%B%%" the search skips the first "%" and finds "%B%", giving "%b%".
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, FillPlaceholders(c.text, {{"%A%", "%B%"}, {"%B%", "b"}})) << c.text;
  }
}

TEST(Text, FileSizeToStr) {
  struct Case {
    int64_t size;
    bool use_mb, use_gb, no_space;
    const char* want;
  };
  // The C locale of the test run has no thousands separator, so "," is used.
  const Case kCases[] = {
      {0, false, false, false, "0 B"},
      {1024, false, false, false, "1024 B"},
      {1025, false, false, false, "2 KB"},
      {2048, false, false, false, "2 KB"},
      {2000000, false, false, false, "1,954 KB"},
      {5000000, false, false, false, "4,883 KB"},
      {-1, false, false, false, ""},
      {1024000, true, false, false, "1,000 KB"},
      {1024001, true, false, false, "2 MB"},
      {1025024, true, false, false, "1 MB"},
      {1048576, true, false, false, "1 MB"},
      {2048000, true, false, false, "2 MB"},
      {1073741824, false, true, false, "2 GB"},
      {1500000000, true, true, false, "2 GB"},
      {1500000000, true, false, false, "1,465 MB"},
      {500, false, false, true, "500B"},
      {3000, false, false, true, "3KB"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, FileSizeToStr(c.size, c.use_mb, c.use_gb, c.no_space)) << c.size;
  }
}

TEST(Text, VersionAndBanner) {
  EXPECT_EQ("0.1.0.0", GetFileVersionStr());
  EXPECT_EQ("0.1.0.0 x64", GetVersionStr(" x64", ""));
  // The test executable's own name gives the title.
  EXPECT_EQ("plenwick_tests ver.0.1.0.0 x64 - Karvelin Technologies", ProgramInfo());
}

TEST(Text, Utf8Validation) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Each byte string is paired with the verdict IsValidUtf8 must give for it.
  const Case kCases[] = {
      {"plain", true},       {"\xC3\xA9", true},        {"\xF0\x9F\x94\x92", true},
      {"\xC3", false},       {"\xC0\xAF", false},       {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xFF", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.valid, IsValidUtf8(c.text)) << c.text;
}

TEST(Text, HtmlEscape) {
  // Only the five markup characters are escaped; the non-ASCII letter passes through unchanged.
  EXPECT_EQ("&lt;script&gt;&amp;&quot;&#39;é", HtmlEscape("<script>&\"'é"));
}

TEST(TextFile, SaveAndLoadAreByteExact) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  // The byte order mark and the CRLF must both survive saving and loading unchanged.
  const std::string bom_text = "\xEF\xBB\xBFhello\r\n";
  ASSERT_TRUE(SaveTextFile(path, bom_text, false));
  EXPECT_EQ(bom_text, ReadFile(path));
  std::string text = "untouched";
  ASSERT_TRUE(LoadTextFile(path, text));
  EXPECT_EQ(bom_text, text);

  // A shorter text leaves no tail; append adds at the end.
  ASSERT_TRUE(SaveTextFile(path, "ab", false));
  ASSERT_TRUE(SaveTextFile(path, "cd", true));
  EXPECT_EQ("abcd", ReadFile(path));
  // Appending to a file that does not exist yet creates it.
  ASSERT_TRUE(SaveTextFile(dir.File("new.txt"), "x", true));
  EXPECT_EQ("x", ReadFile(dir.File("new.txt")));

  WriteFile(dir.File("empty.txt"), "");
  ASSERT_TRUE(LoadTextFile(dir.File("empty.txt"), text));
  EXPECT_EQ("", text);
}

TEST(TextFile, LoadFailuresLeaveTextUntouched) {
  TempDir dir;
  WriteFile(dir.File("bad.txt"), "ok\xFF");
  std::string text = "untouched";
  EXPECT_FALSE(LoadTextFile(dir.File("missing.txt"), text));
  EXPECT_FALSE(LoadTextFile(dir.File("bad.txt"), text));
  // Loading a directory fails like a missing file or invalid UTF-8 does, and none of these loads
  // overwrites the caller's string.
  EXPECT_FALSE(LoadTextFile(dir.Path(), text));
  EXPECT_EQ("untouched", text);
  EXPECT_FALSE(SaveTextFile(dir.File("no/such/folder.txt"), "x", false));
}

}  // namespace
}  // namespace plenwick
