// The doctor's facts on Windows: the port scan and the FTDI lookup over the
// real registry, the USB device keys of the instrument's vendors, and whether the
// port is there and free. The Linux checks have no Windows meaning.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ports/scan.h"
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

// Opens the port as the update would: not there, held by another program
// (access denied), or free.
void read_port(DoctorFacts& f) {
  if (f.port.empty() || f.port.find_first_of("/\\:") != std::string::npos ||
      f.port.size() > 200) {
    return;
  }
  const std::string path = "\\\\.\\" + f.port;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (error != ERROR_SUCCESS && error != ERROR_ACCESS_DENIED && error != ERROR_FILE_NOT_FOUND) {
    return;  // nothing certain to say
  }
  f.node_checked = true;
  f.node_path = f.port;
  f.user = "this user";
  f.node_exists = error != ERROR_FILE_NOT_FOUND;
  f.node_usable = f.node_exists;  // no permissions on COM ports beyond being free
  if (f.node_exists) f.holders.emplace();
  if (error == ERROR_ACCESS_DENIED) f.holders->push_back({0, "another program"});
}

}  // namespace

DoctorFacts gather_doctor_facts(const std::string& port) {
  DoctorFacts f;
  f.platform = "Windows";
  f.unavailable = {"the device node's permissions and the udev rules", "ModemManager",
                   "brltty"};
  auto reg = doctor_scan(f, port, [](const std::string& p) { return p; });
  if (reg) {
    try {
      read_usb_keys(*reg, f);
    } catch (const RegistryError&) {
      // The close devices are a hint; the scan has said what it could.
    }
  }
  read_port(f);
  return f;
}

}  // namespace mrx
