/*
 * Tests how TEnexNote::SaveToFile turns a note and an HTML template into a page file. Each test
 * builds a note from ENEX XML with NoteFixture, writes a template into a TempDir, points the note
 * at it with SetBaseHtmlFilename, then calls SaveToFile and reads back what was written. Together
 * they cover placeholder filling and escaping, how the page file replaces an old one (contents,
 * mode, no leftover files), failures that must leave the folder as it was, the fallback template
 * path, and rendering the body ahead with PrepareBody.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "enex/note.h"
#include "tests/note_fixture.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::ContentElement;
using testing::Enml;
using testing::FileExists;
using testing::ListFolder;
using testing::NoteFixture;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Writes `note_xml` through a template holding `template_text`; the page text, or
// "<not written>".
std::string Page(const std::string& template_text, const std::string& note_xml) {
  // A fresh folder for each call, so one case's template or page cannot leak into the next.
  TempDir dir;
  WriteFile(dir.File("base.html"), template_text);
  NoteFixture fixture(note_xml);
  fixture.Note().SetBaseHtmlFilename(dir.File("base.html"));
  // The sentinel tells a refused write apart from a written but empty page, which an empty
  // template gives.
  if (!fixture.Note().SaveToFile(dir.File("page.html"))) return "<not written>";
  return ReadFile(dir.File("page.html"));
}

// Placeholders match by exact case: %title% is left as written, while %TITLE% is filled at each
// occurrence. The created stamp 20231214T123456Z becomes 2023-12-14 12:34:56; a note with no
// updated element gives 1899-12-30 00:00:00. In the JSON the stamp keeps its raw form and the tags
// are an array.
TEST(PageWriter, FillsTheTenPlaceholders) {
  const std::string note =
      "<note><title>T</title><created>20231214T123456Z</created><tag>a</tag>"
      "<note-attributes><author>me</author></note-attributes>" +
      ContentElement(Enml("<div>b</div>")) + "</note>";
  EXPECT_EQ("T|2023-12-14 12:34:56|1899-12-30 00:00:00|me|a|" + ProgramInfo() + "|" +
                ProgramTitle() + "|" + GetVersionStr(" x64", "") +
                R"(|<div>b</div>|{"title":"T","created":"20231214T123456Z","tag":["a"],)"
                R"("note-attributes":{"author":"me"}}|%title%|T)",
            Page("%TITLE%|%CREATED%|%UPDATED%|%AUTOR%|%TAGS%|%PLENWICK_INFO%|%PLENWICK_NAME%|"
                 "%PLENWICK_VERSION%|%BODY%|%NOTEINFOJSON%|%title%|%TITLE%",
                 note));
  // A template without placeholders is copied byte for byte, and an empty one gives an empty page,
  // not the sentinel.
  EXPECT_EQ("no placeholders\n", Page("no placeholders\n", note));
  EXPECT_EQ("", Page("", note));
  // A leading byte-order mark is kept. A lone UTF-8 lead byte with no continuation byte makes
  // SaveToFile return false rather than throw.
  EXPECT_EQ("\xEF\xBB\xBFT", Page("\xEF\xBB\xBF%TITLE%", note));
  EXPECT_EQ("<not written>", Page("bad \xC3 UTF-8 %TITLE%", note));
}

// Filled values are not scanned again: a title holding %BODY% stays literal text instead of
// pulling in the body.
TEST(PageWriter, ValuesAreNotFilledAgain) {
  const std::string note = "<note><title>%BODY% %AUTOR%</title>" +
                           ContentElement(Enml("<div>%NOTEINFOJSON%</div>")) +
                           "<note-attributes><author>%TITLE%</author></note-attributes></note>";
  EXPECT_EQ("%BODY% %AUTOR%|%TITLE%|<div>%NOTEINFOJSON%</div>",
            Page("%TITLE%|%AUTOR%|%BODY%", note));
}

TEST(PageWriter, TagText) {
  struct Case {
    const char* tags;
    const char* want;
  };
  // Tags are joined with commas. A tag holding a space, quote, comma or tab (given here as &#9;)
  // is wrapped in quotes with its inner quotes doubled, and the result is then HTML-escaped. A
  // lone empty tag gives a quoted empty pair, but an empty tag between others stays empty (a,,b).
  // Non-ASCII text such as café is neither quoted nor escaped.
  const Case kCases[] = {
      {"", ""},
      {"<tag>a b</tag><tag>c</tag>", "&quot;a b&quot;,c"},  // "a b",c once escaped
      {"<tag></tag>", "&quot;&quot;"},
      {"<tag>a</tag><tag></tag><tag>b</tag>", "a,,b"},
      {"<tag>say \"hi\"</tag><tag>x,y</tag><tag>t&#9;</tag><tag>caf\xC3\xA9</tag>",
       "&quot;say &quot;&quot;hi&quot;&quot;&quot;,&quot;x,y&quot;,&quot;t\t&quot;,caf\xC3\xA9"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, Page("%TAGS%", std::string("<note>") + c.tags + "</note>")) << c.tags;
  }
}

TEST(PageWriter, TextsFromTheFileAreEscapedButNotTheBody) {
  // The XML parser decodes the title's references first, then the page escapes them again, with a
  // single quote turned into &#39;. The ENML body goes into the page as markup.
  EXPECT_EQ(
      "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; "
      "&quot;|&lt;b&gt;|&lt;i&gt;|<div><b>b</b></div>",
      Page("%TITLE%|%AUTOR%|%TAGS%|%BODY%",
           "<note><title>&lt;script&gt;alert('x')&lt;/script&gt; &amp; \"</title>"
           "<tag>&lt;i&gt;</tag><note-attributes><author>&lt;b&gt;</author>"
           "</note-attributes>" +
               ContentElement(Enml("<div><b>b</b></div>")) + "</note>"));
}

TEST(PageWriter, JsonIsEscapedForASingleQuotedString) {
  // The title's single backslash is doubled by JSON and then each backslash is doubled again for a
  // single-quoted string, giving four; the apostrophe becomes \'. note-attributes appears as an
  // empty object even when the note has none.
  EXPECT_EQ(R"({"title":"it\'s a \\\\ b(","note-attributes":{}})",
            Page("%NOTEINFOJSON%", "<note><title>it's a \\ b(</title></note>"));
}

TEST(PageWriter, ReplacesAnExistingPageWhole) {
  TempDir dir;
  WriteFile(dir.File("base.html"), "%TITLE%");
  // The old page is longer than the new one, so any leftover tail would show if it were not
  // replaced whole.
  WriteFile(dir.File("page.html"), "a much longer old page");
  chmod(dir.File("page.html").c_str(), 0640);
  NoteFixture fixture("<note><title>new</title></note>");
  fixture.Note().SetBaseHtmlFilename(dir.File("base.html"));
  ASSERT_TRUE(fixture.Note().SaveToFile(dir.File("page.html")));
  EXPECT_EQ("new", ReadFile(dir.File("page.html")));
  // Only these two names may remain, so no temporary file is left beside the page.
  EXPECT_EQ((std::vector<std::string>{"base.html", "page.html"}), ListFolder(dir.Path()));
  struct stat st;
  ASSERT_EQ(0, stat(dir.File("page.html").c_str(), &st));
  // The 07777 mask keeps the permission and special bits and drops the file-type bits; the old
  // page's 0640 must survive.
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(PageWriter, NewPageHasTheModeOfAnyNewFile) {
  TempDir dir;
  WriteFile(dir.File("base.html"), "x");
  NoteFixture fixture("<note/>");
  fixture.Note().SetBaseHtmlFilename(dir.File("base.html"));
  // With umask 027 a newly created file gets 0666 & ~027 = 0640. The mask is restored before any
  // assertion, so a failing check cannot leave it changed for later tests.
  const mode_t saved = umask(027);
  const bool written = fixture.Note().SaveToFile(dir.File("page.html"));
  umask(saved);
  ASSERT_TRUE(written);
  struct stat st;
  ASSERT_EQ(0, stat(dir.File("page.html").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(PageWriter, FailedWriteLeavesNothingBehind) {
  TempDir dir;
  WriteFile(dir.File("base.html"), "x");
  NoteFixture fixture("<note/>");
  fixture.Note().SetBaseHtmlFilename(dir.File("base.html"));
  // A missing parent folder gives false, not an exception.
  EXPECT_FALSE(fixture.Note().SaveToFile(dir.File("missing/page.html")));
  // A folder in the page's place is neither replaced nor touched.
  ASSERT_EQ(0, mkdir(dir.File("page.html").c_str(), 0755));
  WriteFile(dir.File("page.html/inside"), "kept");
  // The refused write must not have removed or replaced the folder in the page's place.
  EXPECT_FALSE(fixture.Note().SaveToFile(dir.File("page.html")));
  EXPECT_EQ("kept", ReadFile(dir.File("page.html/inside")));
  EXPECT_EQ((std::vector<std::string>{"base.html", "page.html"}), ListFolder(dir.Path()));
  // A read-only file (0444) must refuse the write and keep its old text; the check is skipped
  // where the process's rights ignore file modes.
  if (geteuid() != 0) {  // the superuser may write anything
    WriteFile(dir.File("locked.html"), "old");
    chmod(dir.File("locked.html").c_str(), 0444);
    EXPECT_FALSE(fixture.Note().SaveToFile(dir.File("locked.html")));
    EXPECT_EQ("old", ReadFile(dir.File("locked.html")));
  }
}

TEST(PageWriter, ErrorInAValueLeavesThePageUntouched) {
  TempDir dir;
  WriteFile(dir.File("base.html"), "%BODY%");
  WriteFile(dir.File("page.html"), "old");
  // The ENML closes a div with a span, so filling %BODY% throws PlenwickError. The old page and
  // the folder must be just as they were.
  NoteFixture fixture("<note>" + ContentElement(Enml("<div>a</span>")) + "</note>");
  fixture.Note().SetBaseHtmlFilename(dir.File("base.html"));
  EXPECT_THROW(fixture.Note().SaveToFile(dir.File("page.html")), PlenwickError);
  EXPECT_EQ("old", ReadFile(dir.File("page.html")));
  EXPECT_EQ((std::vector<std::string>{"base.html", "page.html"}), ListFolder(dir.Path()));
}

TEST(PageWriter, TemplateFallsBackToTheDefaultPath) {
  TempDir dir;
  NoteFixture fixture("<note/>");
  // The named template does not exist, so SaveToFile switches to one of two paths built from the
  // executable's folder. Either is accepted, and a page is written only when that file exists.
  fixture.Note().SetBaseHtmlFilename(dir.File("nothing-here.html"));
  const bool written = fixture.Note().SaveToFile(dir.File("page.html"));
  const std::string executable = ExecutablePath();
  const std::string beside = executable.substr(0, executable.rfind('/')) + "/plenwick_base.html";
  const std::string installed =
      executable.substr(0, executable.rfind('/')) + "/../share/plenwick/plenwick_base.html";
  EXPECT_TRUE(fixture.Note().BaseHtmlFilename() == beside ||
              fixture.Note().BaseHtmlFilename() == installed)
      << fixture.Note().BaseHtmlFilename();
  EXPECT_EQ(FileExists(fixture.Note().BaseHtmlFilename()), written);
  EXPECT_EQ(written, FileExists(dir.File("page.html")));
}

// A body rendered ahead gives the page, or the error, that SaveToFile gives by itself,
// also where an earlier value fails first.
TEST(PageWriter, ABodyRenderedAheadIsTheSame) {
  const std::string image = testing::ResourceElement("abc", "image/png");
  const std::string media = R"(<en-media hash="900150983cd24fb0d6963f7d28e17f72" type="image/png"/>)";
  // The first note renders, with its en-media matching the image resource. The second has a broken
  // body. The third differs from it only by an element inside the title, which is filled before
  // %BODY% in this template.
  const std::vector<std::string> notes = {
      "<note><title>a</title>" + ContentElement(Enml("<div>x</div>" + media)) + image + "</note>",
      "<note><title>b</title>" + ContentElement("<en-note><div></en-note>") + "</note>",
      "<note><title><b/>c</title>" + ContentElement("<en-note><div></en-note>") + "</note>",
  };
  TempDir dir;
  WriteFile(dir.File("base.html"), "%TITLE%|%BODY%|%NOTEINFOJSON%");
  for (const std::string& note_xml : notes) {
    std::string pages[2];
    // Round 0 skips PrepareBody and round 1 calls it. Each round builds a fresh fixture, so a body
    // prepared in one round cannot carry over to the other.
    for (int ahead = 0; ahead < 2; ++ahead) {
      NoteFixture fixture(note_xml);
      fixture.Note().SetBaseHtmlFilename(dir.File("base.html"));
      if (ahead) fixture.Note().PrepareBody();
      // Pages, refusals and errors all become text, so the two rounds can be compared whichever
      // way they end.
      try {
        pages[ahead] = fixture.Note().SaveToFile(dir.File("page.html"))
                           ? ReadFile(dir.File("page.html"))
                           : "<not written>";
      } catch (const PlenwickError& e) {
        pages[ahead] = std::string("error: ") + e.what();
      }
    }
    EXPECT_EQ(pages[0], pages[1]) << note_xml;
  }
}

}  // namespace
}  // namespace plenwick
