// The port scan (Button2Click): rebuilds the port list from the registry,
// sets the selector's text, selport and the enabled state of Update.
//
// A port is listed once for each test that accepts it: the FTDI lookup
// giving found 1, the converter's ids (ports/usb_ids.h), kind 0, and a
// PortName equal to the port under one of the instrument's USB device keys.
//
// Each listed port carries where it sits (PortIdentity), read from the
// device instance key that names it: "LocationPaths", else
// "LocationInformation"; the serial number from a whole device's instance
// name (the system names an instance after the device's serial number) or
// from the FTDI converter's entry. Absent values stay unknown.
//
// A RegistryError ends the scan at once and reaches the caller: the ports
// listed so far stay, selport and update_enabled are not touched. With the
// SERIALCOMM key missing the list is emptied, selport becomes "0" and the
// selector's text and update_enabled stay as they were.
//
// The window runs the scan on its model and mirrors the list, selection and
// text into its widgets afterwards; while an update runs it keeps Update
// disabled whatever update_enabled says.
#pragma once

#include <string>

#include "ports/ftdi.h"
#include "ports/port_list.h"
#include "ports/registry_view.h"
#include "ports/usb_ids.h"

namespace mrx {

inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM\\";
inline constexpr const char* kUsbEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\";

// Values of a device instance key that tell where the device sits.
inline constexpr const char* kLocationPathsValue = "LocationPaths";
inline constexpr const char* kLocationInformationValue = "LocationInformation";

// note, when given, receives one line per finding (for mrxcli --verbose).
void scan_ports(RegistryView& reg, PortList& list, std::string& selport, bool& update_enabled,
                const ScanNote& note = {});

}  // namespace mrx
