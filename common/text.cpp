/*
 * Support routines for text, numbers, versions and whole files, built mostly on plain byte loops
 * and POSIX calls. Placeholder filling comes in forms that share one matching rule.
 * FillPlaceholders builds a string from the pieces FillPlaceholdersTo emits, while
 * SplitPlaceholders cuts a template ahead of time. File writing and reading go through raw
 * descriptors and retry interrupted calls. LoadTextFile adds a UTF-8 check on top of
 * ReadFileBytes.
 */
#include "common/text.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace plenwick {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Without case sensitivity the caller must ensure pos + pattern.size() <= source.size(), since
// bytes are read unchecked.
bool EqualsAt(std::string_view source, size_t pos, std::string_view pattern, bool case_sensitive) {
  if (case_sensitive) return source.compare(pos, pattern.size(), pattern) == 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (AsciiUpper(source[pos + i]) != AsciiUpper(pattern[i])) return false;
  }
  return true;
}

// The thousands separator of the user's numeric locale, read without touching the
// process's global locale; "," where the locale has none (C/POSIX).
std::string LocaleThousandsSeparator() {
  static const std::string separator = [] {
    std::string result = ",";
    // An empty name takes the numeric category from the environment. The locale object is freed
    // after reading, and the static keeps the result for the life of the process.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc != static_cast<locale_t>(0)) {
      const char* sep = nl_langinfo_l(THOUSEP, loc);
      if (sep != nullptr && *sep != '\0') result = sep;
      freelocale(loc);
    }
    return result;
  }();
  return separator;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked, so the loop resends the rest. It also restarts when
    // a signal interrupts the call.
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool IsEmptyStr(std::string_view text, bool trim) {
  if (!trim) return text.empty();
  for (char c : text) {
    // The unsigned view makes bytes of 128 and above count as text, so UTF-8 letters never look
    // blank.
    if (static_cast<unsigned char>(c) > 32) return false;
  }
  return true;
}

std::string ReplaceString(std::string_view source, std::string_view old_pattern,
                          std::string_view new_pattern, bool case_sensitive, bool replace_all) {
  if (source.empty() || old_pattern.empty()) return std::string(source);
  std::string result;
  size_t pos = 0;
  while (pos + old_pattern.size() <= source.size()) {
    size_t found;
    if (case_sensitive) {
      found = source.find(old_pattern, pos);
    } else {
      found = std::string_view::npos;
      // A plain scan compares the pattern at each position, since std::string_view::find has no
      // case-insensitive form.
      for (size_t i = pos; i + old_pattern.size() <= source.size(); ++i) {
        if (EqualsAt(source, i, old_pattern, false)) {
          found = i;
          break;
        }
      }
    }
    if (found == std::string_view::npos) break;
    // Reserving waits for the first match, so a source with no match costs no allocation.
    if (result.empty()) result.reserve(source.size());
    result.append(source, pos, found - pos);
    result.append(new_pattern);
    pos = found + old_pattern.size();
    if (!replace_all) break;
  }
  // pos still at 0 means nothing matched, since every match moves it past a non-empty pattern.
  if (pos == 0) return std::string(source);
  result.append(source, pos);
  return result;
}

std::string FillPlaceholders(std::string_view text,
                             std::initializer_list<PlaceholderValue> values) {
  std::string result;
  result.reserve(text.size());
  FillPlaceholdersTo(text, values, [&result](std::string_view piece) { result.append(piece); });
  return result;
}

std::vector<TemplatePiece> SplitPlaceholders(std::string_view text,
                                             std::span<const std::string_view> placeholders) {
  std::vector<TemplatePiece> pieces;
  size_t pos = 0;
  // This matching rule is shared with FillPlaceholdersTo. At each "%", the first listed
  // placeholder that starts there wins, so an earlier entry shadows a later, longer one it is a
  // prefix of. A "%" that starts no placeholder is skipped by one byte.
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
    int match = -1;
    int index = 0;
    for (std::string_view placeholder : placeholders) {
      if (!placeholder.empty() && text.substr(at).starts_with(placeholder)) {
        match = index;
        break;
      }
      ++index;
    }
    if (match < 0) {
      ++at;
      continue;
    }
    if (at > pos) pieces.push_back({text.substr(pos, at - pos), -1});
    pieces.push_back({{}, match});
    // Scanning resumes after the placeholder, so its text is never matched again.
    at += placeholders[match].size();
    pos = at;
  }
  if (pos < text.size()) pieces.push_back({text.substr(pos), -1});
  return pieces;
}

void FillPlaceholdersTo(std::string_view text, std::initializer_list<PlaceholderValue> values,
                        const std::function<void(std::string_view piece)>& emit) {
  size_t pos = 0;
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at)) {
    const PlaceholderValue* match = nullptr;
    for (const PlaceholderValue& value : values) {
      if (!value.placeholder.empty() && text.substr(at).starts_with(value.placeholder)) {
        match = &value;
        break;
      }
    }
    if (match == nullptr) {
      ++at;
      continue;
    }
    if (at > pos) emit(text.substr(pos, at - pos));
    // An empty value emits nothing, and literal pieces are emitted only when non-empty, so emit
    // never receives an empty piece.
    if (!match->value.empty()) emit(match->value);
    at += match->placeholder.size();
    pos = at;
  }
  if (pos < text.size()) emit(text.substr(pos));
}

std::string ChooseStr(bool condition, std::string_view true_text, std::string_view false_text) {
  return std::string(condition ? true_text : false_text);
}

std::string FormatThousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  const std::string separator = LocaleThousandsSeparator();
  std::string result;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before digit i when the digits from i to the end number a multiple of
    // three: 1234567 gives 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return value < 0 ? "-" + result : result;
}

std::string FileSizeToStr(int64_t size, bool use_mb, bool use_gb, bool no_space) {
  const char* space = no_space ? "" : " ";
  if (use_gb && size > 1024000000) {
    return FormatThousands(size / 1024000000 + (size % 1024000 != 0 ? 1 : 0)) + space + "GB";
  }
  if (use_mb && size > 1024000) {
    return FormatThousands(size / 1024000 + (size % 1024 != 0 ? 1 : 0)) + space + "MB";
  }
  if (size > 1024) {
    // Rounds up to whole KB: 5000 bytes is 4 remainder 904, so "5 KB". Exactly 1024 falls through
    // to "1024 B".
    return FormatThousands(size / 1024 + (size % 1024 != 0 ? 1 : 0)) + space + "KB";
  }
  // Only sizes up to 1024 get here, so this check catches every negative one.
  if (size < 0) return "";
  return std::to_string(size) + space + "B";
}

std::string GetFileVersionStr() { return PLENWICK_FILE_VERSION; }

bool Is64BitBuild() { return sizeof(void*) == 8; }

std::string GetVersionStr(std::string_view suffix_64, std::string_view other_suffix) {
  return GetFileVersionStr() + std::string(Is64BitBuild() ? suffix_64 : other_suffix);
}

std::string ExecutablePath() {
  static const std::string path = [] {
    char buffer[PATH_MAX + 1];
    // Reads the Linux procfs link. readlink adds no terminator, so its count sets the length, and
    // a failure gives "".
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
  }();
  return path;
}

std::string ProgramTitle() {
  std::string name = ExecutablePath();
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Cuts at the first dot, not the last: "/opt/ABC.x.run" keeps "ABC", which the loop below turns
  // into "Abc".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.empty()) name = "plenwick";
  // Starting at index 1 keeps the first letter's case.
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] + 32);
  }
  return name;
}

std::string ProgramInfo() {
  return ProgramTitle() + " ver." + GetVersionStr(" x64", "") + " - Karvelin Technologies";
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and all its continuation bytes must fit. With E2 as one of the last two bytes,
    // end - p <= 2 and the text is rejected.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Range checks after decoding catch overlong three- and four-byte forms and surrogates: ED A0
    // 80 decodes to 0xD800 and fails. Two-byte overlongs never get here, since C0 and C1 fail the
    // lead-byte test.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

std::string HtmlEscape(std::string_view text) {
  std::string result;
  AppendHtmlEscaped(result, text);
  return result;
}

namespace {
// Built at compile time, with one flag per byte value set for the five characters
// AppendHtmlEscaped replaces. This keeps NeedsHtmlEscape and the escaper in agreement.
constexpr auto kHtmlSpecial = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("&<>\"'")) table[c] = true;
  return table;
}();
}  // namespace

bool NeedsHtmlEscape(std::string_view text) {
  for (char c : text) {
    if (kHtmlSpecial[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  // Runs over every byte of embedded attachments: copy the long runs that need nothing
  // in one piece.
  const auto& kSpecial = kHtmlSpecial;
  out.reserve(out.size() + text.size());
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && !kSpecial[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    switch (*p++) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The table marks only the five characters, so the default case is always the apostrophe.
      default:
        out += "&#39;";
        break;
    }
  }
}

bool SaveTextFile(const std::string& filename, std::string_view text, bool append) {
  // Without append, O_TRUNC empties an existing file first; the process umask narrows the mode.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = open(filename.c_str(), flags, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  if (close(fd) != 0) ok = false;
  return ok;
}

bool LoadTextFile(const std::string& filename, std::string& text) {
  std::string bytes;
  if (!ReadFileBytes(filename, bytes) || !IsValidUtf8(bytes)) return false;
  text = std::move(bytes);
  return true;
}

bool ReadFileBytes(const std::string& filename, std::string& bytes) {
  struct stat st;
  // Only regular files pass, so folders, devices and pipes are refused before opening.
  if (stat(filename.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // `bytes` is cleared only after the open succeeds. A later read error leaves it holding what was
  // read so far.
  bytes.clear();
  // The stat size is only a reservation hint; reading goes on to end of file in 64 KiB chunks.
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace plenwick
