/*
 * Parses an element's attribute text into an ordered name/value list, unique by name without
 * regard to case, using one static regex. Lookups, substring tests and the serialised remainder
 * are all answered from that list, and every name comparison folds ASCII letters only.
 */
#include "enex/tag_options.h"

#include <algorithm>

#include "enex/regex.h"

namespace plenwick {

namespace {

const Regex& AttributeExpression() {
  // Values need double quotes and at least one character, so alt="" and single-quoted values never
  // match; a name stops at the first "=" or white space.
  static const Regex kExpression(R"re(([^=\s]+)="([^"]+)")re");
  return kExpression;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

TEnexTagOptions::TEnexTagOptions(std::string_view tag_options) {
  AttributeExpression().ForEachMatch(tag_options, [this](Regex::Groups groups) {
    const std::string_view name = groups[1];
    const std::string_view value = groups[2];
    auto existing = std::find_if(FOptionList.begin(), FOptionList.end(), [name](const auto& entry) {
      return EqualsIgnoreCase(entry.first, name);
    });
    // A repeated name replaces the earlier entry where it stood and takes the later spelling, so
    // order follows first occurrence.
    if (existing != FOptionList.end()) {
      *existing = {std::string(name), std::string(value)};
    } else {
      FOptionList.emplace_back(name, value);
    }
  });
}

std::string TEnexTagOptions::GetValue(std::string_view key) const {
  for (const auto& [name, value] : FOptionList) {
    if (EqualsIgnoreCase(name, key)) return value;
  }
  return "";
}

bool TEnexTagOptions::IncludeTagValue(std::string_view key, std::string_view needle) const {
  // Without this check an empty needle would match any value, even a missing one.
  if (needle.empty()) return false;
  return AsciiLower(GetValue(key)).find(AsciiLower(needle)) != std::string::npos;
}

std::string TEnexTagOptions::EtcOptions() const {
  std::string text;
  for (const auto& [name, value] : FOptionList) {
    if (EqualsIgnoreCase(name, "hash") || EqualsIgnoreCase(name, "type")) continue;
    text += ' ';
    text += name;
    text += "=\"";
    text += value;
    text += '"';
  }
  // Trimming drops the space written before the first pair; with no pairs left the result is an
  // empty string.
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlankOrControl);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankOrControl).base();
  return first < last ? std::string(first, last) : std::string();
}

bool TEnexTagOptions::IsAttachment() const {
  return EqualsIgnoreCase(GetValue("type"), "application/octet-stream") ||
         IncludeTagValue("style", "--en-viewAs:attachment");
}

}  // namespace plenwick
