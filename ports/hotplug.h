// Waiting for serial ports to come and go: on Linux libudev's monitor of
// tty devices, elsewhere a plain wait (the caller scans again each time).
#pragma once

#include <memory>

namespace mrx {

class HotplugWatch {
 public:
  virtual ~HotplugWatch() = default;
  // Returns when a tty device was added or removed, or after timeout_ms:
  // true for an event, false for the time-out. Either way the caller
  // scans again.
  virtual bool wait(int timeout_ms) = 0;
};

// The platform's watch; never null (without a monitor it only waits).
std::unique_ptr<HotplugWatch> make_hotplug_watch();

}  // namespace mrx
