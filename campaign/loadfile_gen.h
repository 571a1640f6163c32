// The campaign's own loadfiles: random content and size, S3 records from
// 0x08020000, an S0 CRC record whose CRC comes from the simulator's CRC,
// never from the tool's.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mrx::campaign {

inline constexpr uint32_t kAppBase = 0x08020000u;
inline constexpr uint32_t kAppSize = 0xE0000u;

struct GenLoadfile {
  std::vector<std::string> lines;  // S0, the S3 records, S7
  uint32_t crc = 0;                // of the whole application flash it makes
  int records = 0;
};

// `records` S3 records of `bytes_per_record` bytes each (a multiple of 4,
// 4..64), back to back from kAppBase, with random data; at most what fits.
GenLoadfile make_loadfile(int records, int bytes_per_record, std::mt19937_64& rng);

// The largest record count for that record size: a full image.
int max_records(int bytes_per_record);

}  // namespace mrx::campaign
