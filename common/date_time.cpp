/*
 * Converts between calendar dates, ISO 8601 text and day counts from 1899-12-30 whose fraction is
 * the time of day. Dates pass through a Unix day count (DaysFromCivil, CivilFromDays) and are
 * shifted by kUnixEpochDays. FromEpochMs turns milliseconds into the double, keeping the fraction
 * as time of day for negative days as well. The parser trims blanks and picks separators for the
 * whole text. It reads fields with helpers that consume the string_view, then checks the ranges
 * and the UTC result before writing the value. FormatDateTime reverses the mapping to the nearest
 * millisecond.
 */
#include "common/date_time.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace plenwick {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Days from 1970-01-01 back to the day-count epoch 1899-12-30.
constexpr int64_t kUnixEpochDays = 25569;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12 here; EncodeDateTime tests the month before the day, and the || chain
  // stops before an out-of-range index.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Floor division, so negative day counts land in the right 400-year era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(era * 400 + yoe + (month <= 2));
}

// A millisecond count since the epoch as a day count. Before the epoch the fraction keeps
// its meaning as time of day, so it counts away from zero (-1.25 is 1899-12-29 06:00).
double FromEpochMs(int64_t ms) {
  // For 1899-12-29 06:00, ms is -64800000: days truncates to 0 and time to -64800000, then days
  // becomes -1 and time 21600000. The fraction is 0.25 and the result is -1.25.
  int64_t days = ms / kMsPerDay;
  int64_t time = ms % kMsPerDay;
  if (time < 0) {
    days -= 1;
    time += kMsPerDay;
  }
  const double fraction = static_cast<double>(time) / kMsPerDay;
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads exactly `count` decimal digits.
bool ReadDigits(std::string_view& text, size_t count, int& value) {
  // On a short text or a non-digit it returns false without consuming, though value may already
  // hold part of the digits.
  if (text.size() < count) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  text.remove_prefix(count);
  return true;
}

bool ReadChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                    double& value) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(year, month, day) + kUnixEpochDays;
  // The 60LL keeps the sum in 64 bits.
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  value = FromEpochMs(days * kMsPerDay + ms);
  return true;
}

bool TryIso8601ToDateTime(std::string_view text, double& value) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // The separators are chosen for the whole text, not per part.
  const bool dashes = text.find('-') != std::string_view::npos;
  const bool colons = text.find(':') != std::string_view::npos;

  int year = 0, month = 0, day = 0;
  if (!ReadDigits(text, 4, year) || (dashes && !ReadChar(text, '-')) ||
      !ReadDigits(text, 2, month) || (dashes && !ReadChar(text, '-')) ||
      !ReadDigits(text, 2, day)) {
    return false;
  }
  int hour = 0, minute = 0, second = 0, millisecond = 0, offset_minutes = 0;
  // Without a "T", the time stays 00:00:00 with no offset; any other leftover text fails below.
  if (ReadChar(text, 'T')) {
    if (!ReadDigits(text, 2, hour) || (colons && !ReadChar(text, ':')) ||
        !ReadDigits(text, 2, minute)) {
      return false;
    }
    // Without colons, seconds are there only when a digit follows the minutes, so "T1234Z" has
    // none.
    const bool has_seconds =
        colons ? ReadChar(text, ':')
               : !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
    if (has_seconds) {
      if (!ReadDigits(text, 2, second)) return false;
      if (ReadChar(text, '.')) {
        // Milliseconds from the first three digits; further digits are below resolution.
        size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        if (digits == 0) return false;
        // ".5" gives 500, ".999" gives 999, and ".12345" gives 123 with all five digits consumed.
        for (size_t i = 0; i < 3; ++i)
          millisecond = millisecond * 10 + (i < digits ? text[i] - '0' : 0);
        text.remove_prefix(digits);
      }
    }
    if (!ReadChar(text, 'Z') && !text.empty()) {
      const char sign = text.front();
      if (sign != '+' && sign != '-') return false;
      text.remove_prefix(1);
      int offset_hours = 0, offset_mins = 0;
      if (!ReadDigits(text, 2, offset_hours)) return false;
      const bool colon = ReadChar(text, ':');
      // "+09" ends the text, so the minutes are optional. After a colon or before more text, two
      // digits are required.
      if ((colon || !text.empty()) && !ReadDigits(text, 2, offset_mins)) return false;
      if (offset_hours > 23 || offset_mins > 59) return false;
      offset_minutes = (offset_hours * 60 + offset_mins) * (sign == '-' ? -1 : 1);
    }
  }
  if (!text.empty()) return false;
  // Hour 24 and second 60 roll over into the next day and minute.
  if (hour > 24 || minute > 59 || second > 60) return false;
  double date = 0;
  // Checks the calendar date alone (year range, month, day in that month) before the total is
  // formed, so 2023-02-29 fails here.
  if (!EncodeDateTime(year, month, day, 0, 0, 0, 0, date)) return false;
  // Adding the time as milliseconds makes hour 24 and second 60 carry over. Subtracting the offset
  // moves to UTC: 21:34:56+09:00 becomes 12:34:56.
  const int64_t unix_ms = DaysFromCivil(year, month, day) * kMsPerDay +
                          ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond -
                          offset_minutes * 60'000LL;
  // A roll-over or an offset can leave the years 1 to 9999 that dates are written in.
  static const int64_t kFirstMs = DaysFromCivil(1, 1, 1) * kMsPerDay;
  static const int64_t kEndMs = (DaysFromCivil(9999, 12, 31) + 1) * kMsPerDay;
  // "9999-12-31T24:00:00Z" reaches kEndMs exactly and fails, leaving value untouched.
  if (unix_ms < kFirstMs || unix_ms >= kEndMs) return false;
  const int64_t ms = unix_ms + kUnixEpochDays * kMsPerDay;
  value = FromEpochMs(ms);
  return true;
}

std::string FormatDateTime(double value) {
  if (!std::isfinite(value)) value = 0;
  const double magnitude = std::fabs(value);
  // Working on the magnitude keeps the fraction as time of day for negatives: -1.25 gives 1 day
  // and 6 h, days becomes -1, and the result is 1899-12-29 06:00.
  const auto total = static_cast<int64_t>(std::llround(magnitude * kMsPerDay));
  int64_t days = total / kMsPerDay;
  const int64_t ms = total % kMsPerDay;
  if (value < 0) days = -days;
  int year = 0, month = 0, day = 0;
  CivilFromDays(days - kUnixEpochDays, year, month, day);
  const int64_t seconds = ms / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return text;
}

double UnixToDateTime(double unix_seconds) {
  // Seconds are rounded to whole milliseconds before the day count is formed.
  return FromEpochMs(kUnixEpochDays * kMsPerDay + std::llround(unix_seconds * 1000.0));
}

}  // namespace plenwick
