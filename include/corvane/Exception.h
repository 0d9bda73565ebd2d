#pragma once

#include <stdexcept>
#include <string>

#include <corvane/Export.h>

namespace corvane {

// The general failure of the library and its platform layer; every exception
// that Corvane raises derives from it, so one handler sees them all.
class CORVANE_API Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index outside a list's range.
class CORVANE_API EListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace corvane
