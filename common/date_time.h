// Day-count date-times (days since 1899-12-30, fraction = time of day) and ISO 8601.
#pragma once

#include <string>
#include <string_view>

namespace plenwick {

// Reads the ISO 8601 forms ENEX files use: 20231214T123456Z, 2023-12-14T12:34:56.5Z,
// 2023-12-14T21:34:56-05:00, a date alone. The date takes "-" exactly when the text holds
// a "-" anywhere, the time ":" exactly when it holds a ":". Offsets move the value to UTC;
// hour 24 and second 60 roll over. White space at both ends is ignored. False on any
// other text and when the result in UTC leaves the years 1 to 9999, with `value` untouched.
bool TryIso8601ToDateTime(std::string_view text, double& value);

// Days since 1899-12-30 for a calendar date and time; false when out of range.
bool EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                    int millisecond, double& value);

// "yyyy-mm-dd hh:nn:ss" ("1899-12-30 00:00:00" for zero).
std::string FormatDateTime(double value);

// A Unix time (seconds, UTC) as a day count.
double UnixToDateTime(double unix_seconds);

}  // namespace plenwick
