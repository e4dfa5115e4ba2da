/*
 * Decodes base64 that may be broken by line breaks or stray bytes, and encodes standard padded
 * base64. Tables built at compile time map each byte either to its 6-bit value or to a skip
 * marker. Four more tables hold that value already shifted into its place in a 24-bit group. Feed
 * decodes whole clean quads with one combined lookup and otherwise goes one character at a time,
 * keeping a partial group in acc_ and count_ between calls. Finish flushes the characters left
 * over, and the one-shot DecodeBase64 is Feed followed by Finish.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace plenwick {
namespace {

// The marker for bytes outside the alphabet; 0xff can never equal a 6-bit value from 0 to 63.
constexpr uint8_t kSkip = 0xff;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every entry starts as kSkip and only the 64 alphabet characters get their index, so "=", blanks
// and line breaks stay skipped.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kSkip;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// The value of a character already moved to its place in a quad of 24 bits; a character
// outside the alphabet sets bit 24, so one test checks a whole quad.
constexpr uint32_t kBadQuad = 1u << 24;
constexpr std::array<uint32_t, 256> MakeShiftedTable(int shift) {
  std::array<uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = kDecode[c] == kSkip ? kBadQuad : static_cast<uint32_t>(kDecode[c]) << shift;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kQuad0 = MakeShiftedTable(18);
constexpr std::array<uint32_t, 256> kQuad1 = MakeShiftedTable(12);
constexpr std::array<uint32_t, 256> kQuad2 = MakeShiftedTable(6);
constexpr std::array<uint32_t, 256> kQuad3 = MakeShiftedTable(0);

}  // namespace

void Base64Decoder::Feed(std::string_view text, std::string& out) {
  const size_t old_size = out.size();
  // Every four input bytes give at most three output bytes.
  out.resize(old_size + (text.size() + count_) / 4 * 3 + 3);
  auto* dst = reinterpret_cast<uint8_t*>(out.data() + old_size);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* const end = p + text.size();

  uint32_t acc = acc_;
  int count = count_;
  while (p < end) {
    // Whole quads of alphabet characters: the common case between line breaks.
    while (count == 0 && end - p >= 4) {
      const uint32_t v = kQuad0[p[0]] | kQuad1[p[1]] | kQuad2[p[2]] | kQuad3[p[3]];
      // One byte outside the alphabet sets bit 24; the character path below then takes these bytes
      // one by one and skips the bad one.
      if (v >= kBadQuad) break;
      dst[0] = static_cast<uint8_t>(v >> 16);
      dst[1] = static_cast<uint8_t>(v >> 8);
      dst[2] = static_cast<uint8_t>(v);
      dst += 3;
      p += 4;
    }
    if (p == end) break;
    const uint8_t v = kDecode[*p++];
    if (v == kSkip) continue;
    // Each character adds 6 bits; after four, acc holds 24 bits, which are three output bytes.
    acc = acc << 6 | v;
    if (++count == 4) {
      dst[0] = static_cast<uint8_t>(acc >> 16);
      dst[1] = static_cast<uint8_t>(acc >> 8);
      dst[2] = static_cast<uint8_t>(acc);
      dst += 3;
      acc = 0;
      count = 0;
    }
  }
  acc_ = acc;
  count_ = count;
  out.resize(static_cast<size_t>(reinterpret_cast<char*>(dst) - out.data()));
}

void Base64Decoder::Finish(std::string& out) {
  // Two leftover characters carry one byte, three carry two; one carries nothing.
  if (count_ == 2) {
    // Two characters hold 12 bits and the top 8 are the byte, so the shift is 4; three characters
    // hold 18 bits, so the shifts are 10 and 2.
    out += static_cast<char>(static_cast<uint8_t>(acc_ >> 4));
  } else if (count_ == 3) {
    out += static_cast<char>(static_cast<uint8_t>(acc_ >> 10));
    out += static_cast<char>(static_cast<uint8_t>(acc_ >> 2));
  }
  acc_ = 0;
  count_ = 0;
}

void DecodeBase64(std::string_view text, std::string& out) {
  Base64Decoder decoder;
  decoder.Feed(text, out);
  decoder.Finish(out);
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  DecodeBase64(text, out);
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    // One leftover byte gives two characters and "==", two bytes give three characters and "=".
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace plenwick
