/*
 * Clamps every new position into the buffer: on a 10-byte buffer, 20 gives 10 and -3 gives 0.
 */
#include "common/memory_stream.h"

#include <algorithm>

namespace plenwick {

void MemoryStream::SetPosition(int64_t position) {
  position_ = std::clamp<int64_t>(position, 0, Size());
}

}  // namespace plenwick
