// The simulator's own CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial value
// 0xFFFFFFFF, not reflected, no final XOR), bit by bit, as the instrument's
// CRC unit computes it. It shares nothing with the tool it judges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrx {

inline constexpr uint32_t kSimCrcInit = 0xFFFFFFFFu;

// Bytes in order, each most significant bit first, into the register crc.
uint32_t sim_crc_bytes(const uint8_t* bytes, size_t n, uint32_t crc = kSimCrcInit);
// 32-bit words, each most significant byte first.
uint32_t sim_crc_words(const uint32_t* words, size_t count, uint32_t crc = kSimCrcInit);
// A flash image read as little-endian words (size / 4 of them), as the
// bootloader's "si crc auto" reads its application areas.
uint32_t sim_flash_crc(const uint8_t* bytes, size_t size);

}  // namespace mrx
