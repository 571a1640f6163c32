#include "ports/scan.h"

#include <algorithm>

namespace mrx {

namespace {

// The USB walk for one candidate: does any instance of an instrument key
// name the port? Goes through every instance even after a match.
bool usb_walk(RegistryView& reg, const std::string& port, const ScanNote& note) {
  if (!reg.key_exists(kUsbEnumKey)) {
    if (note) note("  usb: no USB key");
    return false;
  }
  bool match = false;
  bool any_key = false;
  for (const auto& key : reg.subkeys(kUsbEnumKey)) {
    if (!is_instrument_usb_key(key)) continue;
    any_key = true;
    const std::string key_path = std::string(kUsbEnumKey) + key;
    for (const auto& instance : reg.subkeys(key_path)) {
      const std::string params = key_path + "\\" + instance + "\\Device Parameters\\";
      for (const auto& name : reg.value_names(params)) {
        if (name != "PortName") continue;
        std::optional<std::string> value = reg.read_text(params, name);
        const bool hit = value && *value == port;
        if (note) {
          note("  usb: USB\\" + key + "\\" + instance + ": PortName \"" + value.value_or("") +
               "\"" + (hit ? ", matches" : ", no match"));
        }
        if (hit) {
          match = true;
          break;
        }
      }
    }
  }
  if (note && !any_key) note("  usb: no instrument device key");
  return match;
}

}  // namespace

void scan_ports(RegistryView& reg, PortList& list, std::string& selport, bool& update_enabled,
                const ScanNote& note) {
  list.clear();
  if (!reg.key_exists(kSerialCommKey)) {
    if (note) note("no SERIALCOMM key: no serial ports");
    selport = "0";
    return;
  }
  const std::vector<std::string> names = reg.value_names(kSerialCommKey);
  for (const auto& name : names) {
    const std::string port = reg.read_text(kSerialCommKey, name).value_or("");
    if (note) note("candidate \"" + port + "\" (SERIALCOMM value \"" + name + "\")");

    const ftdi_info_t info = ftdi_info(reg, port, note);
    const bool ftdi_ok = info.found == 1 && info.vid == usb_digits_as_decimal(kFtdiConverterUsbId.vid) &&
                         info.pid == usb_digits_as_decimal(kFtdiConverterUsbId.pid) && info.kind == 0;
    if (note) {
      note(std::string("  ftdi test: found ") + std::to_string(info.found) + " latency " +
           std::to_string(info.latency) + " vid " + std::to_string(info.vid) + " pid " +
           std::to_string(info.pid) + " kind " + std::to_string(info.kind) +
           (ftdi_ok ? ": taken" : ": not taken"));
    }
    if (ftdi_ok) list.add(port);

    const bool usb_ok = usb_walk(reg, port, note);
    if (note) note(std::string("  usb test: ") + (usb_ok ? "taken" : "not taken"));
    if (usb_ok) list.add(port);
  }

  if (!names.empty()) {
    // Serial ports exist even when none was taken; an empty list then leaves
    // an empty text, so selport names no stale port.
    if (list.count() == 0) list.set_text("");
    list.select(0);
    selport = list.text();
    update_enabled = true;
  } else {
    if (note) note("SERIALCOMM key holds no values: no serial ports");
    list.set_text("");
    selport = "0";
    update_enabled = false;
  }
}

}  // namespace mrx
