#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// The general failure of the library and its platform layer; every exception
// that Corvane raises derives from it, so one handler sees them all.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index outside a list's range.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace corvane
