/*
 * Compiles PCRE2 patterns once and walks their matches. The constructor sets the newline
 * convention in a compile context, always compiles in UTF mode with invalid-UTF matching, tries
 * JIT, and records how many capture groups the pattern has. ForEachMatch is
 * ForEachMatchKeepingUnused with a callback that always keeps its match. Each walk allocates its
 * own match data and fills one vector of views per match, so the views in Groups hold only until
 * the next callback.
 */
#include "enex/regex.h"

#include <vector>

#include "common/error.h"

namespace plenwick {

namespace {

struct Pcre2MatchDataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct Pcre2CompileContextFree {
  void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

// pcre2_get_error_message returns a negative value when the code is unknown or the buffer is too
// small; the numeric code is then shown instead.
std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  return length < 0 ? "error " + std::to_string(code)
                    : std::string(reinterpret_cast<const char*>(buffer), length);
}

// The length of the UTF-8 sequence that starts with `byte` (1 for a stray byte).
size_t SequenceLength(unsigned char byte) {
  // Continuation bytes (0x80 to 0xBF) fall through to 1, so a step from one always moves forward.
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;
}

}  // namespace

Regex::Regex(std::string_view pattern, uint32_t options, uint32_t newline) : pattern_(pattern) {
  std::unique_ptr<pcre2_compile_context, Pcre2CompileContextFree> context(
      pcre2_compile_context_create(nullptr));
  if (!context) throw PlenwickError("Out of memory compiling the expression " + pattern_);
  // 0 leaves the library's default newline convention in place.
  if (newline != 0 && pcre2_set_newline(context.get(), newline) != 0) {
    throw PlenwickError("Invalid newline convention for the expression " + pattern_);
  }
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                            PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | options, &error_code,
                            &error_offset, context.get()));
  if (!code_) {
    throw PlenwickError("Cannot compile the expression " + pattern_ + " at offset " +
                        std::to_string(error_offset) + ": " + ErrorText(error_code));
  }
  // Without JIT support the interpreter serves; the results are the same.
  pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);
  // The ovector holds group_count_ + 1 offset pairs, the whole match included, which sizes the
  // groups vector below.
  pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &group_count_);
}

void Regex::ForEachMatch(std::string_view subject,
                         const std::function<void(Groups groups)>& on_match) const {
  ForEachMatchKeepingUnused(subject, [&on_match](Groups groups) {
    on_match(groups);
    return true;
  });
}

void Regex::ForEachMatchKeepingUnused(std::string_view subject,
                                      const std::function<bool(Groups groups)>& on_match) const {
  std::unique_ptr<pcre2_match_data, Pcre2MatchDataFree> match_data(
      pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  if (!match_data) throw PlenwickError("Out of memory matching the expression " + pattern_);
  std::vector<std::string_view> groups(group_count_ + 1);
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  size_t start = 0;
  // The <= lets a pattern match at the very end of the subject.
  while (start <= subject.size()) {
    const int rc =
        pcre2_match(code_.get(), text, subject.size(), start, 0, match_data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return;
    if (rc < 0) {
      throw PlenwickError("Matching the expression " + pattern_ + " failed: " + ErrorText(rc));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data.get());
    // An empty match is never reported. The search resumes one whole UTF-8 character further, so
    // it starts on a character boundary; for example, an empty match at 0 before "é" (two bytes)
    // resumes at 2.
    if (ovector[1] <= ovector[0]) {  // empty match: try again one character further
      if (ovector[0] >= subject.size()) return;
      start = ovector[0] + SequenceLength(static_cast<unsigned char>(subject[ovector[0]]));
      continue;
    }
    for (uint32_t i = 0; i <= group_count_; ++i) {
      const PCRE2_SIZE from = ovector[2 * i];
      const PCRE2_SIZE to = ovector[2 * i + 1];
      // A group that took no part in the match gets an empty view rather than an offset pair.
      groups[i] = from == PCRE2_UNSET ? std::string_view() : subject.substr(from, to - from);
    }
    if (on_match(groups)) {
      start = ovector[1];
    } else {
      // A declined match is searched again from its second character. For example, if "<a><b>" at
      // 0 is declined, the next search starts at 1 and can find "<b>" at 3.
      start = ovector[0] + SequenceLength(static_cast<unsigned char>(subject[ovector[0]]));
    }
  }
}

}  // namespace plenwick
