// MD5 digests of a stream range, the identity of resources.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/memory_stream.h"

namespace plenwick {

// Digest of a range of `stream`: from `start_pos` when >= 0 (else the current position),
// at most `size` bytes when >= 0 (else to the end). Leaves the position at the range end.
std::array<unsigned char, 16> GetMd5Bytes(MemoryStream& stream, int64_t start_pos, int64_t size);
// The same as 32 lowercase hexadecimal digits.
std::string GetMd5Id(MemoryStream& stream, int64_t start_pos, int64_t size);
// 32 lowercase hexadecimal digits of the MD5 of `bytes`.
std::string Md5Hex(std::string_view bytes);

}  // namespace plenwick
