// Runs the built program on small ENEX files and checks its lines, exit codes and pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::FileExists;
using testing::ListFolder;
using testing::ReadFile;
using testing::RunPlenwick;
using testing::TempDir;
using testing::WriteFile;

// The exact banner line the program prints for -V.
const char kBanner[] = "plenwick ver.0.1.0.0 x64 - Karvelin Technologies";
// The exact usage text, compared byte for byte, blank lines included.
const char kUsage[] =
    "plenwick ver.0.1.0.0 x64 - Karvelin Technologies\n"
    "\n"
    "plenwick.exe [/j] [/w] [/d=outputDir] target.enex [target2.enex]+\n"
    "  /d : output Directory\n"
    "  /w : overWrite output file\n"
    "  /j : convert file name from title to Japanese width characters\n"
    "  /o : Open html file\n"
    "\n";

// The title and body are pasted in unescaped, so callers pass text that is already valid XML. The
// body sits inside a CDATA section as the note's ENML.
std::string Note(const std::string& title, const std::string& body = "<div>x</div>") {
  return "<note><title>" + title + "</title><content><![CDATA[<?xml version=\"1.0\"?>" +
         "<en-note>" + body + "</en-note>]]></content></note>";
}

std::string Enex(const std::string& notes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<en-export>" + notes + "</en-export>\n";
}

TEST(EndToEnd, UsageAndNothingToDo) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/w", "/j"}}) {
    auto run = RunPlenwick(args, dir.Path());
    // Only the low eight bits of an exit status reach the parent process, so 400 arrives as 144.
    EXPECT_EQ(400 & 0xFF, run.exit_code);
    EXPECT_EQ(kUsage, run.out);
  }
  auto help = RunPlenwick({"--help"}, dir.Path());
  EXPECT_EQ(0, help.exit_code);
  EXPECT_EQ(kUsage, help.out);
  auto version = RunPlenwick({"-V"}, dir.Path());
  EXPECT_EQ(0, version.exit_code);
  EXPECT_EQ(std::string(kBanner) + "\n", version.out);
}

TEST(EndToEnd, OutputFolderChecks) {
  TempDir dir;
  WriteFile(dir.File("a.enex"), Enex(Note("A")));
  WriteFile(dir.File("c.enex"), Enex(Note("C")));

  auto empty = RunPlenwick({"/d=", "a.enex"}, dir.Path());
  // An empty value after "/d=" is still checked as a folder and reported in quotes. 440 arrives as
  // 184.
  EXPECT_EQ(440 & 0xFF, empty.exit_code);
  EXPECT_EQ("Output folder not found: \"\"\n", empty.out);

  // The second argument's folder is missing: the first converts, the third is not looked at.
  auto run = RunPlenwick({"a.enex", "missing/b.enex", "c.enex"}, dir.Path());
  // Conversion stops at the first missing folder, so the exit code reflects that argument.
  EXPECT_EQ(440 & 0xFF, run.exit_code);
  EXPECT_EQ("enex: " + dir.File("a.enex") + "\nhtml: " + dir.Path() + "\n   A.html\n" +
                "Output folder not found: \"" + dir.File("missing/") + "\"\n",
            run.out);
  EXPECT_TRUE(FileExists(dir.File("A.html")));
  EXPECT_FALSE(FileExists(dir.File("C.html")));

  // "/d" without "=" is no output folder; a trailing delimiter changes nothing.
  mkdir(dir.File("out").c_str(), 0700);
  // The bare "/d" is ignored. The slash after "out" is dropped from the printed folder, yet the
  // page still lands inside it.
  auto plain = RunPlenwick({"/d", "/d=out/", "a.enex"}, dir.Path());
  EXPECT_EQ(0, plain.exit_code);
  EXPECT_NE(std::string::npos, plain.out.find("html: out\n"));
  EXPECT_TRUE(FileExists(dir.File("out/A.html")));
}

TEST(EndToEnd, FileArgumentsAndWildcards) {
  TempDir dir;
  WriteFile(dir.File("one.enex"), Enex(Note("One")));
  WriteFile(dir.File("TWO.ENEX"), Enex(Note("Two")));
  WriteFile(dir.File("notes.txt"), "not an export");
  mkdir(dir.File("out").c_str(), 0700);

  // A file that is not an export and a folder name are both passed over without any output or
  // error.
  auto nothing = RunPlenwick({"notes.txt", "out"}, dir.Path());
  EXPECT_EQ(0, nothing.exit_code);
  EXPECT_EQ("", nothing.out);

  // "-d" takes its folder from the next argument, and the wildcard also matches the uppercase
  // extension.
  auto run = RunPlenwick({"-d", "out", "*.enex"}, dir.Path());
  EXPECT_EQ(0, run.exit_code) << run.out;
  EXPECT_EQ((std::vector<std::string>{"One.html", "Two.html"}), ListFolder(dir.File("out")));

  // After "--" a parameter starting with "-" is a file name.
  WriteFile(dir.File("-w.enex"), Enex(Note("Dash")));
  auto dashed = RunPlenwick({"/d=out", "--", "-w.enex"}, dir.Path());
  EXPECT_EQ(0, dashed.exit_code) << dashed.out;
  EXPECT_TRUE(FileExists(dir.File("out/Dash.html")));
}

TEST(EndToEnd, FreePageNames) {
  TempDir dir;
  // Taken names get "-2" and upward. An empty title gives ".html", and then "-2.html". The last
  // note's own name "Plan-2" is already taken, so it becomes "Plan-2-2".
  WriteFile(dir.File("plans.enex"),
            Enex(Note("Plan") + Note("Plan") + Note("") + Note("") + Note("Plan-2")));
  auto run = RunPlenwick({"plans.enex"}, dir.Path());
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("enex: " + dir.File("plans.enex") + "\nhtml: " + dir.Path() +
                "\n   Plan.html\n   Plan-2.html\n   .html\n   -2.html\n   Plan-2-2.html\n",
            run.out);

  // Converted again: the next free names; with /w the first names are overwritten.
  auto again = RunPlenwick({"plans.enex"}, dir.Path());
  // Existing pages count as taken, so a second run continues with Plan-3 and Plan-4.
  EXPECT_NE(std::string::npos, again.out.find("   Plan-3.html\n   Plan-4.html\n"));
  auto overwrite = RunPlenwick({"/w", "plans.enex"}, dir.Path());
  // With /w no numbers are added, so both "Plan" notes write to Plan.html.
  EXPECT_NE(std::string::npos, overwrite.out.find("   Plan.html\n   Plan.html\n"));
}

TEST(EndToEnd, EmptyExportWritesOnlyItsTwoLines) {
  TempDir dir;
  WriteFile(dir.File("e.enex"), Enex(""));
  auto run = RunPlenwick({"e.enex"}, dir.Path());
  EXPECT_EQ(0, run.exit_code);
  EXPECT_EQ("enex: " + dir.File("e.enex") + "\nhtml: " + dir.Path() + "\n", run.out);
}

TEST(EndToEnd, FailuresAreReportedAndTheRestConverts) {
  TempDir dir;
  // A folder where the page should go makes that page fail.
  mkdir(dir.File("Blocked.html").c_str(), 0700);
  WriteFile(dir.File("mixed.enex"),
            Enex(Note("Blocked") + Note("Broken", "<div>unclosed") + Note("Fine")));
  auto run = RunPlenwick({"/w", "mixed.enex"}, dir.Path());
  // Any failed page makes the exit code 1 while the other notes still convert.
  EXPECT_EQ(1, run.exit_code);
  // A page that cannot be written ends its line with "...ERROR.", whereas a note whose body does
  // not parse gets "error: " and the message.
  EXPECT_NE(std::string::npos, run.out.find("\n   Blocked.html ...ERROR.\n")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n   Broken.html   error: ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n   Fine.html\n")) << run.out;
  EXPECT_FALSE(FileExists(dir.File("Broken.html")));
  EXPECT_TRUE(FileExists(dir.File("Fine.html")));

  // A file cut off in the middle: the notes before the fault still come out.
  WriteFile(dir.File("cut.enex"),
            "<?xml version=\"1.0\"?>\n<en-export>" + Note("Before") + "<note><title>Cut");
  auto cut = RunPlenwick({"cut.enex"}, dir.Path());
  EXPECT_EQ(1, cut.exit_code);
  // The parse error of the cut file follows the notes read before it, on its own indented line.
  EXPECT_NE(std::string::npos, cut.out.find("   Before.html\n   error: ")) << cut.out;
  EXPECT_TRUE(FileExists(dir.File("Before.html")));
}

TEST(EndToEnd, FullWidthNamesAndSample) {
  TempDir dir;
  const std::string sample = testing::SourceDir() + "/examples/sample.enex";
  // The sample is converted twice into the same folder, once with trimmed names and once with /j.
  auto trim = RunPlenwick({"/d=" + dir.Path(), sample}, dir.Path());
  EXPECT_EQ(0, trim.exit_code) << trim.out;
  auto wide = RunPlenwick({"/j", "/d=" + dir.Path(), sample}, dir.Path());
  EXPECT_EQ(0, wide.exit_code) << wide.out;
  const std::vector<std::string> pages = ListFolder(dir.Path());
  // The ten pages are the ones written by the two runs together.
  EXPECT_EQ(10u, pages.size());
  EXPECT_TRUE(FileExists(dir.File("会議メモ 2024年4月.html")));
  EXPECT_TRUE(FileExists(dir.File("PlanBudget Q1 draft v2 final  ab.html")));
  EXPECT_TRUE(FileExists(dir.File("Plan／Budget： Q1？ ”draft” ＜v2＞ ＊final＊ ｜ a￥b.html")));
  const std::string page = ReadFile(dir.File("A secret.html"));
  // The encrypted passage stays in the page as a crypt-text element that names its cipher.
  EXPECT_NE(std::string::npos, page.find("class=\"crypt-text\" data-cipher=\"AES\""));
}

}  // namespace
}  // namespace plenwick
