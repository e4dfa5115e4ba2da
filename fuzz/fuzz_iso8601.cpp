// Fuzzes the ISO 8601 reader and the date formatting of what it accepts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/date_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  double value = 0;
  if (plenwick::TryIso8601ToDateTime(text, value)) {
    if (!std::isfinite(value)) std::abort();
    if (plenwick::FormatDateTime(value).size() != 19) std::abort();
  }
  return 0;
}
