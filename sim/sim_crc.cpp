#include "sim/sim_crc.h"

namespace mrx {

namespace {

uint32_t feed_byte(uint32_t crc, uint8_t byte) {
  crc ^= uint32_t{byte} << 24;
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  return crc;
}

}  // namespace

uint32_t sim_crc_bytes(const uint8_t* bytes, size_t n, uint32_t crc) {
  for (size_t i = 0; i < n; ++i) crc = feed_byte(crc, bytes[i]);
  return crc;
}

uint32_t sim_crc_words(const uint32_t* words, size_t count, uint32_t crc) {
  for (size_t i = 0; i < count; ++i)
    for (int shift = 24; shift >= 0; shift -= 8)
      crc = feed_byte(crc, static_cast<uint8_t>(words[i] >> shift));
  return crc;
}

uint32_t sim_flash_crc(const uint8_t* bytes, size_t size) {
  uint32_t crc = kSimCrcInit;
  for (size_t i = 0; i + 4 <= size; i += 4)
    for (int k = 3; k >= 0; --k) crc = feed_byte(crc, bytes[i + static_cast<size_t>(k)]);
  return crc;
}

}  // namespace mrx
