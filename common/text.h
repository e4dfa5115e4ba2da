// Text, number, version and whole-file helpers of the support library.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plenwick {

// True when `text` is empty; with `trim`, also when it holds only characters <= U+0020.
bool IsEmptyStr(std::string_view text, bool trim);

// Replaces occurrences of `old_pattern` from left to right; inserted text is never
// searched again: ReplaceString("aaa", "aa", "b", true, true) == "ba". Without
// `case_sensitive`, ASCII letters match in either case. An empty source or pattern gives
// the source unchanged.
std::string ReplaceString(std::string_view source, std::string_view old_pattern,
                          std::string_view new_pattern, bool case_sensitive, bool replace_all);

// A placeholder of a template and the text that takes its place.
struct PlaceholderValue {
  std::string_view placeholder;
  std::string_view value;
};

// Replaces every occurrence of each placeholder (a text that begins with "%") in `text`,
// letter case counting, in one pass. The values go in as they are and are never searched
// again, so a value holding a placeholder's text keeps it: a title "%BODY%" stays
// "%BODY%". Filling one placeholder after the other would let a short value multiply a
// long one into a page of gigabytes.
std::string FillPlaceholders(std::string_view text, std::initializer_list<PlaceholderValue> values);
// A template cut at its placeholders: literal text, or the index of the placeholder that
// stands there. The cut follows FillPlaceholders exactly, so a template used for many
// pages is scanned once.
struct TemplatePiece {
  std::string_view text;  // literal text when `placeholder` < 0
  int placeholder = -1;   // index into the placeholder list
};
std::vector<TemplatePiece> SplitPlaceholders(std::string_view text,
                                             std::span<const std::string_view> placeholders);

// The same, handing the result to `emit` in pieces (template text and whole values)
// instead of building it: a page with embedded attachments is not held twice.
void FillPlaceholdersTo(std::string_view text, std::initializer_list<PlaceholderValue> values,
                        const std::function<void(std::string_view piece)>& emit);

std::string ChooseStr(bool condition, std::string_view true_text, std::string_view false_text);

// A byte count as "1024 B", "2 KB", "4,883 KB" (KB rounds up; MB is 1,024,000 bytes and
// GB 1,024,000,000). The thousands separator is the user's numeric locale's, "," when it
// has none. A negative size gives "".
std::string FileSizeToStr(int64_t size, bool use_mb, bool use_gb, bool no_space);

// Groups `value` in threes with the locale's thousands separator.
std::string FormatThousands(int64_t value);

// The program's FileVersion, compiled in from the project version ("0.1.0.0").
std::string GetFileVersionStr();
bool Is64BitBuild();
// GetFileVersionStr() followed by `suffix_64` in a 64-bit build, else `other_suffix`.
std::string GetVersionStr(std::string_view suffix_64, std::string_view other_suffix);

// The running executable's full path ("" when unknown), read once.
std::string ExecutablePath();
// The executable's file name cut before its first ".", lower case after the first letter.
std::string ProgramTitle();
// "plenwick ver.0.1.0.0 x64 - Karvelin Technologies": the banner and %PLENWICK_INFO%.
std::string ProgramInfo();

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values > U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Escapes &, <, >, " and ' for HTML text and attribute values.
std::string HtmlEscape(std::string_view text);
// The same, appended to `out`.
void AppendHtmlEscaped(std::string& out, std::string_view text);
// Whether HtmlEscape would change `text`.
bool NeedsHtmlEscape(std::string_view text);

// Writes `text` byte for byte (no BOM added). False on any file error; what was written
// stays.
bool SaveTextFile(const std::string& filename, std::string_view text, bool append);

// Reads a whole UTF-8 file byte for byte (a BOM is kept). False, with `text` untouched,
// when the file is missing, unreadable, a folder, or not valid UTF-8.
bool LoadTextFile(const std::string& filename, std::string& text);
// The bytes of a regular file, unchecked. False when it is missing or cannot be read.
bool ReadFileBytes(const std::string& filename, std::string& bytes);

}  // namespace plenwick
