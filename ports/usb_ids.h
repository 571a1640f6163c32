// The USB ids the tool takes for the instrument: the one list.
//
// The port scan, mrxcli doctor and the Python test helpers read it from
// here (tests/e2e/usb_testbed.py parses this file); the udev rules and the
// AppStream metadata in packaging/ are checked against it (usb_ids_test).
// Keep each entry on one line of the form {0xVVVV, 0xPPPP}.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mrx {

struct UsbId {
  std::uint16_t vid;
  std::uint16_t pid;
};

// The instrument's own USB interface (CDC): taken as a whole device and as
// its interface 0.
inline constexpr std::array<UsbId, 4> kInstrumentUsbIds = {{
    {0x36AF, 0x0100},
    {0x36AF, 0x0101},
    {0x8765, 0x1111},
    {0x8765, 0x1256},
}};

// The FTDI converter the instrument may sit behind.
inline constexpr UsbId kFtdiConverterUsbId = {0x0403, 0x6015};

// The id's hexadecimal digits read as a decimal number, as the FTDI lookup
// reads them from a key name ("VID_0403" gives 403).
constexpr std::int32_t usb_digits_as_decimal(std::uint16_t id) {
  return ((id >> 12) & 0xF) * 1000 + ((id >> 8) & 0xF) * 100 + ((id >> 4) & 0xF) * 10 + (id & 0xF);
}

// "36af:0100": the form lsusb and udev use.
std::string usb_id_text(UsbId id);

// True for a vendor of the instrument or of its converter.
bool is_instrument_vendor(std::uint16_t vid);

// True for an id the port scan accepts (the instrument's or the converter's).
bool is_instrument_usb_id(std::uint16_t vid, std::uint16_t pid);

// True for a USB device key of the instrument ("VID_36AF&PID_0100" or
// "VID_36AF&PID_0100&MI_00"), compared exactly.
bool is_instrument_usb_key(const std::string& key);

}  // namespace mrx
