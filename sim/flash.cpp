#include "sim/flash.h"

#include <algorithm>
#include <cstring>

#include "sim/sim_crc.h"

namespace mrx {

SimFlash::SimFlash() : bytes_(kSize, 0xFF) {
  for (uint32_t i = 0; i < kAppBase - kBase; ++i)
    bytes_[i] = static_cast<uint8_t>((i * 13u + 5u) & 0x7Fu);
  for (uint32_t i = 0; i < 0x400; ++i)
    bytes_[kAppBase - kBase + i] = static_cast<uint8_t>((i * 31u + 7u) & 0xFFu);
  // Every new flash holds the same: its CRC once.
  static const uint32_t factory_crc = sim_flash_crc(bytes_.data() + (kAppBase - kBase), kAppSize);
  crc_ = factory_crc;
  crc_known_ = true;
}

bool SimFlash::area(int n, uint32_t& base, uint32_t& size) {
  if (n < 0 || n >= kAreas) return false;
  if (n < 4) {
    base = kBase + 0x4000u * static_cast<uint32_t>(n);
    size = 0x4000u;
  } else if (n == 4) {
    base = kBase + 0x10000u;
    size = 0x10000u;
  } else {
    base = kAppBase + 0x20000u * static_cast<uint32_t>(n - 5);
    size = 0x20000u;
  }
  return true;
}

bool SimFlash::erase(int n) {
  uint32_t base = 0, size = 0;
  if (!area(n, base, size)) return false;
  std::fill_n(bytes_.begin() + (base - kBase), size, uint8_t{0xFF});
  crc_known_ = false;
  return true;
}

bool SimFlash::program(uint32_t address, const uint8_t* data, size_t len) {
  if (address < kAppBase || address - kBase > kSize || len > kSize - (address - kBase))
    return false;
  uint8_t* dst = bytes_.data() + (address - kBase);
  for (size_t i = 0; i < len; ++i)
    if (dst[i] != 0xFF) return false;
  std::memcpy(dst, data, len);
  crc_known_ = false;
  return true;
}

bool SimFlash::restore(uint32_t address, const uint8_t* data, size_t len) {
  if (address < kBase || address - kBase > kSize || len > kSize - (address - kBase)) return false;
  std::memcpy(bytes_.data() + (address - kBase), data, len);
  crc_known_ = false;
  return true;
}

uint8_t SimFlash::at(uint32_t address) const {
  if (address < kBase || address - kBase >= kSize) return 0xFF;
  return bytes_[address - kBase];
}

uint32_t SimFlash::app_crc() const {
  if (!crc_known_) {
    crc_ = sim_flash_crc(bytes_.data() + (kAppBase - kBase), kAppSize);
    crc_known_ = true;
  }
  return crc_;
}

}  // namespace mrx
