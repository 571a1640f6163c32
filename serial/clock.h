// Time as the link and the update see it: real time in the programs,
// virtual time in fast tests.
#pragma once

#include <cstdint>

namespace mrx {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleep_ms(int ms) = 0;
  virtual int64_t now_ms() = 0;  // monotonic
};

// The process's real, monotonic clock.
Clock& real_clock();

}  // namespace mrx
