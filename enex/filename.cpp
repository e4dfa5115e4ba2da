// Page base names from note titles.
#include <string>
#include <string_view>

#include "common/text.h"
#include "enex/note.h"

namespace plenwick {
namespace {

struct Forbidden {
  std::string_view character;
  std::string_view look_alike;
};

// The nine characters Windows refuses in file names, with full-width or typographic
// look-alikes. The backslash becomes the yen sign and the quotation mark U+201D, as the
// pages have always been named.
constexpr Forbidden kForbidden[] = {
    {"/", "\uFF0F"},  {"\\", "\uFFE5"}, {":", "\uFF1A"}, {"*", "\uFF0A"}, {"?", "\uFF1F"},
    {"\"", "\u201D"}, {"<", "\uFF1C"},  {">", "\uFF1E"}, {"|", "\uFF5C"},
};

// The longest base name in bytes: with a free-name suffix such as "-999" and ".html" the
// page name still fits the 255 bytes file systems allow for a name.
constexpr size_t kMaxBaseNameBytes = 255 - 4 - 5;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Titles padded with line breaks and indentation, or too long for the file system, would
// give pages that cannot be written: control characters go, blanks at both ends go, and
// the name is cut at a character boundary.
std::string TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string Tidy(const std::string& name) {
  std::string kept;
  kept.reserve(name.size());
  for (const char c : name) {
    if (!IsControl(static_cast<unsigned char>(c))) kept += c;
  }
  kept = TrimBlanks(kept);
  if (kept.size() > kMaxBaseNameBytes) {
    size_t cut = kMaxBaseNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
    kept = TrimBlanks(kept);
  }
  return kept;
}

std::string FilenameFrom(std::string title, bool look_alikes) {
  for (const Forbidden& f : kForbidden) {
    title = ReplaceString(title, f.character, look_alikes ? f.look_alike : "", true, true);
  }
  return Tidy(title);
}

}  // namespace

std::string TEnexNote::FilenameFromTitle() const { return FilenameFrom(Title(), true); }

std::string TEnexNote::FilenameFromTitleTrim() const { return FilenameFrom(Title(), false); }

}  // namespace plenwick
