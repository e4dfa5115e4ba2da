// Fuzzes the attribute-text parser of the ENML element renderers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "enex/tag_options.h"

// Parses arbitrary bytes as an element's attribute text and queries it the way the renderers do.
// Results are thrown away, so only a crash or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plenwick::TEnexTagOptions options(text);
  (void)options.GetValue("hash");
  (void)options.EtcOptions();
  (void)options.IsAttachment();
  (void)options.IncludeTagValue("style", "--en-viewAs:attachment");
  return 0;
}
