// The FTDI converter lookup: for a port name, the converter entry that the
// FTDI driver keeps under SYSTEM\CurrentControlSet\Enum\FTDIBUS\, with its
// latency timer and the ids read from the entry's key name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ports/registry_view.h"

namespace mrx {

inline constexpr const char* kFtdiBusKey = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\";

struct ftdi_info_t {
  int32_t found = 0;    // 1: an entry for the port was found and its ids read
  int32_t latency = 0;  // its "LatencyTimer", ms
  int32_t vid = 0;      // the digits after "VID_" read as decimal (0403 -> 403)
  int32_t pid = 0;      // the digits after "+PID_" read as decimal
  int32_t kind = 2;     // 2: no entry for the port; 0: an entry was found
};

inline bool operator==(const ftdi_info_t& a, const ftdi_info_t& b) {
  return a.found == b.found && a.latency == b.latency && a.vid == b.vid && a.pid == b.pid &&
         a.kind == b.kind;
}

// Optional trace of what the lookup saw, one line per converter entry.
using ScanNote = std::function<void(const std::string&)>;

// Every entry's "LatencyTimer" is read as a 32-bit integer whether or not
// its port matches; a value of another type throws RegistryError, which is
// not caught here. The last matching entry in registry order decides.
ftdi_info_t ftdi_info(RegistryView& reg, const std::string& port, const ScanNote& note = {});

// Reads "VID_%04d+PID_%04d" at the start of name: at most four digits each,
// each number ending at the first non-digit. False unless both are read.
bool read_ftdi_ids(const std::string& name, int32_t& vid, int32_t& pid);

}  // namespace mrx
