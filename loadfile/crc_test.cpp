// The CRC engine against the bit-by-bit definition.
#include "loadfile/crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loadfile/image.h"

namespace mrx {
namespace {

// The CRC exactly as defined: bit by bit, no table.
uint32_t crc_bitwise(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= words[i];
    for (int b = 0; b < 32; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

TEST(GenCrc32, KnownVectors) {
  struct Case {
    std::vector<uint32_t> words;
    uint32_t crc;
  };
  const Case cases[] = {
      {{}, 0xFFFFFFFF},
      {{0x00000000}, 0xC704DD7B},
      {{0x31323334, 0x35363738}, 0x49E3C2FB},  // CRC-32/MPEG-2 of "12345678"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gen_crc32(c.words.data(), c.words.size()), c.crc);
    EXPECT_EQ(crc_bitwise(c.words.data(), c.words.size()), c.crc);
  }
}

TEST(GenCrc32, MatchesBitwiseReferenceOnRandomWords) {
  std::mt19937 rng(12345);
  for (size_t n = 0; n < 70; ++n) {
    std::vector<uint32_t> words(n);
    for (auto& w : words) w = rng();
    EXPECT_EQ(gen_crc32(words.data(), n), crc_bitwise(words.data(), n)) << n;
  }
  // Single words with one bit set reach every table entry's path.
  for (int bit = 0; bit < 32; ++bit) {
    const uint32_t w = 1u << bit;
    EXPECT_EQ(gen_crc32(&w, 1), crc_bitwise(&w, 1)) << bit;
  }
  std::vector<uint32_t> big(kImageWords);
  for (auto& w : big) w = rng();
  EXPECT_EQ(gen_crc32(big.data(), big.size()), crc_bitwise(big.data(), big.size()));
}

TEST(ImageCrc, IsGenCrc32OverLittleEndianWords) {
  std::mt19937 rng(7);
  for (size_t size : {size_t{0}, size_t{3}, size_t{4}, size_t{8}, size_t{12}, size_t{1001}}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<uint32_t> words(size / 4);
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                 static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    EXPECT_EQ(image_crc(bytes.data(), bytes.size()), crc_bitwise(words.data(), words.size()))
        << size;
  }
  EXPECT_EQ(image_crc(blank_image()), 0x5F992ED8u);
}

TEST(ImageCrc, LargeBuffersMatchBitwiseReference) {
  // Large buffers through the folding path (64 bytes a step, then the words
  // left over): sizes that leave 15, 0, 1, 7 and 3 words after the last
  // step, and a full image.
  std::mt19937 rng(11);
  const size_t part = size_t{1} << 16;  // words
  for (size_t words : {2 * part - 1, 2 * part, 2 * part + 1, 3 * part + 7, 4 * part + 3,
                       9 * part + 1, kImageWords}) {
    std::vector<uint8_t> bytes(4 * words + 3);  // a ragged tail is ignored
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::vector<uint32_t> le(words);
    for (size_t i = 0; i < words; ++i)
      le[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
              static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    EXPECT_EQ(image_crc(bytes.data(), bytes.size()), crc_bitwise(le.data(), words)) << words;
  }
}

TEST(GenCrc32w, ModesAndEquivalenceWithGenCrc32) {
  std::mt19937 rng(99);
  std::vector<uint32_t> words(37);
  for (auto& w : words) w = rng();

  EXPECT_EQ(gen_crc32w(0xFFFFFFFF, 1), 0u);
  for (uint32_t w : words) EXPECT_EQ(gen_crc32w(w, 0), 0u);
  const uint32_t state = gen_crc32w(0, 2);
  EXPECT_EQ(state, gen_crc32(words.data(), words.size()));
  // Reading leaves the state alone; unknown modes return 0 and change nothing.
  EXPECT_EQ(gen_crc32w(0x1234, 2), state);
  EXPECT_EQ(gen_crc32w(0x1234, 3), 0u);
  EXPECT_EQ(gen_crc32w(0x1234, -1), 0u);
  EXPECT_EQ(gen_crc32w(0, 2), state);
  // Seeding sets the state as given.
  gen_crc32w(0xDEADBEEF, 1);
  EXPECT_EQ(gen_crc32w(0, 2), 0xDEADBEEFu);
  const uint32_t zero = 0;
  gen_crc32w(0xFFFFFFFF, 1);
  gen_crc32w(0, 0);
  EXPECT_EQ(gen_crc32w(0, 2), gen_crc32(&zero, 1));
}

}  // namespace
}  // namespace mrx
