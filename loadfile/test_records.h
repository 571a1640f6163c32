// Helpers for the tests and benchmarks: S-record lines built by the published rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace mrx::testing
