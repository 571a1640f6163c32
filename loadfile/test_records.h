// Helpers for the tests and benchmarks: S-record lines built by the published rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "loadfile/srec.h"

namespace mrx::testing {

// An S3 line for the given address and data bytes, with the count and the
// checksum of the published S-record rule.
inline std::string s3_line(uint32_t address, const std::vector<uint8_t>& bytes) {
  const unsigned count = static_cast<unsigned>(bytes.size()) + 5;
  unsigned sum = count + (address & 0xFF) + ((address >> 8) & 0xFF) + ((address >> 16) & 0xFF) +
                 (address >> 24);
  char text[16];
  std::snprintf(text, sizeof text, "S3%02X%08X", count & 0xFF, static_cast<unsigned>(address));
  std::string line = text;
  for (uint8_t b : bytes) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  std::snprintf(text, sizeof text, "%02X", ~sum & 0xFF);
  return line + text;
}

// n bytes counting up from first.
inline std::vector<uint8_t> counting(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// The record rules read literally: every field through xtoi over its own
// characters, the line padded with NUL.
inline int reference_sr2s(const char* line, rec_t& rec, AddressWindow window) {
  char buf[kLineBufferSize + 96] = {};
  std::strncpy(buf, line, kLineBufferSize - 1);
  auto field = [&](size_t col, size_t width) {
    char t[9] = {};
    std::memcpy(t, buf + col, width);
    return xtoi(t);
  };
  if (buf[0] != 'S' || (buf[1] != '0' && buf[1] != '3' && buf[1] != '7')) {
    rec.type = -1;
    return SR_BAD_REC;
  }
  rec.type = buf[1] - '0';
  if (rec.type == 7) return SR_OK;
  rec.count = field(2, 2);
  rec.words = (rec.count - 5u) / 4u;
  if (rec.words == 0 || rec.count - 5u > 35u) return SR_BAD_LEN;
  rec.address = field(4, 8);
  if (rec.type == 3 && (rec.address < window.base || rec.address > window.end))
    return SR_BAD_ADR;
  for (uint32_t i = 0; i < rec.words; ++i) {
    const char* f = buf + 12 + 8 * i;
    if (rec.type == 3) {
      const char t[9] = {f[6], f[7], f[4], f[5], f[2], f[3], f[0], f[1], 0};
      rec.data[i] = xtoi(t);
    } else {
      rec.data[i] = field(12 + 8 * i, 8);
    }
  }
  const uint32_t cs = field(12 + 8 * rec.words, 2);
  if (rec.type == 0) return SR_OK;
  uint32_t sum = cs;
  for (uint32_t v : {rec.count, rec.address}) sum += (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF) + (v >> 24);
  for (uint32_t i = 0; i < rec.words; ++i) {
    const uint32_t v = rec.data[i];
    sum += (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF) + (v >> 24);
  }
  return (sum & 0xFF) == 0xFF ? SR_OK : SR_BAD_CS;
}

}  // namespace mrx::testing
