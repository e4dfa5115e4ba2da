// The one error class of the system: everything that is not a file routine throws it.
#pragma once

#include <stdexcept>
#include <string>

namespace plenwick {

// Raised for bad input (XML that is not well-formed, an element without a single text
// node, a failed console write). Caught only per ENEX file and around the whole run.
class PlenwickError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The name shown on the error line that ends a run.
  static constexpr const char* kClassName = "PlenwickError";
};

}  // namespace plenwick
