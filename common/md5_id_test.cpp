/*
 * Checks the one-shot digest against published vectors and the range rules of GetMd5Id, including
 * where the stream position ends. Also checks the raw-byte form, and the piecewise Md5Stream with
 * its restart after each finish.
 */
#include "common/md5_id.h"

#include <gtest/gtest.h>

namespace plenwick {
namespace {

constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

TEST(Md5Id, MatchesRfc1321Vectors) {
  EXPECT_EQ(kEmptyMd5, Md5Hex(""));
  EXPECT_EQ("0cc175b9c0f1b6a831c399e269772661", Md5Hex("a"));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Md5Hex("abc"));
  EXPECT_EQ("f96b697d7cb7938d525a2f31aaf161d0", Md5Hex("message digest"));
}

TEST(Md5Id, HashesTheRangeAndLeavesThePositionAtItsEnd) {
  struct Case {
    int64_t position;  // before the call
    int64_t start_pos;
    int64_t size;
    const char* want;  // digest of the bytes hashed
    int64_t end_position;
  };
  // Each row holds the position before the call, start_pos, size, the expected digest and the
  // position after. The stream always holds the ten bytes "abcdefghij".
  const Case kCases[] = {
      {0, -1, -1, "a925576942e94b2ef57a066101b48876", 10},  // "abcdefghij"
      {10, -1, -1, kEmptyMd5, 10},  // from the current position, which is the end
      {7, 2, 3, "a256e6b336afdc38c564789c399b516c", 5},     // "cde"
      {4, -1, 3, "7d09898e18511cf7c0c1815d07728d23", 7},    // "efg"
      {0, 8, 100, "7bed657a775c37c2570786d0cbeefd88", 10},  // "ij": no more than there is
      {0, 20, -1, kEmptyMd5, 10},                           // beyond the end
      {3, 0, 0, kEmptyMd5, 0},
  };
  for (const Case& c : kCases) {
    MemoryStream stream;
    stream.Bytes() = "abcdefghij";
    stream.SetPosition(c.position);
    EXPECT_EQ(c.want, GetMd5Id(stream, c.start_pos, c.size))
        << c.position << " " << c.start_pos << " " << c.size;
    EXPECT_EQ(c.end_position, stream.Position()) << c.start_pos << " " << c.size;
  }
}

TEST(Md5Id, BytesAreTheDigestOfTheHexText) {
  MemoryStream stream;
  stream.Bytes() = "abc";
  // The first and last bytes equal the first and last hex pairs of the "abc" digest checked above.
  const auto digest = GetMd5Bytes(stream, 0, -1);
  EXPECT_EQ(0x90, digest[0]);
  EXPECT_EQ(0x72, digest[15]);
  EXPECT_EQ(Md5Hex("abc"), GetMd5Id(stream, 0, -1));
}

TEST(Md5, StreamEqualsOneDigestAndStartsOver) {
  Md5Stream stream;
  stream.Update("ab");
  // An empty update must leave the running digest unchanged.
  stream.Update("");
  stream.Update("c");
  EXPECT_EQ(Md5Hex("abc"), stream.FinishHex());
  // FinishHex restarts the context, so a second call covers no bytes.
  EXPECT_EQ(Md5Hex(""), stream.FinishHex());
}

}  // namespace
}  // namespace plenwick
