// The attributes of one ENML element (en-media, en-todo, en-crypt) as an ordered list.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plenwick {

// Parses the attribute text that the body conversion captured, name="value" pairs found by
// ([^=\s]+)="([^"]+)"; names are unique without regard to case (a later one overwrites
// the earlier in place), values are kept raw (character references stay undecoded).
class TEnexTagOptions {
 public:
  explicit TEnexTagOptions(std::string_view tag_options);

  // The value of `key` (case ignored), "" when absent.
  std::string GetValue(std::string_view key) const;
  // Whether the value of `key` contains `needle`, ASCII case ignored; false for "".
  bool IncludeTagValue(std::string_view key, std::string_view needle) const;
  const std::vector<std::pair<std::string, std::string>>& OptionList() const {
    return FOptionList;
  }
  // All attributes but hash and type as ` name="value"` joined, trimmed at both ends.
  std::string EtcOptions() const;
  // type is application/octet-stream, or style holds --en-viewAs:attachment (any case).
  bool IsAttachment() const;

 private:
  std::vector<std::pair<std::string, std::string>> FOptionList;
};

}  // namespace plenwick
