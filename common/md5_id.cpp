/*
 * Computes MD5 digests through OpenSSL's EVP interface, either at once over a byte range or
 * piecewise through a reusable context. Each failing EVP call turns into a PlenwickError. ToHex
 * renders every digest as 32 lowercase hexadecimal characters.
 */
#include "common/md5_id.h"

#include <openssl/evp.h>

#include <algorithm>

#include "common/error.h"

namespace plenwick {
namespace {

std::array<unsigned char, 16> Md5Of(const void* data, size_t size) {
  std::array<unsigned char, 16> digest{};
  unsigned int length = 0;
  // A successful call must also report exactly 16 bytes, the size of the array returned.
  if (EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    throw PlenwickError("MD5 digest failed");
  }
  return digest;
}

std::string ToHex(const std::array<unsigned char, 16>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    // The high nibble goes first, so a byte 0x9f becomes "9f".
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace

std::array<unsigned char, 16> GetMd5Bytes(MemoryStream& stream, int64_t start_pos, int64_t size) {
  // SetPosition clamps, so a start past the end leaves begin at Size() and nothing is hashed.
  if (start_pos >= 0) stream.SetPosition(start_pos);
  const int64_t begin = stream.Position();
  const int64_t available = stream.Size() - begin;
  // For 10 bytes with start 8 and size 100, available is 2, so count is 2.
  const int64_t count = size >= 0 ? std::min(size, available) : available;
  auto digest = Md5Of(stream.Bytes().data() + begin, static_cast<size_t>(count));
  stream.SetPosition(begin + count);
  return digest;
}

std::string GetMd5Id(MemoryStream& stream, int64_t start_pos, int64_t size) {
  return ToHex(GetMd5Bytes(stream, start_pos, size));
}

std::string Md5Hex(std::string_view bytes) { return ToHex(Md5Of(bytes.data(), bytes.size())); }

Md5Stream::Md5Stream() : context_(EVP_MD_CTX_new()) {
  // The destructor does not run when the constructor throws, so the context is released here.
  if (!context_ || EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    throw PlenwickError("MD5 digest failed");
  }
}

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(context_); }

void Md5Stream::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) {
    throw PlenwickError("MD5 digest failed");
  }
}

std::string Md5Stream::FinishHex() {
  std::array<unsigned char, 16> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size() ||
      EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
    throw PlenwickError("MD5 digest failed");
  }
  return ToHex(digest);
}

}  // namespace plenwick
