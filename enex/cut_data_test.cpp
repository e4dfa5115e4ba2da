// Setting attachment texts aside must not change what the document hands out: notes,
// resources, their texts and every error line are compared with a reading that gives the
// parser every byte.
#include "enex/cut_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "enex/document.h"
#include "tests/test_support.h"

namespace plenwick {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct Reading {
  std::string summary;  // every note, resource and error in order
  int plain = 0;        // resources whose text came back from the side
};

// Reads the file once through TEnexNotes, with attachment texts set aside or not as `set_aside`
// says. A thrown error becomes an "error" line and reading goes on with the next Next() unless the
// notes report Failed(), so recovery after a fault is compared too. The guard caps the loop at
// 10000 calls so that a reading that keeps throwing without failing cannot hang the test.
Reading Read(const std::string& path, bool set_aside, EnexLimits limits = {}) {
  Reading reading;
  TEnexNotes notes(path, limits, set_aside);
  for (int guard = 0; guard < 10000; ++guard) {
    try {
      TEnexNote* note = notes.Next();
      if (!note) break;
      reading.summary += "note " + note->Title() + "\n";
      for (const auto& resource : note->ResourceList()) {
        std::string storage;
        // Hash, size and the full base64 text all go into the summary, so any byte that differs
        // between the two readings shows up. `storage` is handed to Base64View, whose view may
        // point into it.
        reading.summary += "  " + resource->Hash() + " " + std::to_string(resource->Size()) + " [" +
                           std::string(resource->Base64View(storage)) + "]\n";
        // Adds PlainBase64's result for each resource; the whole reading is expected to add
        // nothing.
        reading.plain += resource->PlainBase64();
      }
    } catch (const PlenwickError& e) {
      reading.summary += std::string("error ") + e.what() + "\n";
      if (notes.Failed()) break;
    }
  }
  return reading;
}

// Equal summaries; where they differ, the first differing line (not a diff of megabytes).
void ExpectSame(const std::string& expected, const std::string& actual, const std::string& what) {
  // Reports only the line where the two summaries first differ. For example, "ab\ncd" against
  // "ab\nce" gives at = 4 and rfind('\n', 3) = 2, so both from-line excerpts start at byte 3: "cd"
  // and "ce". The at == 0 case avoids at - 1 wrapping below zero.
  if (expected == actual) return;
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const size_t line = expected.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line == std::string::npos ? 0 : line + 1;
  ADD_FAILURE() << what << ": readings differ from byte " << at << "\n  without: "
                << expected.substr(from, 160) << "\n  with:    " << actual.substr(from, 160);
}

// Base64 letters of `bytes` bytes' worth, in lines of `width` ended by `eol`; "" width: one line.
std::string Base64Text(size_t length, size_t width, const std::string& eol, char seed = 'A') {
  // The 64 base64 letters; the array's closing NUL is never indexed because of the % 64.
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // 7 and 64 are coprime, so the letters cycle through all 64 before repeating, and the seed
    // shifts the start. With seed 'A' (65), i = 0 gives index 1 ('B') and i = 1 gives index 8
    // ('I').
    text += kLetters[(i * 7 + static_cast<size_t>(seed)) % 64];
    // A zero width means no line ends. Otherwise `eol` follows every `width` letters, including
    // after the last letter when the length is a multiple of the width.
    if (width != 0 && (i + 1) % width == 0) text += eol;
  }
  return text;
}

// The data element is inserted as given, so a case can put broken or foreign markup where a
// resource's data would be.
std::string Note(const std::string& title, const std::string& data_element) {
  return "<note><title>" + title + "</title><content><![CDATA[<en-note>x</en-note>]]></content>" +
         "<resource>" + data_element + "<mime>image/png</mime></resource></note>\n";
}

// The doctype goes between the XML declaration and the root element, so a case can declare
// entities in an internal subset.
std::string Export(const std::string& notes, const std::string& doctype = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype + "<en-export>\n" + notes +
         "</en-export>\n";
}

std::string Data(const std::string& text) { return "<data encoding=\"base64\">" + text + "</data>"; }

TEST(CutData, TheSameNotesAndErrorsAsTheParserAlone) {
  // 300000 letters wrapped at 76 columns. Three line-end styles (LF, CR LF, lone CR) are built
  // once and reused across cases.
  const std::string wrapped = Base64Text(300000, 76, "\n");
  const std::string crlf = Base64Text(300000, 76, "\r\n");
  const std::string lone_cr = Base64Text(50000, 60, "\r");
  struct Case {
    const char* name;
    std::string file;
    bool plain;  // some text is expected back whole from the side
  };
  // `plain` is true where at least one resource of the set-aside reading reports PlainBase64. That
  // includes cases where a later note still reads after an earlier one breaks.
  const std::vector<Case> cases = {
      {"wrapped", Export(Note("a", Data("\n" + wrapped + "\n")) + Note("b", Data(wrapped))), true},
      {"crlf", Export(Note("a", Data("\r\n" + crlf))), true},
      {"lone cr", Export(Note("a", Data(lone_cr))), true},
      {"one line", Export(Note("a", Data(Base64Text(700000, 0, "")))), true},
      {"short", Export(Note("a", Data(Base64Text(3000, 76, "\n")))), false},
      {"blank", Export(Note("a", Data("\n   \n"))), false},
      {"other byte in the head", Export(Note("a", Data("é" + wrapped))), false},
      {"other byte later", Export(Note("a", Data(wrapped + "-_&amp;é" + wrapped))), false},
      {"line break then other byte",
       Export(Note("a", Data(wrapped.substr(0, 20000) + "\r" + "&#13;" + wrapped))), false},
      {"comment inside", Export(Note("a", Data(wrapped + "<!-- c -->AAAA"))), false},
      {"cdata inside", Export(Note("a", Data(wrapped + "<![CDATA[AAAA]]>"))), false},
      {"element inside", Export(Note("a", Data(wrapped + "<b/>"))), false},
      {"entity inside",
       Export(Note("a", Data(wrapped + "&e;" + wrapped)), "<!DOCTYPE en-export [<!ENTITY e \"QUJD\">]>"),
       false},
      {"not a resource's data",
       Export("<note><title>n</title><data>" + wrapped + "</data><resource><x>" + Data(wrapped) +
              "</x><mime>a</mime></resource></note>"),
       false},
      {"namespaced", Export("<note xmlns:x=\"u\"><resource><x:data>" + wrapped + "</x:data></resource></note>"),
       false},
      {"mismatched end tag", Export(Note("a", "<data>" + wrapped + "</dta>") + Note("b", Data(wrapped))),
       true},
      {"cut off", Export(Note("a", Data(wrapped))).substr(0, 200000), false},
      {"broken note between",
       Export(Note("a", Data(wrapped)) + "<note><title>b</title><content>&</content></note>\n" +
              Note("c", Data(crlf)) + "<note><title>d</title><x></note>\n" + Note("e", Data(wrapped))),
       true},
      {"padding", Export(std::string(262141, ' ') + Note("a", Data(crlf))), true},
  };
  // One file is rewritten for each case. Both readings of it must give the same summary.
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.File("case.enex");
    WriteFile(path, c.file);
    const Reading aside = Read(path, true);
    const Reading whole = Read(path, false);
    ExpectSame(whole.summary, aside.summary, c.name);
    EXPECT_EQ(c.plain, aside.plain > 0) << c.name;
    EXPECT_EQ(0, whole.plain) << c.name;
  }
}

// 262144 is the 256 KB block that document.cpp reads from the file at a time. With 200 bytes fewer
// of spaces, the note and its data text start just before the first block ends. Each step of `pad`
// shifts every later CR LF by one byte relative to the block edges.
TEST(CutData, ABreakAtEveryPlaceOfTheReadBlock) {
  // A CR LF split between two reads of the file, and the head ending on either side.
  TempDir dir;
  const std::string path = dir.File("case.enex");
  for (size_t pad = 0; pad < 6; ++pad) {
    const std::string text = std::string(pad, ' ') + Base64Text(600000, 76, "\r\n");
    WriteFile(path, Export(std::string(262144 - 200, ' ') + Note("a", Data(text))));
    ExpectSame(Read(path, false).summary, Read(path, true).summary, std::to_string(pad));
  }
}

TEST(CutData, ALargeNotesDigestsFromTheOtherThreadAreTheSame) {
  std::string resources;
  // Each text has a different length and seed, so the resources differ. Every fifth one ends its
  // lines with CR LF.
  for (int i = 0; i < 14; ++i) {
    const std::string text = Base64Text(1000000 + static_cast<size_t>(i), 76, i % 5 == 4 ? "\r\n" : "\n",
                                        static_cast<char>('A' + i));
    resources += "<resource>" + Data(text) + "<mime>image/png</mime></resource>";
  }
  TempDir dir;
  const std::string path = dir.File("case.enex");
  WriteFile(path, Export("<note><title>big</title>" + resources + "</note>\n" +
                         Note("after", Data(Base64Text(20000, 76, "\n")))));
  const Reading aside = Read(path, true);
  ExpectSame(Read(path, false).summary, aside.summary, "large note");
  // 14 resources of the large note plus the one of the note after it.
  EXPECT_EQ(15, aside.plain);
}

// By default the attachment text stays in the file (TextInFile). Halving the file cuts under that
// text, so SaveToFile must fail and leave no page behind: only the enex file remains in the
// folder.
TEST(CutData, AFileThatShrinksFailsThePageNotTheProgram) {
  TempDir dir;
  const std::string path = dir.File("case.enex");
  const std::string file = Export(Note("a", Data(Base64Text(300000, 76, "\n"))));
  WriteFile(path, file);
  TEnexNotes notes(path);
  TEnexNote* note = notes.Next();
  ASSERT_NE(nullptr, note);
  ASSERT_TRUE(note->ResourceList()[0]->TextInFile());
  note->SetBaseHtmlFilename(testing::SourceDir() + "/template/plenwick_base.html");
  std::filesystem::resize_file(path, file.size() / 2);
  const std::string page = dir.File("a.html");
  EXPECT_FALSE(note->SaveToFile(page));
  EXPECT_EQ(std::vector<std::string>{"case.enex"}, testing::ListFolder(dir.Path()));
}

TEST(CutData, LimitsHoldInsideATextSetAside) {
  TempDir dir;
  const std::string path = dir.File("case.enex");
  WriteFile(path, Export(Note("a", Data(Base64Text(900000, 76, "\n"))) +
                         Note("b", Data(Base64Text(9000, 76, "\n")))));
  EnexLimits limits;
  // Below the roughly 900 KB of note "a" but above note "b". Both readings must report the same
  // limit error and go on alike.
  limits.max_note_bytes = 400000;
  const Reading aside = Read(path, true, limits);
  ExpectSame(Read(path, false, limits).summary, aside.summary, "limit");
  EXPECT_NE(std::string::npos, aside.summary.find("error ")) << aside.summary;
}

TEST(CutData, TheCorpusReadsTheSame) {
  if (!testing::HaveCorpus()) GTEST_SKIP() << "no corpus at " << testing::CorpusDir();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::CorpusDir())) {
    if (entry.path().extension() != ".enex") continue;
    const std::string path = entry.path().string();
    ExpectSame(Read(path, false).summary, Read(path, true).summary, path);
  }
}

// Every byte value at every place of a 16-byte block: only base64 letters and white space
// are set aside; the text comes back whole either way.
TEST(CutData, EveryByteValueIsSortedRight) {
  // 100 letters more than CutData::kHeadBytes, so the byte under test always falls after the head.
  // Places 0 to 16 cover each position of a 16-byte block and the next block's first byte.
  const std::string head = Base64Text(CutData::kHeadBytes + 100, 0, "");
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool safe = std::isalnum(value) || c == '+' || c == '/' || c == '=' || c == ' ' ||
                      c == '\t' || c == '\n' || c == '\r';
    for (size_t place = 0; place < 17; ++place) {
      // Follow gets the whole text in one call, marked as both first and last piece. The CutData
      // has no input file and a zero shift.
      CutData cut(7, nullptr, 0);
      const std::string text = head + std::string(place, 'Q') + c + "QUJD";
      std::string out;
      cut.Follow(text.data(), text.size(), true, true, 0, out);
      bool plain = false;
      const auto taken = cut.Take(out, plain);
      ASSERT_NE(nullptr, taken) << value << " at " << place;
      std::string storage;
      std::string expected = text;
      // A CR here is never followed by LF, so it comes back as LF, as XML line-end handling gives
      // it.
      if (c == '\r') expected[head.size() + place] = '\n';
      ASSERT_TRUE(expected == taken->View(storage)) << value << " at " << place;
      ASSERT_EQ(safe, plain) << value << " at " << place;
    }
  }
}

// The two CutData objects get different first arguments, as StartReader passes its per-process
// nonce there. Markers written by one must be plain text to the other: Take finds nothing and
// clears `plain`. The owner's Take returns the text whole exactly once.
TEST(CutData, MarkersOfAnotherReadingAreText) {
  CutData first(1, nullptr, 0);
  CutData second(2, nullptr, 0);
  std::string out;
  const std::string text = Base64Text(20000, 76, "\n");
  first.Follow(text.data(), text.size(), true, true, 0, out);
  bool plain = true;
  EXPECT_EQ(nullptr, second.Take(out, plain));
  EXPECT_FALSE(plain);
  const auto taken = first.Take(out, plain);
  ASSERT_NE(nullptr, taken);
  std::string storage;
  EXPECT_EQ(text, taken->View(storage));
  EXPECT_TRUE(plain);
  EXPECT_EQ(nullptr, first.Take(out, plain)) << "a text is taken once";
}

}  // namespace
}  // namespace plenwick
