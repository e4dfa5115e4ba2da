// A byte buffer with a position, as the resources keep their decoded data.
#pragma once

#include <cstdint>
#include <string>

namespace plenwick {

class MemoryStream {
 public:
  std::string& Bytes() { return bytes_; }
  const std::string& Bytes() const { return bytes_; }
  int64_t Size() const { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const { return position_; }
  // Clamped to [0, Size()].
  void SetPosition(int64_t position);

 private:
  std::string bytes_;
  int64_t position_ = 0;
};

}  // namespace plenwick
