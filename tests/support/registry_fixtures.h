// Registry fixture builders: the entries the port scan and the latency
// lookup read, written into a MemoryRegistry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/registry_memory.h"

namespace mrx::testing {

// A SERIALCOMM value naming a port.
void add_serialcomm(MemoryRegistry& r, const std::string& value, const std::string& port);
// The key of an FTDI converter entry ("VID_0403+PID_6015+<serial>\0000\Device Parameters\").
std::string ftdi_key(const std::string& serial, const std::string& ids = "VID_0403+PID_6015");
// A converter entry with its PortName and LatencyTimer.
void add_ftdi(MemoryRegistry& r, const std::string& serial, const std::string& port,
              uint32_t latency, const std::string& ids = "VID_0403+PID_6015");
// A USB device key (one instance) whose PortName names the port.
void add_usb(MemoryRegistry& r, const std::string& device_key, const std::string& port);
// The instrument behind an FTDI converter with a good latency timer.
void plug_instrument(MemoryRegistry& r, const std::string& port = "SIM");
// Two instruments under USB device keys, on COM3 and COM4.
void plug_two_usb_instruments(MemoryRegistry& r);

// Forwards to a registry the test keeps and may change between scans: what
// a program's "open the registry" hands out.
class RegistryRef : public RegistryView {
 public:
  explicit RegistryRef(RegistryView& r) : r_(r) {}
  bool key_exists(const std::string& p) override { return r_.key_exists(p); }
  std::vector<std::string> subkeys(const std::string& p) override { return r_.subkeys(p); }
  std::vector<std::string> value_names(const std::string& p) override {
    return r_.value_names(p);
  }
  std::optional<std::string> read_text(const std::string& p, const std::string& n) override {
    return r_.read_text(p, n);
  }
  std::optional<uint32_t> read_dword(const std::string& p, const std::string& n) override {
    return r_.read_dword(p, n);
  }

 private:
  RegistryView& r_;
};

}  // namespace mrx::testing
