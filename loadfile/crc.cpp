// The CRC engine: CRC-32/MPEG-2 over 32-bit words, by slicing tables and,
// where the CPU has it, carry-less multiplication.
#include "loadfile/crc.h"

// Carry-less multiplication for the CRC where the compiler and CPU offer it.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MRX_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define MRX_CRC_CLMUL 0
#endif
#include <array>

namespace mrx {

namespace {

constexpr uint32_t kPoly = 0x04C11DB7;

// Slicing tables for the MSB-first CRC: table[k][b] is the CRC register after
// feeding byte b followed by k zero bytes into a zero register. Together they
// give the result of the bit-by-bit definition eight bytes at a time.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ kPoly : crc << 1;
    t[0][b] = crc;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}

constexpr CrcTables kTables = make_tables();

// One word folded into the register.
inline uint32_t crc_word(uint32_t crc, uint32_t word) {
  uint32_t x = crc ^ word;
  return kTables[3][x >> 24] ^ kTables[2][(x >> 16) & 0xFF] ^ kTables[1][(x >> 8) & 0xFF] ^
         kTables[0][x & 0xFF];
}

// Two words folded into the register at once.
inline uint32_t crc_two_words(uint32_t crc, uint32_t w0, uint32_t w1) {
  uint32_t x = crc ^ w0;
  return kTables[7][x >> 24] ^ kTables[6][(x >> 16) & 0xFF] ^ kTables[5][(x >> 8) & 0xFF] ^
         kTables[4][x & 0xFF] ^ kTables[3][w1 >> 24] ^ kTables[2][(w1 >> 16) & 0xFF] ^
         kTables[1][(w1 >> 8) & 0xFF] ^ kTables[0][w1 & 0xFF];
}

inline uint32_t le_word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t crc32w_state = 0;

// a * b modulo the CRC polynomial (bit 31 the highest power).
constexpr uint32_t mulmod(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 31; i >= 0; --i) {
    r = (r & 0x80000000u) ? (r << 1) ^ kPoly : r << 1;
    if ((b >> i) & 1) r ^= a;
  }
  return r;
}

// x^n modulo the CRC polynomial.
constexpr uint32_t xpow(uint64_t n) {
  uint32_t result = 1, base = 2;
  for (; n != 0; n >>= 1) {
    if (n & 1) result = mulmod(result, base);
    base = mulmod(base, base);
  }
  return result;
}

#if MRX_CRC_CLMUL
// Carry-less multiplication folds the data 64 bytes at a time. The register
// after a message M (from zero) is M(x) * x^32 mod P, so any 128-bit value
// congruent to M modulo P has the same CRC: four accumulators take every
// fourth 16-byte block, each step being acc * x^512 + block, and are joined
// at the end with acc * x^128. A block's four little-endian words, first word
// highest, are its polynomial once the dword order is reversed.
constexpr size_t kMinFoldBlocks = 8;

// One CPUID, on first use: __builtin_cpu_supports would link in a start-up
// routine that runs a dozen of them, each a costly trap under a hypervisor,
// for every command.
bool clmul_available() {
  static const bool yes = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PCLMUL) != 0 &&
           (edx & bit_SSE2) != 0;
  }();
  return yes;
}

__attribute__((target("sse2,pclmul"))) inline __m128i fold_block(__m128i acc, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), _mm_clmulepi64_si128(acc, k, 0x00));
}

__attribute__((target("sse2,pclmul"))) inline __m128i load_block(const uint8_t* p) {
  return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 0x1B);
}

// The register after `blocks` 16-byte blocks (at least kMinFoldBlocks),
// starting from register crc.
__attribute__((target("sse2,pclmul"))) uint32_t crc_fold(uint32_t crc, const uint8_t* p,
                                                         size_t blocks) {
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(xpow(512 + 64)),
                                      static_cast<long long>(xpow(512)));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(xpow(128 + 64)),
                                      static_cast<long long>(xpow(128)));
  // Starting from crc is starting from zero with crc XORed into word 0.
  __m128i a0 = _mm_xor_si128(load_block(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  __m128i a1 = load_block(p + 16);
  __m128i a2 = load_block(p + 32);
  __m128i a3 = load_block(p + 48);
  size_t i = 4;
  for (; i + 4 <= blocks; i += 4) {
    const uint8_t* q = p + 16 * i;
    a0 = _mm_xor_si128(fold_block(a0, k512), load_block(q));
    a1 = _mm_xor_si128(fold_block(a1, k512), load_block(q + 16));
    a2 = _mm_xor_si128(fold_block(a2, k512), load_block(q + 32));
    a3 = _mm_xor_si128(fold_block(a3, k512), load_block(q + 48));
  }
  a1 = _mm_xor_si128(fold_block(a0, k128), a1);
  a2 = _mm_xor_si128(fold_block(a1, k128), a2);
  a3 = _mm_xor_si128(fold_block(a2, k128), a3);
  for (; i < blocks; ++i) a3 = _mm_xor_si128(fold_block(a3, k128), load_block(p + 16 * i));

  alignas(16) uint32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), a3);
  return crc_two_words(crc_two_words(0, w[3], w[2]), w[1], w[0]);
}
#endif

}  // namespace

uint32_t gen_crc32(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFF;
  size_t i = 0;
#if MRX_CRC_CLMUL
  // Words in memory are little-endian here, as the fold reads them.
  if (count >= 4 * kMinFoldBlocks && clmul_available()) {
    crc = crc_fold(crc, reinterpret_cast<const uint8_t*>(words), count / 4);
    i = count / 4 * 4;
  }
#endif
  for (; i + 2 <= count; i += 2) crc = crc_two_words(crc, words[i], words[i + 1]);
  if (i < count) crc = crc_word(crc, words[i]);
  return crc;
}

uint32_t image_crc(const uint8_t* bytes, size_t size) { return crc_bytes(0xFFFFFFFF, bytes, size); }

uint32_t crc_bytes(uint32_t crc, const uint8_t* bytes, size_t size) {
  const size_t count = size / 4;
  size_t i = 0;
#if MRX_CRC_CLMUL
  if (count >= 4 * kMinFoldBlocks && clmul_available()) {
    crc = crc_fold(crc, bytes, count / 4);
    i = count / 4 * 4;
  }
#endif
  for (; i + 2 <= count; i += 2)
    crc = crc_two_words(crc, le_word(bytes + 4 * i), le_word(bytes + 4 * i + 4));
  if (i < count) crc = crc_word(crc, le_word(bytes + 4 * i));
  return crc;
}

uint32_t gen_crc32w(uint32_t value, int mode) {
  switch (mode) {
    case 1: crc32w_state = value; return 0;
    case 0: crc32w_state = crc_word(crc32w_state, value); return 0;
    case 2: return crc32w_state;
    default: return 0;
  }
}

}  // namespace mrx
