// Broken and hostile ENEX files and output folders: what is read, what is reported, and
// where pages may be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "enex/document.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::FileExists;
using testing::ListFolder;
using testing::ReadFile;
using testing::RunPlenwick;
using testing::TempDir;
using testing::WriteFile;
using Strings = std::vector<std::string>;

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string Note(const std::string& title, const std::string& inner = "") {
  return "<note><title>" + title + "</title><content><![CDATA[<en-note><div>" + title +
         "</div></en-note>]]></content>" + inner + "</note>\n";
}

// The console lines after the "enex: " and "html: " lines.
Strings NoteLines(const std::string& out) {
  Strings lines;
  size_t at = 0;
  for (int skip = 0; skip < 2 && at != std::string::npos; ++skip) {
    at = out.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  while (at != std::string::npos && at < out.size()) {
    const size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : end + 1;
  }
  return lines;
}

// Each broken file loses only its broken notes, each named with its reason on the
// console, and the run ends with 1; what is whole converts.
TEST(HostileInput, BrokenNotesAreNamedAndTheRestConverts) {
  struct Case {
    const char* name;
    std::string body;
    Strings want_lines;
    Strings want_pages;
  };
  const Case kCases[] = {
      {"raw ampersand in metadata",
       "<en-export>\n" + Note("a", "<note-attributes><author>A & B</author></note-attributes>") +
           Note("b") + "</en-export>\n",
       {"   error: Note \"a\" skipped: xmlParseEntityRef: no name", "Line: 3",
        "<note><title>a</title><content><![CDATA[", "   b.html"},
       {"b.html"}},
      {"tag typo",
       "<en-export>\n" + Note("a") + "<note><title>t</title><x></y></note>\n" + Note("c") +
           "</en-export>\n",
       {"   a.html",
        "   error: Note \"t\" skipped: Opening and ending tag mismatch: x line 4 and y", "Line: 4",
        "<note><title>t</title><x></y></note>", "   c.html"},
       {"a.html", "c.html"}},
      {"missing end tag of a note",
       "<en-export>\n<note><title>a</title>\n" + Note("b") + Note("c") + "</en-export>\n",
       {"   error: Note \"a\" skipped: Opening and ending tag mismatch: note line 3 and en-export",
        "Line: 6", "</en-export>", "   b.html", "   c.html"},
       {"b.html", "c.html"}},
      {"cut off",
       "<en-export>\n" + Note("a") + "<note><title>cut</title><content><![CDATA[<en-note>",
       {"   a.html",
        "   error: Note \"cut\" skipped: The file ends inside element 'content' of line 4",
        "Line: 4", "<note><title>cut</title><content><![CDAT"},
       {"a.html"}},
      {"broken title",
       "<en-export>\n<note><title>a < b</title></note>\n" + Note("c") + "</en-export>\n",
       {"   error: Note at line 3 skipped: StartTag: invalid element name", "Line: 3",
        "<note><title>a < b</title></note>", "   c.html"},
       {"c.html"}},
      {"garbage between notes",
       "<en-export>\n" + Note("a") + "& \n" + Note("b") + "</en-export>\n",
       {"   a.html", "   error: xmlParseEntityRef: no name", "Line: 4", "& ", "   b.html"},
       {"a.html", "b.html"}},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    WriteFile(dir.File("in.enex"), kHeader + c.body);
    mkdir(dir.File("out").c_str(), 0755);
    const testing::RunResult run = RunPlenwick({"/d=out", "in.enex"}, dir.Path());
    EXPECT_EQ(c.want_lines, NoteLines(run.out)) << c.name;
    EXPECT_EQ(c.want_pages, ListFolder(dir.File("out"))) << c.name;
    EXPECT_EQ(1, run.exit_code) << c.name;
  }
}

// A content section that Evernote ended early with a CDATA section of the ENML itself is
// read back exactly: the page shows the inner section's text and everything after it.
TEST(HostileInput, ContentEndedEarlyByAnInnerCdataIsMended) {
  TempDir dir;
  const std::string content =
      "<en-note><div>before</div><![CDATA[x]]y]]><div>after</div></en-note>";
  WriteFile(dir.File("in.enex"), std::string(kHeader) + "<en-export>\n<note><title>m</title>" +
                                     "<content>\n  <![CDATA[" + content +
                                     "  ]]>\n  </content></note>\n" + Note("n") + "</en-export>\n");
  TEnexNotes notes(dir.File("in.enex"));
  TEnexNote* note = notes.Next();
  ASSERT_NE(nullptr, note);
  EXPECT_EQ(content + "  ", note->Content());
  note = notes.Next();
  ASSERT_NE(nullptr, note);
  EXPECT_EQ("n", note->Title());
  EXPECT_EQ(nullptr, notes.Next());

  const testing::RunResult run = RunPlenwick({"in.enex"}, dir.Path());
  EXPECT_EQ((Strings{"   m.html", "   n.html"}), NoteLines(run.out));
  EXPECT_EQ(0, run.exit_code);
  const std::string page = ReadFile(dir.File("m.html"));
  EXPECT_NE(std::string::npos, page.find("<div>before</div>")) << page;
  EXPECT_NE(std::string::npos, page.find("<div>after</div>")) << page;
}

// Each limit stops only the note that reaches it, quickly, and names it.
TEST(HostileInput, LimitsStopTheNoteThatReachesThem) {
  const std::string laughs = testing::BillionLaughsDoctype("l");
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<x>";
  for (int i = 0; i < 300; ++i) deep += "</x>";
  std::string big(5000, 'b');
  struct Case {
    const char* name;
    std::string file;
    EnexLimits limits;
    std::string want_error;
  };
  const Case kCases[] = {
      {"entities expanding in an attribute",
       kHeader + laughs + "<en-export>\n" + Note("a") +
           "<note><title>bomb</title><x a=\"&l9;\"/></note>\n" + Note("c") + "</en-export>\n",
       {},
       "Note \"bomb\" skipped: Entity references expanding to more than 10000000 characters\n"
       "Line: 16\n<note><title>bomb</title><x a=\"&l9;\"/></"},
      {"entities expanding in a title",
       kHeader + laughs + "<en-export>\n" + Note("a") + "<note><title>&l9;</title></note>\n" +
           Note("c") + "</en-export>\n",
       {},
       "Note at line 16 skipped: Entity references expanding to more than 10000000 "
       "characters\nLine: 16\n<note><title>&l9;</title></note>"},
      {"depth",
       std::string(kHeader) + "<en-export>\n" + Note("a") + "<note><title>deep</title>" + deep +
           "</note>\n" + Note("c") + "</en-export>\n",
       {},
       "Note \"deep\" skipped: Elements nested deeper than 256 levels\nLine: 4\n"
       "<note><title>deep</title><x><x><x><x><x>"},
      {"note size",
       std::string(kHeader) + "<en-export>\n" + Note("a") + "<note><title>big</title><data>" + big +
           "</data></note>\n" + Note("c") + "</en-export>\n",
       {256, 4096, 10'000'000},
       "Note \"big\" skipped: Note larger than 4096 bytes\nLine: 4\n"
       "<note><title>big</title><data>bbbbbbbbbb"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    WriteFile(dir.File("in.enex"), c.file);
    const auto started = std::chrono::steady_clock::now();
    TEnexNotes notes(dir.File("in.enex"), c.limits);
    Strings titles, errors;
    for (;;) {
      try {
        TEnexNote* note = notes.Next();
        if (!note) break;
        titles.push_back(note->Title());
      } catch (const PlenwickError& e) {
        errors.push_back(e.what());
        if (notes.Failed()) break;
      }
    }
    EXPECT_EQ((Strings{"a", "c"}), titles) << c.name;
    EXPECT_EQ(Strings{c.want_error}, errors) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
  }
}

// No title, name or link takes a page out of the output folder.
TEST(HostileInput, PagesStayInTheOutputFolder) {
  TempDir dir;
  WriteFile(dir.File("in.enex"), std::string(kHeader) + "<en-export>" + Note("..") + Note(".") +
                                     Note("/etc/passwd") + Note("../../escape") +
                                     Note("a/../../b") + Note("C:\\x") + Note("Plan") +
                                     Note("Dangling") + "</en-export>");
  mkdir(dir.File("out").c_str(), 0755);
  mkdir(dir.File("outside").c_str(), 0755);
  WriteFile(dir.File("outside/target.html"), "outside");
  ASSERT_EQ(0, symlink("../outside/target.html", dir.File("out/Plan.html").c_str()));
  ASSERT_EQ(0, symlink("../outside/new.html", dir.File("out/Dangling.html").c_str()));

  // Without /w a link that leads to a file takes its name; a dangling one is replaced.
  testing::RunResult run = RunPlenwick({"/d=out", "in.enex"}, dir.Path());
  EXPECT_EQ((Strings{"   ...html", "   ..html", "   etcpasswd.html", "   ....escape.html",
                     "   a....b.html", "   Cx.html", "   Plan-2.html", "   Dangling.html"}),
            NoteLines(run.out));
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ((Strings{"target.html"}), ListFolder(dir.File("outside")));

  // With /w the link of the page's name is replaced, never written through.
  run = RunPlenwick({"/w", "/d=out", "in.enex"}, dir.Path());
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("outside", ReadFile(dir.File("outside/target.html")));
  EXPECT_EQ((Strings{"target.html"}), ListFolder(dir.File("outside")));
  struct stat st;
  ASSERT_EQ(0, lstat(dir.File("out/Plan.html").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(std::string::npos, ReadFile(dir.File("out/Plan.html")).find("<div>Plan</div>"));
  EXPECT_EQ((Strings{"....escape.html", "...html", "..html", "Cx.html", "Dangling.html",
                     "Plan-2.html", "Plan.html", "a....b.html", "etcpasswd.html"}),
            ListFolder(dir.File("out")));
}

// A disk that fills up: the pages that do not fit are reported, and neither a partial
// page nor a temporary file stays behind.
TEST(HostileInput, FullDiskLeavesNoPartialPage) {
  TempDir dir;
  std::string big(200000, 'x');
  WriteFile(dir.File("in.enex"), std::string(kHeader) + "<en-export>" + Note("small") +
                                     "<note><title>large</title><content><![CDATA[<en-note>" + big +
                                     "</en-note>]]></content></note>" + "</en-export>");
  mkdir(dir.File("out").c_str(), 0755);
  // The file size limit of the converter's process stands for a full disk; with SIGXFSZ
  // ignored the write fails with EFBIG. Its output goes to a pipe, which has no size.
  const std::string command = "cd '" + dir.Path() + "' && trap '' XFSZ && ulimit -f 100 && '" +
                              testing::PlenwickBinary() + "' /d=out in.enex";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ((Strings{"   small.html", "   large.html ...ERROR."}), NoteLines(out));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ((Strings{"small.html"}), ListFolder(dir.File("out")));
}

}  // namespace
}  // namespace plenwick
