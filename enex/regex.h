// PCRE2 expressions compiled once (8-bit code units, UTF mode) and their successive matches.
#pragma once

#include <pcre2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace plenwick {

struct Pcre2CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using Pcre2CodePtr = std::unique_ptr<pcre2_code, Pcre2CodeFree>;

// Hold one in a function-local static: compiling is far dearer than matching.
class Regex {
 public:
  // Compiles `pattern` in UTF mode (invalid UTF-8 in a subject never matches instead of
  // failing) with the extra `options`; `newline` is a PCRE2_NEWLINE_* value, 0 for the
  // library's default. Throws PlenwickError naming the pattern when it does not compile.
  explicit Regex(std::string_view pattern, uint32_t options = 0, uint32_t newline = 0);

  // The match and its capture groups: [0] is the whole match, unset groups are empty.
  // The views point into the subject.
  using Groups = std::span<const std::string_view>;

  // Calls `on_match` for every match in `subject` from left to right, each search
  // resuming at the end of the previous match; empty matches are skipped. Throws
  // PlenwickError when the matcher gives up (match limit).
  void ForEachMatch(std::string_view subject,
                    const std::function<void(Groups groups)>& on_match) const;
  // The same, but a match for which `on_match` returns false does not consume its text:
  // the next search resumes one character after the match's start, so elements inside an
  // unused match are still found.
  void ForEachMatchKeepingUnused(std::string_view subject,
                                 const std::function<bool(Groups groups)>& on_match) const;

 private:
  std::string pattern_;
  Pcre2CodePtr code_;
  uint32_t group_count_ = 0;
};

}  // namespace plenwick
