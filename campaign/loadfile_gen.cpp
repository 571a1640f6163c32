#include "campaign/loadfile_gen.h"

#include <algorithm>
#include <cstdio>

#include "sim/sim_crc.h"

namespace mrx::campaign {

namespace {

// "S<type>" + count + the bytes + checksum (ones' complement of the sum).
std::string srecord(char type, const std::vector<uint8_t>& body) {
  std::string out = {'S', type};
  char hex[3];
  unsigned sum = static_cast<unsigned>(body.size() + 1);
  std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(body.size() + 1));
  out += hex;
  for (uint8_t b : body) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    out += hex;
    sum += b;
  }
  std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFFu);
  out += hex;
  return out;
}

void put_be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<uint8_t>(x >> shift));
}

}  // namespace

int max_records(int bytes_per_record) {
  return static_cast<int>(kAppSize / static_cast<uint32_t>(bytes_per_record));
}

GenLoadfile make_loadfile(int records, int bytes_per_record, std::mt19937_64& rng) {
  GenLoadfile f;
  records = std::clamp(records, 0, max_records(bytes_per_record));
  f.records = records;
  std::vector<uint8_t> flash(kAppSize, 0xFF);
  std::vector<std::string> s3;
  s3.reserve(static_cast<size_t>(records));
  std::vector<uint8_t> body;
  for (int k = 0; k < records; ++k) {
    const uint32_t offset = static_cast<uint32_t>(k * bytes_per_record);
    body.clear();
    put_be32(body, kAppBase + offset);
    for (int i = 0; i < bytes_per_record; ++i) {
      const auto b = static_cast<uint8_t>(rng());
      body.push_back(b);
      flash[offset + static_cast<uint32_t>(i)] = b;
    }
    s3.push_back(srecord('3', body));
  }
  f.crc = sim_flash_crc(flash.data(), flash.size());
  body.clear();
  put_be32(body, 0);                 // address
  put_be32(body, 0x4D525835u);       // "MRX5"
  put_be32(body, f.crc);
  f.lines.push_back(srecord('0', body));
  f.lines.insert(f.lines.end(), s3.begin(), s3.end());
  body.clear();
  put_be32(body, kAppBase);
  f.lines.push_back(srecord('7', body));
  return f;
}

}  // namespace mrx::campaign
