// Fuzzes the forgiving base64 decoder against the size its rule allows, and decoding in
// pieces against decoding the whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string bytes = plenwick::DecodeBase64(text);
  if (bytes.size() > size * 3 / 4 + 2) std::abort();
  // Clean base64 must round-trip.
  if (plenwick::DecodeBase64(plenwick::EncodeBase64(text)) != text) std::abort();
  // Cut where the first byte says.
  const size_t cut = size == 0 ? 0 : data[0] % size;
  std::string pieces;
  plenwick::Base64Decoder decoder;
  decoder.Feed(text.substr(0, cut), pieces);
  decoder.Feed(text.substr(cut), pieces);
  decoder.Finish(pieces);
  if (pieces != bytes) std::abort();
  return 0;
}
