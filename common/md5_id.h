// MD5 digests of a stream range, the identity of resources.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/memory_stream.h"

struct evp_md_ctx_st;

namespace plenwick {

// Digest of a range of `stream`: from `start_pos` when >= 0 (else the current position),
// at most `size` bytes when >= 0 (else to the end). Leaves the position at the range end.
std::array<unsigned char, 16> GetMd5Bytes(MemoryStream& stream, int64_t start_pos, int64_t size);
// The same as 32 lowercase hexadecimal digits.
std::string GetMd5Id(MemoryStream& stream, int64_t start_pos, int64_t size);
// 32 lowercase hexadecimal digits of the MD5 of `bytes`.
std::string Md5Hex(std::string_view bytes);

// The same over bytes that arrive in pieces.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void Update(std::string_view bytes);
  // The digest of everything updated so far, as Md5Hex gives it; starts over.
  std::string FinishHex();

 private:
  evp_md_ctx_st* context_;
};

}  // namespace plenwick
