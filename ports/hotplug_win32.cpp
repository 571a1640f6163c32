// The hot-plug watch on Windows: a one-second scan (a console program has
// no window to receive device-change notifications).
#include <windows.h>

#include "ports/hotplug.h"

namespace mrx {
namespace {

class ScanWatch : public HotplugWatch {
 public:
  bool wait(int timeout_ms) override {
    Sleep(static_cast<DWORD>(timeout_ms > 0 ? timeout_ms : 0));
    return false;
  }
};

}  // namespace

std::unique_ptr<HotplugWatch> make_hotplug_watch() { return std::make_unique<ScanWatch>(); }

}  // namespace mrx
