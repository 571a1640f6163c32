// The CRC engine of loadfiles and the instrument: CRC-32/MPEG-2 (polynomial
// 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final XOR).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrx {

// CRC-32/MPEG-2 over 32-bit words, each fed most significant byte first.
uint32_t gen_crc32(const uint32_t* words, size_t count);
// The same CRC over the little-endian words of a byte buffer (size / 4 words).
uint32_t image_crc(const uint8_t* bytes, size_t size);
// The register after folding those words into register crc: image_crc is
// crc_bytes(0xFFFFFFFF, ...), and a buffer may be folded in pieces.
uint32_t crc_bytes(uint32_t crc, const uint8_t* bytes, size_t size);

// Incremental form: mode 1 seeds the state, 0 folds one word, 2 returns the
// state; any other mode returns 0. The state is process-wide.
uint32_t gen_crc32w(uint32_t value, int mode);

}  // namespace mrx
