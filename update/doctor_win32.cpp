// The doctor's facts on Windows: the port scan and the FTDI lookup over the
// real registry, the USB device keys of the instrument's vendors, and whether
// another program holds the port. The Linux checks have no Windows meaning.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "serial/platform_registry.h"
#include "serial/scan.h"
#include "update/doctor.h"

namespace mrx {
namespace {

// "VID_%04X&PID_%04X" at the start of a device key, read as hexadecimal.
bool usb_key_ids(const std::string& key, uint16_t& vid, uint16_t& pid) {
  if (key.size() < 17 || key.compare(0, 4, "VID_") != 0 || key.compare(8, 5, "&PID_") != 0) {
    return false;
  }
  const std::string v = key.substr(4, 4);
  const std::string p = key.substr(13, 4);
  if ((v + p).find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  vid = static_cast<uint16_t>(std::strtoul(v.c_str(), nullptr, 16));
  pid = static_cast<uint16_t>(std::strtoul(p.c_str(), nullptr, 16));
  return true;
}

void read_usb_keys(RegistryView& reg, DoctorFacts& f) {
  for (const auto& key : reg.subkeys(kUsbEnumKey)) {
    uint16_t vid = 0;
    uint16_t pid = 0;
    if (key.find("&MI_") != std::string::npos || !usb_key_ids(key, vid, pid)) continue;
    if (is_instrument_vendor(vid) && !is_instrument_usb_id(vid, pid)) {
      f.close_devices.push_back({vid, pid, {}});
    }
  }
}

// Another program has the port open: opening it is refused with access denied.
void read_holder(DoctorFacts& f) {
  if (f.port.empty() || f.port.find_first_of("/\\:") != std::string::npos ||
      f.port.size() > 200) {
    return;
  }
  f.holders.emplace();
  const std::string path = "\\\\.\\" + f.port;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
  } else if (GetLastError() == ERROR_ACCESS_DENIED) {
    f.holders->push_back({0, "another program"});
  }
}

}  // namespace

DoctorFacts gather_doctor_facts(const std::string& port) {
  DoctorFacts f;
  f.platform = "Windows";
  f.unavailable = {"the device node's permissions and the udev rules", "ModemManager",
                   "brltty"};
  std::unique_ptr<RegistryView> reg;
  try {
    reg = make_platform_registry();
    PortList list;
    std::string selport = "0";
    bool update_enabled = false;
    scan_ports(*reg, list, selport, update_enabled);
    f.ports = list.items();
    read_usb_keys(*reg, f);
  } catch (const RegistryError& e) {
    f.scan_error = e.what();
  }
  f.port_given = !port.empty();
  f.port = f.port_given ? port : (f.ports.empty() ? std::string() : f.ports.front());
  if (!f.port.empty() && reg) {
    try {
      f.latency = ftdi_info(*reg, f.port);
    } catch (const RegistryError& e) {
      if (f.scan_error.empty()) f.scan_error = e.what();
    }
  }
  read_holder(f);
  return f;
}

}  // namespace mrx
