/*
 * Tests the date-time routines mostly by round trip: each accepted ISO text is parsed and printed
 * with FormatDateTime, so parsing and formatting are checked together. Rejected texts must return
 * false and leave a sentinel value unchanged. Day counts, formatting before the epoch and Unix
 * conversions are checked against fixed numbers.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

namespace plenwick {
namespace {

TEST(DateTime, ReadsIso8601InUtc) {
  struct Case {
    const char* text;
    const char* want;
  };
  // For "2023-12-14T21:34:56-05:00", moving to UTC adds five hours and crosses midnight into 12-15
  // 02:34:56.
  const Case kCases[] = {
      {"20231214T123456Z", "2023-12-14 12:34:56"},
      {"2023-12-14T12:34:56Z", "2023-12-14 12:34:56"},
      {"20231214T213456+0900", "2023-12-14 12:34:56"},
      {"2023-12-14T21:34:56+09:00", "2023-12-14 12:34:56"},
      {"2023-12-14T21:34:56-05:00", "2023-12-15 02:34:56"},
      {"2023-12-14T21:34:56+0900", "2023-12-14 12:34:56"},
      {"2023-12-14T21:34:56+09", "2023-12-14 12:34:56"},
      {"20240101T003000+0100", "2023-12-31 23:30:00"},
      {"20231214T123456", "2023-12-14 12:34:56"},
      {"20231214T1234Z", "2023-12-14 12:34:00"},
      {"2023-12-14T12:34", "2023-12-14 12:34:00"},
      {"20231214", "2023-12-14 00:00:00"},
      {"2023-12-14", "2023-12-14 00:00:00"},
      {"2024-02-29", "2024-02-29 00:00:00"},
      // The separators are chosen per text, not per part.
      {"2023-12-14T123456Z", "2023-12-14 12:34:56"},
      {"20231214T12:34:56Z", "2023-12-14 12:34:56"},
      {"2023-12-14T12:34:56.999Z", "2023-12-14 12:34:56"},
      // Hour 24 and second 60 roll over.
      {"20231214T240000Z", "2023-12-15 00:00:00"},
      {"20231231T235960Z", "2024-01-01 00:00:00"},
      // Padding as iOS exports write it.
      {"\n    20231214T123456Z\n  ", "2023-12-14 12:34:56"},
      {" \t2023-12-14 ", "2023-12-14 00:00:00"},
  };
  for (const Case& c : kCases) {
    double value = 0;
    ASSERT_TRUE(TryIso8601ToDateTime(c.text, value)) << c.text;
    EXPECT_EQ(c.want, FormatDateTime(value)) << c.text;
  }
}

TEST(DateTime, RejectsOtherTextsAndLeavesTheValue) {
  // In "20231214T123456-0500", the offset's "-" makes the whole text use dashes, so the undashed
  // date fails. "2023-12-14 12:34:56" fails because a blank is not "T" and the rest of the text
  // remains.
  const char* kCases[] = {"", "yesterday", "2023", "2023121", "20231214T", "20231214T12",
                          // A "-" anywhere asks for a dated "-"; a ":" anywhere for a timed ":".
                          "20231214T123456-0500", "20231214T213456+09:00", "2023-1214",
                          "2023-12-14T12:3456", "2023-13-01", "2023-02-29", "2023-12-32",
                          "0000-01-01", "20231214T250000Z", "20231214T126000Z", "20231214T123461Z",
                          "20231214T123456Q", "20231214t123456z", "20231214T123456Z junk",
                          "20231214T123456+2400", "20231214T123456.Z", "2023-12-14 12:34:56",
                          // Rolled or moved out of the years 1 to 9999.
                          "99991231T235960Z", "9999-12-31T24:00:00Z", "9999-12-31T23:30:00-01:00",
                          "0001-01-01T00:30:00+01:00"};
  for (const char* text : kCases) {
    // The sentinel 42 shows any write made on failure.
    double value = 42;
    EXPECT_FALSE(TryIso8601ToDateTime(text, value)) << text;
    EXPECT_EQ(42, value) << text;
  }
}

TEST(DateTime, KeepsMillisecondsAndCountsDaysFrom1899) {
  double value = 0;
  ASSERT_TRUE(TryIso8601ToDateTime("1899-12-30T12:00:00.5Z", value));
  // Noon is 0.5 days, and the extra 500 ms adds 500/86400000.
  EXPECT_DOUBLE_EQ(0.5 + 500.0 / 86400000.0, value);
  ASSERT_TRUE(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0, value));
  // 1900-01-01 is two days after 1899-12-30.
  EXPECT_EQ(2, value);
  ASSERT_TRUE(EncodeDateTime(2000, 1, 1, 18, 0, 0, 0, value));
  // 36526 whole days to 2000-01-01, plus 18 hours as 0.75.
  EXPECT_DOUBLE_EQ(36526.75, value);
  EXPECT_FALSE(EncodeDateTime(2023, 2, 29, 0, 0, 0, 0, value));
  EXPECT_FALSE(EncodeDateTime(2023, 1, 1, 24, 0, 0, 0, value));
}

TEST(DateTime, FormatsDayCounts) {
  EXPECT_EQ("1899-12-30 00:00:00", FormatDateTime(0));
  EXPECT_EQ("1899-12-31 12:00:00", FormatDateTime(1.5));
  // Before the epoch the fraction still counts the time of day.
  EXPECT_EQ("1899-12-29 06:00:00", FormatDateTime(-1.25));
  // The test pins 2958465 as the day count of 9999-12-31; adding 86399 seconds gives the last
  // whole second of it.
  EXPECT_EQ("9999-12-31 23:59:59", FormatDateTime(2958465 + 86399.0 / 86400));
}

TEST(DateTime, ConvertsUnixTimes) {
  // The Unix epoch falls 25569 days after 1899-12-30.
  EXPECT_EQ(25569, UnixToDateTime(0));
  EXPECT_EQ("2023-12-14 12:34:56", FormatDateTime(UnixToDateTime(1702557296)));
  // One hour before 1970 still gives a positive day count and formats in UTC.
  EXPECT_EQ("1969-12-31 23:00:00", FormatDateTime(UnixToDateTime(-3600)));
}

}  // namespace
}  // namespace plenwick
