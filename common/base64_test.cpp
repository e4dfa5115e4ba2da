#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace plenwick {
namespace {

TEST(Base64, DecodesForgivingly) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case kCases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      // Missing padding and odd lengths decode as far as the characters go.
      {"TWE", "Ma"},
      {"TQ", "M"},
      {"T", ""},
      {"TWFuT", "Man"},
      // Everything outside the alphabet is skipped, wherever it stands.
      {"TW\r\nFu", "Man"},
      {" T W\tF u ", "Man"},
      {"TW=Fu", "Man"},
      {"TW\xC3\xA9"
       "Fu",
       "Man"},
      {"====", ""},
      {"!@#$%^&*()", ""},
      {"TWFu\nTWFu\r\nTQ", "ManManM"},
      {"////", "\xFF\xFF\xFF"},
      {"++++", "\xFB\xEF\xBE"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, DecodeBase64(c.text)) << c.text;
}

TEST(Base64, AppendsToOutput) {
  std::string out = "x";
  DecodeBase64("TWFu", out);
  DecodeBase64("TQ", out);
  EXPECT_EQ("xManM", out);
}

TEST(Base64, EncodesRfc4648Vectors) {
  const char* kCases[][2] = {{"", ""},
                             {"f", "Zg=="},
                             {"fo", "Zm8="},
                             {"foo", "Zm9v"},
                             {"foob", "Zm9vYg=="},
                             {"fooba", "Zm9vYmE="},
                             {"foobar", "Zm9vYmFy"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c[1], EncodeBase64(c[0])) << c[0];
    EXPECT_EQ(c[0], DecodeBase64(c[1])) << c[1];
  }
}

// Every byte value at every length round-trips, however the text is broken up: the quad
// fast path and the character path must agree at every alignment.
TEST(Base64, RoundTripsThroughAnyLineBreaking) {
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  for (size_t length = 0; length <= bytes.size(); length += length < 20 ? 1 : 37) {
    const std::string data = bytes.substr(0, length);
    const std::string text = EncodeBase64(data);
    for (size_t width : {1, 3, 5, 76}) {
      std::string broken;
      for (size_t i = 0; i < text.size(); i += width) broken += text.substr(i, width) + "\r\n ";
      ASSERT_EQ(data, DecodeBase64(broken)) << "length " << length << " width " << width;
    }
  }
}

// Fed in two pieces cut anywhere, the decoder gives the bytes of the whole text, also for
// text outside the alphabet and leftover characters.
TEST(Base64, PiecesDecodeAsTheWholeText) {
  const std::string text = EncodeBase64("any carnal pleasure.") + "\r\n=~" + EncodeBase64("xy").substr(0, 3);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::string out;
    Base64Decoder decoder;
    decoder.Feed(std::string_view(text).substr(0, cut), out);
    decoder.Feed(std::string_view(text).substr(cut), out);
    decoder.Finish(out);
    EXPECT_EQ(DecodeBase64(text), out) << cut;
  }
}

}  // namespace
}  // namespace plenwick
