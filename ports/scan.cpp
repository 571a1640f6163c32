#include "ports/scan.h"

#include <algorithm>
#include <optional>

namespace mrx {

namespace {

// Fills the unknown fields of `into` from `from`.
void merge(PortIdentity& into, const PortIdentity& from) {
  if (into.location.empty()) into.location = from.location;
  if (into.serial.empty()) into.serial = from.serial;
}

// The location kept in a device instance key: its location path, else its
// location information.
std::string instance_location(RegistryView& reg, const std::string& instance_key) {
  for (const char* name : {kLocationPathsValue, kLocationInformationValue}) {
    const std::string value = reg.read_text(instance_key, name).value_or("");
    if (!value.empty()) return value;
  }
  return {};
}

// A device instance whose name is the device's serial number: the whole
// device (no interface part in its key) with a name free of the '&' of
// names the system makes up.
std::string instance_serial(const std::string& key, const std::string& instance) {
  if (key.find("&MI_") != std::string::npos) return {};
  if (instance.empty() || instance.find('&') != std::string::npos) return {};
  return instance;
}

// The converter entry that names the port under FTDIBUS (the last one in
// registry order, as for ftdi_info): serial from its key name
// (VID_0403+PID_6015+<serial><channel letter>), location from its instance
// or from the USB device entry of that serial.
PortIdentity ftdi_identity(RegistryView& reg, const std::string& port) {
  PortIdentity id;
  for (const auto& entry : reg.subkeys(kFtdiBusKey)) {
    const std::string instance = std::string(kFtdiBusKey) + entry + "\\0000\\";
    const std::string params = instance + "Device Parameters\\";
    // The entry ftdi_info takes: its port, with a latency timer.
    if (reg.read_text(params, "PortName").value_or("") != port ||
        !reg.read_text(params, "LatencyTimer"))
      continue;
    id = {};
    const size_t plus = entry.find('+', entry.find('+') + 1);
    if (plus != std::string::npos && entry.size() > plus + 2) {
      id.serial = entry.substr(plus + 1);
      const char channel = id.serial.back();
      if (channel >= 'A' && channel <= 'Z') id.serial.pop_back();
    }
    id.location = instance_location(reg, instance);
    if (id.location.empty() && !id.serial.empty()) {
      std::string usb_key = entry.substr(0, plus);
      std::replace(usb_key.begin(), usb_key.end(), '+', '&');
      id.location = instance_location(reg, std::string(kUsbEnumKey) + usb_key + "\\" + id.serial);
    }
  }
  return id;
}

// The USB walk for one candidate: does any instance of an instrument key
// name the port? Goes through every instance even after a match; where the
// port sits is taken from every instance that names it.
bool usb_walk(RegistryView& reg, const std::string& port, const ScanNote& note,
              PortIdentity& identity) {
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
          const std::string instance_key = key_path + "\\" + instance + "\\";
          merge(identity, {instance_location(reg, instance_key), instance_serial(key, instance)});
          break;
        }
      }
    }
  }
  if (note && !any_key) note("  usb: no instrument device key");
  return match;
}

void note_identity(const ScanNote& note, const PortIdentity& id) {
  note("  location \"" + (id.location.empty() ? std::string("unknown") : id.location) +
       "\", serial number \"" + (id.serial.empty() ? std::string("unknown") : id.serial) + "\"");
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
    PortIdentity ftdi_id;
    if (ftdi_ok) {
      ftdi_id = ftdi_identity(reg, port);
      list.add(port, ftdi_id);
      if (note) note_identity(note, ftdi_id);
    }

    PortIdentity usb_id;
    const bool usb_ok = usb_walk(reg, port, note, usb_id);
    if (note) note(std::string("  usb test: ") + (usb_ok ? "taken" : "not taken"));
    if (usb_ok) {
      merge(usb_id, ftdi_id);
      list.add(port, usb_id);
      if (note) note_identity(note, usb_id);
    }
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
