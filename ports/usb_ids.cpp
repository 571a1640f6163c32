#include "ports/usb_ids.h"

#include <algorithm>
#include <cstdio>

namespace mrx {

std::string usb_id_text(UsbId id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", id.vid, id.pid);
  return text;
}

bool is_instrument_vendor(std::uint16_t vid) {
  return vid == kFtdiConverterUsbId.vid ||
         std::any_of(kInstrumentUsbIds.begin(), kInstrumentUsbIds.end(),
                     [&](const UsbId& id) { return id.vid == vid; });
}

bool is_instrument_usb_id(std::uint16_t vid, std::uint16_t pid) {
  if (vid == kFtdiConverterUsbId.vid && pid == kFtdiConverterUsbId.pid) return true;
  return std::any_of(kInstrumentUsbIds.begin(), kInstrumentUsbIds.end(),
                     [&](const UsbId& id) { return id.vid == vid && id.pid == pid; });
}

bool is_instrument_usb_key(const std::string& key) {
  return std::any_of(kInstrumentUsbIds.begin(), kInstrumentUsbIds.end(), [&](const UsbId& id) {
    char device[24];
    std::snprintf(device, sizeof device, "VID_%04X&PID_%04X", id.vid, id.pid);
    return key == device || key == std::string(device) + "&MI_00";
  });
}

}  // namespace mrx
