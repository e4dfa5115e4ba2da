// Replays every seed and every kept reproducer of the libFuzzer targets through the same
// entry functions the fuzzers call, so that a fixed crash, leak or hang stays fixed in the
// ordinary and the sanitizer test runs. The fuzz sources are compiled into this executable
// with their entry point renamed (CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/test_support.h"

extern "C" {
int FuzzTagOptionsOneInput(const uint8_t* data, size_t size);
int FuzzIso8601OneInput(const uint8_t* data, size_t size);
int FuzzBase64OneInput(const uint8_t* data, size_t size);
int FuzzBodyOneInput(const uint8_t* data, size_t size);
int FuzzEnexOneInput(const uint8_t* data, size_t size);
}

namespace plenwick::testing {
namespace {

struct FuzzTarget {
  const char* name;  // the folder under fuzz/seeds and fuzz/regressions
  int (*entry)(const uint8_t* data, size_t size);
};

const FuzzTarget kTargets[] = {
    {"tag_options", FuzzTagOptionsOneInput},
    {"iso8601", FuzzIso8601OneInput},
    {"base64", FuzzBase64OneInput},
    {"body", FuzzBodyOneInput},
    {"enex", FuzzEnexOneInput},
};

void PrintTo(const FuzzTarget& target, std::ostream* os) { *os << target.name; }

class FuzzRegressionsTest : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzRegressionsTest, EveryKeptInputRunsCleanly) {
  const FuzzTarget& target = GetParam();
  int replayed = 0;
  for (const char* kind : {"seeds", "regressions"}) {
    const std::string folder = SourceDir() + "/fuzz/" + kind + "/" + target.name;
    for (const std::string& name : ListFolder(folder)) {
      SCOPED_TRACE(folder + "/" + name);
      const std::string input = ReadFile(folder + "/" + name);
      EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
      ++replayed;
    }
  }
  // A moved folder must not turn this into a test of nothing.
  EXPECT_GT(replayed, 0) << "no seed found for fuzz_" << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressionsTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace plenwick::testing
