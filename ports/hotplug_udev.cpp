// The hot-plug watch on Linux: libudev's monitor of the tty subsystem.
#include <libudev.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "ports/hotplug.h"

namespace mrx {
namespace {

class UdevWatch : public HotplugWatch {
 public:
  UdevWatch() {
    udev_ = udev_new();
    if (udev_) mon_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (mon_ && (udev_monitor_filter_add_match_subsystem_devtype(mon_, "tty", nullptr) < 0 ||
                 udev_monitor_enable_receiving(mon_) < 0)) {
      udev_monitor_unref(mon_);
      mon_ = nullptr;
    }
  }
  ~UdevWatch() override {
    if (mon_) udev_monitor_unref(mon_);
    if (udev_) udev_unref(udev_);
  }
  UdevWatch(const UdevWatch&) = delete;
  UdevWatch& operator=(const UdevWatch&) = delete;

  bool wait(int timeout_ms) override {
    if (!mon_) {
      // No monitor: a plain wait, and the caller's scan finds what came.
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      return false;
    }
    pollfd p{udev_monitor_get_fd(mon_), POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    bool any = false;
    // Every event waiting now, so that a burst is one rescan.
    while (udev_device* d = udev_monitor_receive_device(mon_)) {
      udev_device_unref(d);
      any = true;
      pollfd more{udev_monitor_get_fd(mon_), POLLIN, 0};
      if (poll(&more, 1, 0) <= 0) break;
    }
    return any;
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* mon_ = nullptr;
};

}  // namespace

std::unique_ptr<HotplugWatch> make_hotplug_watch() { return std::make_unique<UdevWatch>(); }

}  // namespace mrx
