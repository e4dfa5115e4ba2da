/*
 * Checks MarkupScanner through Feed alone: NoteStarts feeds a document in equal pieces, expects
 * every byte accepted and returns each recorded note start as an offset and a line. The cases
 * cover where note starts are and are not found, UTF-16 offsets counted in bytes, and the exact
 * byte at which each limit stops feeding.
 */
#include "enex/markup_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace plenwick {
namespace {

using Starts = std::vector<std::pair<int64_t, int64_t>>;  // offset, line

Starts NoteStarts(const std::string& xml, size_t piece, bool any_depth = false) {
  MarkupScanner scanner(EnexLimits{}, any_depth);
  for (size_t at = 0; at < xml.size(); at += piece) {
    const size_t size = std::min(piece, xml.size() - at);
    // Each piece must pass whole; a limit reached here shows its reason in the failure message.
    EXPECT_EQ(size, scanner.Feed(xml.data() + at, size)) << scanner.LimitReason();
  }
  Starts starts;
  for (const auto& start : scanner.NoteStarts()) starts.emplace_back(start.offset, start.line);
  return starts;
}

// Note starts are found at depth one only, outside CDATA sections, comments, processing
// instructions and the document type declaration, however the bytes arrive.
TEST(MarkupScanner, FindsTheNoteStartsOfTheDocumentElement) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE en-export [<!ENTITY e \"<note>\"> <!-- <note> --> ]>\n"
      "<en-export a=\"<note>\">\n"
      "<note><title>a</title><content><![CDATA[<note>]]></content><x><note/></x></note>\n"
      "<!-- <note> --><?pi <note> ?><notes/><note\n"
      "  x='>'/>\n"
      "<note><title>&e;</title></note></en-export>\n";
  const Starts want = {{xml.find("<note><title>a"), 4},
                       {xml.find("<note\n"), 5},
                       {xml.rfind("<note><title>&e;"), 7}};
  // Pieces of 1, 2, 3 and 7 bytes split tags, comments and the DOCTYPE at different points, and
  // each must give the same starts as one whole feed; the any-depth run adds only the <note/>
  // inside <x>, giving four.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, xml.size()}) {
    EXPECT_EQ(want, NoteStarts(xml, piece)) << piece;
  }
  // Any depth: the nested one too.
  EXPECT_EQ(4u, NoteStarts(xml, 5, true).size());
}

TEST(MarkupScanner, UnitsOfUtf16) {
  const std::string ascii = "<en-export>\n<note><title>a</title></note></en-export>";
  std::string utf16 = "\xFF\xFE";
  for (char c : ascii) utf16 += std::string{c, '\0'};
  const Starts want = {{2 + 2 * static_cast<int64_t>(ascii.find("<note")), 2}};
  // Pieces of 1 or 3 bytes leave half a unit for the next call.
  for (size_t piece : {size_t{1}, size_t{3}, utf16.size()}) {
    EXPECT_EQ(want, NoteStarts(utf16, piece)) << piece;
  }
}

// Feeding stops at the byte where a limit is reached, and nothing passes after it.
TEST(MarkupScanner, StopsWhereALimitIsReached) {
  struct Case {
    std::string xml;
    EnexLimits limits;
    size_t want_passed;
    const char* want_reason;
  };
  const std::string deep = "<a><note><b><c><d>";
  const std::string entities =
      "<!DOCTYPE a [<!ENTITY x \"0123456789\"><!ENTITY y \"&x;&x;&x;\">]><a><note t=\"&y;\">&y;";
  // x costs 10 and y 30; the attribute's &y; and the text's &y; give 60, so a limit of 59 stops at
  // the second &y; while 60 lets everything through. The note limit of 50 counts from the note's
  // "<" at offset 3.
  const Case kCases[] = {
      {deep, {4, 1 << 20, 100}, deep.find("<d>"), "Elements nested deeper than 4 levels"},
      {"<a><note>" + std::string(100, 'x'), {256, 50, 100}, 3 + 50, "Note larger than 50 bytes"},
      {entities,
       {256, 1 << 20, 59},
       entities.rfind("&y;"),
       "Entity references expanding to more than 59 characters"},
      {entities, {256, 1 << 20, 60}, entities.size(), ""},
  };
  for (const Case& c : kCases) {
    MarkupScanner scanner(c.limits);
    EXPECT_EQ(c.want_passed, scanner.Feed(c.xml.data(), c.xml.size())) << c.xml;
    EXPECT_EQ(c.want_reason, scanner.LimitReason()) << c.xml;
    // After a stop, later calls pass nothing.
    if (*c.want_reason) EXPECT_EQ(0u, scanner.Feed("<x>", 3));
  }
}

}  // namespace
}  // namespace plenwick
