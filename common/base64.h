// The forgiving base64 decoder: what is not in the alphabet is skipped, nothing fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plenwick {

// Appends the bytes of `text` to `out`. Every four alphabet characters (A-Z a-z 0-9 + /)
// give three bytes; a remainder of two gives one byte, three give two, one gives none.
// Line breaks, blanks, "=" and any other byte are skipped.
void DecodeBase64(std::string_view text, std::string& out);

// The same decoding over a text that arrives in pieces: Feed the pieces in order, then
// Finish; the bytes are those of DecodeBase64 over the whole text.
class Base64Decoder {
 public:
  void Feed(std::string_view text, std::string& out);
  void Finish(std::string& out);

 private:
  uint32_t acc_ = 0;
  int count_ = 0;
};
std::string DecodeBase64(std::string_view text);

// Standard base64 with padding and no line breaks (for tests and tools).
std::string EncodeBase64(std::string_view bytes);

}  // namespace plenwick
