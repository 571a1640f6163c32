// The registry view on Linux: the keys the Windows drivers would write,
// built from udev so that the scan and ftdi_info run unchanged.
//
//   HARDWARE\DEVICEMAP\SERIALCOMM\        "\Device\<tty>" = "/dev/<tty>" for
//                                         every tty with a parent device
//   SYSTEM\CurrentControlSet\Enum\USB\VID_%04X&PID_%04X\<serial>\Device Parameters\PortName
//   SYSTEM\CurrentControlSet\Enum\USB\VID_%04X&PID_%04X&MI_%02X\<interface>\Device Parameters\PortName
//   SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_%04X+PID_%04X+<serial><channel>\0000\Device Parameters
//                                         with PortName and LatencyTimer (sysfs latency_timer)
//
// Each instance key (<serial>, <interface>, 0000) holds "LocationPaths":
// where the tty sits, the same whatever node name it gets: udev's ID_PATH,
// else the sysfs name of its USB interface (1-2.3:1.0) or device (1-2.3).
//
// Everything read from udev is untrusted: names are bounded and cleaned of
// characters that would change a key path; odd numbers yield no key.
#include <libudev.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "ports/ftdi.h"
#include "ports/platform_registry.h"
#include "ports/registry_memory.h"
#include "ports/scan.h"
#include "ports/udev_text.h"

namespace mrx {
namespace {


std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A key name part: printable ASCII without the path separator, at most 64.
std::string key_part(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 64)) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += (u > 0x20 && u < 0x7f && c != '\\') ? c : '_';
  }
  return out.empty() ? "_" : out;
}

// Exactly `digits` hex digits (udev gives "0403", "00").
bool parse_hex(const std::string& raw, size_t digits, unsigned& out) {
  const std::string s = trim(raw);
  if (s.size() != digits) return false;
  unsigned v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  out = v;
  return true;
}

bool parse_decimal(const std::string& raw, uint32_t& out) {
  const std::string s = trim(raw);
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xffffffffull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool usable_devnode(const std::string& s) {
  if (s.empty() || s.size() >= kMaxUdevText) return false;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string attr(udev_device* d, const char* name) {
  return d ? bounded(udev_device_get_sysattr_value(d, name)) : std::string();
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xffffu);
  return buf;
}

std::string hex2(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xffu);
  return buf;
}

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

// A memory registry filled from udev; the registry error of a value read
// from sysfs names the file it came from.
class UdevRegistry : public MemoryRegistry {
 public:
  UdevRegistry() { build(); }

  std::optional<uint32_t> read_dword(const std::string& p, const std::string& n) override {
    try {
      return MemoryRegistry::read_dword(p, n);
    } catch (const RegistryError& e) {
      auto it = sources_.find(p);
      if (it == sources_.end()) throw;
      throw RegistryError(std::string(e.what()) + " (read from " + it->second + ")");
    }
  }

 private:
  void build();
  void add_tty(udev_device* tty);

  std::map<std::string, std::string> sources_;  // FTDI key -> its sysfs latency_timer
};

void UdevRegistry::build() {
  add_key(kSerialCommKey);
  std::unique_ptr<udev, UdevDeleter> u(udev_new());
  if (!u) throw RegistryError("cannot read the device list: udev is not available");
  std::unique_ptr<udev_enumerate, UdevDeleter> en(udev_enumerate_new(u.get()));
  if (!en || udev_enumerate_add_match_subsystem(en.get(), "tty") < 0 ||
      udev_enumerate_scan_devices(en.get()) < 0) {
    throw RegistryError("cannot read the device list: udev enumeration of tty devices failed");
  }
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
    const char* syspath = udev_list_entry_get_name(entry);
    if (!syspath) continue;
    std::unique_ptr<udev_device, UdevDeleter> tty(udev_device_new_from_syspath(u.get(), syspath));
    if (tty) add_tty(tty.get());
  }
}

void UdevRegistry::add_tty(udev_device* tty) {
  if (!udev_device_get_parent(tty)) return;  // virtual consoles, ptys
  const std::string sysname = bounded(udev_device_get_sysname(tty));
  std::string devnode = bounded(udev_device_get_devnode(tty));
  if (devnode.empty() && !sysname.empty()) devnode = "/dev/" + sysname;
  if (!usable_devnode(devnode)) return;
  set_text(kSerialCommKey, "\\Device\\" + key_part(sysname), devnode);

  // Parents belong to the child device: not unreferenced here.
  udev_device* usb_dev = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
  udev_device* usb_if = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
  udev_device* serial_port = udev_device_get_parent_with_subsystem_devtype(tty, "usb-serial", nullptr);
  unsigned vid = 0;
  unsigned pid = 0;
  if (!usb_dev || !parse_hex(attr(usb_dev, "idVendor"), 4, vid) ||
      !parse_hex(attr(usb_dev, "idProduct"), 4, pid)) {
    return;
  }
  const std::string ids = "VID_" + hex4(vid) + "&PID_" + hex4(pid);
  std::string location = trim(bounded(udev_device_get_property_value(tty, "ID_PATH")));
  if (location.empty() && usb_if) location = bounded(udev_device_get_sysname(usb_if));
  if (location.empty()) location = bounded(udev_device_get_sysname(usb_dev));
  location = key_part(location);
  std::string serial = trim(attr(usb_dev, "serial"));
  if (serial.empty()) serial = bounded(udev_device_get_sysname(usb_dev));
  serial = key_part(serial);

  // The whole device keeps the first port it shows; each interface its own.
  const std::string dev_key = std::string(kUsbEnumKey) + ids + "\\" + serial + "\\";
  const std::string dev_params = dev_key + "Device Parameters\\";
  if (!read_text(dev_params, "PortName")) {
    set_text(dev_params, "PortName", devnode);
    set_text(dev_key, kLocationPathsValue, location);
  }
  unsigned iface = 0;
  const bool have_iface = usb_if && parse_hex(attr(usb_if, "bInterfaceNumber"), 2, iface);
  if (have_iface) {
    const std::string if_key = std::string(kUsbEnumKey) + ids + "&MI_" + hex2(iface) + "\\" +
                               key_part(bounded(udev_device_get_sysname(usb_if))) + "\\";
    set_text(if_key + "Device Parameters\\", "PortName", devnode);
    set_text(if_key, kLocationPathsValue, location);
  }

  // FTDI converters: the ftdi_sio driver, which alone has latency_timer.
  if (!serial_port) return;
  const std::string driver = bounded(udev_device_get_driver(serial_port));
  const char* latency_raw = udev_device_get_sysattr_value(serial_port, "latency_timer");
  if (driver != "ftdi_sio" && !latency_raw) return;
  std::string entry = "VID_" + hex4(vid) + "+PID_" + hex4(pid) + "+" + serial;
  if (have_iface && iface < 26) entry += static_cast<char>('A' + iface);  // channel A, B, ...
  const std::string instance = std::string(kFtdiBusKey) + entry + "\\0000\\";
  const std::string params = instance + "Device Parameters\\";
  set_text(params, "PortName", devnode);
  set_text(instance, kLocationPathsValue, location);
  if (latency_raw) {
    const std::string raw = bounded(latency_raw);
    uint32_t ms = 0;
    if (parse_decimal(raw, ms)) {
      set_dword(params, "LatencyTimer", ms);
    } else {
      // Not a number: kept as text, so reading it is the registry error.
      set_text(params, "LatencyTimer", raw);
      sources_[params] = bounded(udev_device_get_syspath(serial_port)) + "/latency_timer";
    }
  }
}

}  // namespace

std::unique_ptr<RegistryView> make_platform_registry() { return std::make_unique<UdevRegistry>(); }

}  // namespace mrx
