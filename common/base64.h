// The forgiving base64 decoder: what is not in the alphabet is skipped, nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace plenwick {

// Appends the bytes of `text` to `out`. Every four alphabet characters (A-Z a-z 0-9 + /)
// give three bytes; a remainder of two gives one byte, three give two, one gives none.
// Line breaks, blanks, "=" and any other byte are skipped.
void DecodeBase64(std::string_view text, std::string& out);
std::string DecodeBase64(std::string_view text);

// Standard base64 with padding and no line breaks (for tests and tools).
std::string EncodeBase64(std::string_view bytes);

}  // namespace plenwick
