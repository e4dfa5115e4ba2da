// Reading the next note on a second thread must not change a single line, name or byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "common/base64.h"
#include "common/error.h"
#include "common/md5_id.h"
#include "common/switches.h"
#include "common/text.h"
#include "enex/document.h"
#include "enex/read_ahead.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::ListFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Converts `enex` into `folder` in this process and returns what was printed, with the
// folder's name taken out.
std::string Convert(const std::string& enex, const std::string& folder, bool read_ahead,
                    bool& failed) {
  // Standard output is sent to a file in a private temporary folder, so the capture file is
  // deleted when the function returns.
  TempDir capture;
  const std::string out = capture.File("out");
  // Flushing first keeps text already buffered from earlier tests out of the capture; dup keeps
  // the real descriptor 1 so it can be put back afterwards.
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  ConvertEnexFile(enex, folder, failed, read_ahead);
  // The second flush moves everything the conversion printed into the file before descriptor 1 is
  // restored.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // The two runs write to different temporary folders, so their paths are replaced by "OUT" to let
  // the printed lines be compared.
  return ReplaceString(ReadFile(out), folder, "OUT", true, true);
}

// Builds 60 notes, each with one resource whose bytes are a single repeated letter and whose
// en-media hash is that data's MD5. For i = 3 this is 3991 'd' bytes, title "Note 3" and tag t0;
// notes 0, 7, …, 56 all share the title "Same".
std::string GeneratedExport() {
  std::string notes;
  for (int i = 0; i < 60; ++i) {
    const std::string bytes(static_cast<size_t>(1000 + i * 997), static_cast<char>('a' + i % 26));
    const std::string hash = Md5Hex(bytes);
    const std::string title = i % 7 == 0 ? "Same" : "Note " + std::to_string(i);
    notes += "<note><title>" + title + "</title><content><![CDATA[<en-note><div>" +
             std::to_string(i) + "</div><en-media hash=\"" + hash +
             "\" type=\"image/png\"/><en-todo checked=\"true\"/></en-note>]]></content>" +
             "<tag>t" + std::to_string(i % 3) + "</tag><resource><data>" +
             EncodeBase64(bytes) + "</data><mime>image/png</mime></resource></note>";
    // Note 20 is followed by a title with an unescaped "&", and note 30 by content that is escaped
    // text rather than a CDATA en-note.
    if (i == 20) notes += "<note><title>Broken & raw</title></note>";
    if (i == 30) notes += "<note><title>Bad body</title><content>&lt;div&gt;</content></note>";
  }
  // The export ends inside an unclosed note, so the file is cut short.
  return "<?xml version=\"1.0\"?>\n<en-export>" + notes + "<note><title>Cut";
}

TEST(ReadAhead, SameLinesNamesAndPagesAsOneThread) {
  TempDir dir;
  std::vector<std::string> files = {dir.File("generated.enex")};
  WriteFile(files[0], GeneratedExport());
  if (testing::HaveCorpus()) {
    for (const std::string& name : ListFolder(testing::CorpusDir())) {
      files.push_back(testing::CorpusDir() + "/" + name);
    }
  }
  // Both modes run under the same empty command line.
  SetCommandLine(std::vector<std::string>{});
  for (const std::string& file : files) {
    // Fresh output folders for every input file, so pages from one file never mix with another's.
    TempDir one, two;
    bool failed_one = false, failed_two = false;
    const std::string lines_one = Convert(file, one.Path(), false, failed_one);
    const std::string lines_two = Convert(file, two.Path(), true, failed_two);
    EXPECT_EQ(lines_one, lines_two) << file;
    EXPECT_EQ(failed_one, failed_two) << file;
    const std::vector<std::string> pages = ListFolder(one.Path());
    // ASSERT stops here when the page lists differ, before the pages are compared one by one.
    ASSERT_EQ(pages, ListFolder(two.Path())) << file;
    for (const std::string& page : pages) {
      EXPECT_EQ(ReadFile(one.File(page)), ReadFile(two.File(page))) << file << ": " << page;
    }
  }
}

// Titles, hashes and errors in the order a reader hands them out.
template <typename Reader>
std::vector<std::string> Sequence(Reader& reader) {
  // Reads until Next returns null. An error becomes an entry of its own, and reading goes on
  // unless the reader reports Failed.
  std::vector<std::string> seen;
  for (;;) {
    try {
      TEnexNote* note = reader.Next();
      if (note == nullptr) break;
      std::string entry = note->Title();
      // Hashes are appended so that each resource's order and identity must match as well as the
      // title.
      for (const auto& resource : note->ResourceList()) entry += " " + resource->Hash();
      seen.push_back(entry);
    } catch (const PlenwickError& e) {
      seen.push_back(std::string("error: ") + e.what());
      if (reader.Failed()) break;
    }
  }
  return seen;
}

// Raw resource sizes run from 1000 to 59,823 bytes; 30000 lies between note 29 (29,913) and note
// 30 (30,910), so each of the three values splits the notes differently.
TEST(ReadAhead, LentAndCopiedNotesComeInOrder) {
  TempDir dir;
  const std::string file = dir.File("generated.enex");
  WriteFile(file, GeneratedExport());
  TEnexNotes direct(file);
  const std::vector<std::string> want = Sequence(direct);
  for (int64_t large : {int64_t{0}, int64_t{30000}, int64_t{1} << 40}) {
    // Each round needs a new document, because reading consumes it.
    TEnexNotes document(file);
    NoteReadAhead ahead(document, large);
    EXPECT_EQ(want, Sequence(ahead)) << large;
  }
}

}  // namespace
}  // namespace plenwick
