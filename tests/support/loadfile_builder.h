// Valid application loadfiles for tests and benchmarks: an S0 CRC record
// (unless left out), S3 records of 16 bytes from 0x08020000 upwards, any
// further records, and an S7 record last.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loadfile/image.h"

namespace mrx::testing {

struct Loadfile {
  std::vector<std::string> lines;
  Image image;       // the application image the records give
  uint32_t crc = 0;  // its CRC, as the S0 record holds it
};

struct LoadfileSpec {
  int records = 4;
  // Byte b of record r; the default pattern is ((r * 37 + b * 11 + 5) & 0xFF).
  std::function<uint8_t(int record, int byte)> byte;
  // Records after the counted ones: an address and its data bytes.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> extra;
  bool with_s0 = true;
  std::string s7 = "S70508020000F0";
};

Loadfile build_loadfile(const LoadfileSpec& spec);

// The lines of an application loadfile of `records` records, default pattern.
std::vector<std::string> make_loadfile(int records, bool with_s0 = true);

}  // namespace mrx::testing
