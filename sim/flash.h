// The instrument's flash: 1 MiB from 0x08000000 in the areas of an STM32F4
// (four of 16 KiB, one of 64 KiB, seven of 128 KiB). Areas 0..4 hold the
// bootloader; the application lives in areas 5..11, where alone records
// can be programmed, and only onto erased bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrx {

class SimFlash {
 public:
  static constexpr uint32_t kBase = 0x08000000u;
  static constexpr uint32_t kSize = 0x100000u;
  static constexpr uint32_t kAppBase = 0x08020000u;  // first application area
  static constexpr uint32_t kAppSize = kBase + kSize - kAppBase;  // 0xE0000
  static constexpr int kAreas = 12;                   // areas 0..11
  static constexpr int kFirstAppArea = 5;

  // A bootloader in areas 0..4 and a small application; the rest erased.
  SimFlash();

  // Area n: first address and size; false for an unknown area.
  static bool area(int n, uint32_t& base, uint32_t& size);
  // Erases area n (0xFF); false for an unknown area.
  bool erase(int n);
  // Writes len bytes at address when all of them lie in the application
  // areas and are erased; false, and nothing written, otherwise.
  bool program(uint32_t address, const uint8_t* data, size_t len);

  // Puts back bytes as they were (a flash operation cut short); false,
  // and nothing written, outside the flash.
  bool restore(uint32_t address, const uint8_t* data, size_t len);

  uint8_t at(uint32_t address) const;  // 0xFF outside the flash
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The CRC of the application areas as they stand (that of "si crc auto"),
  // by the simulator's own CRC; kept until the flash changes.
  uint32_t app_crc() const;

 private:
  std::vector<uint8_t> bytes_;
  mutable uint32_t crc_ = 0;
  mutable bool crc_known_ = false;
};

}  // namespace mrx
