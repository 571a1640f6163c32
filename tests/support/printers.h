// GoogleTest printers for the plain structs the tests compare whole, so that
// a failure shows their fields instead of their bytes. Include it in a test
// that compares one of them (the UsbId and SettingsRecord printers call into
// mrx_ports and mrx_settings, which such tests link anyway).
#pragma once

#include <ostream>

#include "forms/form1_layout.h"
#include "loadfile/srec.h"
#include "ports/ftdi.h"
#include "ports/usb_ids.h"
#include "settings/commands.h"

namespace mrx {

inline void PrintTo(const ftdi_info_t& i, std::ostream* os) {
  *os << "{found " << i.found << ", latency " << i.latency << ", vid " << i.vid << ", pid " << i.pid
      << ", kind " << i.kind << "}";
}

inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{x " << r.x << ", y " << r.y << ", width " << r.width << ", height " << r.height << "}";
}

inline void PrintTo(const rec_t& r, std::ostream* os) {
  *os << "{type " << r.type << ", count " << r.count << ", address 0x" << std::hex << r.address
      << ", words " << std::dec << r.words << ", data";
  for (uint32_t i = 0; i < r.words && i < sizeof r.data / sizeof r.data[0]; ++i)
    *os << " 0x" << std::hex << r.data[i] << std::dec;
  *os << "}";
}

inline void PrintTo(const AddressWindow& w, std::ostream* os) {
  *os << "{base 0x" << std::hex << w.base << ", end 0x" << w.end << std::dec << "}";
}

inline void PrintTo(const UsbId& id, std::ostream* os) { *os << usb_id_text(id); }

inline void PrintTo(const SettingsRecord& r, std::ostream* os) {
  *os << "{";
  for (int f = 0; f < kFields; ++f) *os << (f ? ", " : "") << field_name(f) << " " << r[f];
  *os << "}";
}

}  // namespace mrx
