#include "tests/support/registry_fixtures.h"

#include "ports/ftdi.h"
#include "ports/scan.h"

namespace mrx::testing {

void add_serialcomm(MemoryRegistry& r, const std::string& value, const std::string& port) {
  r.set_text(kSerialCommKey, value, port);
}

std::string ftdi_key(const std::string& serial, const std::string& ids) {
  return std::string(kFtdiBusKey) + ids + "+" + serial + "\\0000\\Device Parameters\\";
}

void add_ftdi(MemoryRegistry& r, const std::string& serial, const std::string& port,
              uint32_t latency, const std::string& ids) {
  const std::string key = ftdi_key(serial, ids);
  r.set_text(key, "PortName", port);
  r.set_dword(key, "LatencyTimer", latency);
}

void add_usb(MemoryRegistry& r, const std::string& device_key, const std::string& port) {
  r.set_text(std::string(kUsbEnumKey) + device_key + "\\1\\Device Parameters\\", "PortName", port);
}

void plug_instrument(MemoryRegistry& r, const std::string& port) {
  add_serialcomm(r, "\\Device\\VCP0", port);
  add_ftdi(r, "FT5SIM01", port, 1);
}

void plug_two_usb_instruments(MemoryRegistry& r) {
  add_serialcomm(r, "a", "COM3");
  add_serialcomm(r, "b", "COM4");
  add_usb(r, "VID_8765&PID_1111", "COM3");
  add_usb(r, "VID_8765&PID_1256", "COM4");
}

}  // namespace mrx::testing
