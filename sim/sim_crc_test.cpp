// The simulator's CRC against the published check values.
#include "sim/sim_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace mrx {
namespace {

TEST(SimCrc, PublishedCheckValues) {
  const char* check = "123456789";
  EXPECT_EQ(sim_crc_bytes(reinterpret_cast<const uint8_t*>(check), std::strlen(check)),
            0x0376E6E7u);
  const uint32_t words[] = {0x31323334u, 0x35363738u};
  EXPECT_EQ(sim_crc_words(words, 2), 0x49E3C2FBu);
  EXPECT_EQ(sim_crc_words(words, 0), 0xFFFFFFFFu);
  const uint32_t zero = 0;
  EXPECT_EQ(sim_crc_words(&zero, 1), 0xC704DD7Bu);
}

TEST(SimCrc, FlashIsReadAsLittleEndianWords) {
  // "4321" "8765" in flash are the words 0x31323334, 0x35363738.
  const uint8_t flash[] = {'4', '3', '2', '1', '8', '7', '6', '5'};
  EXPECT_EQ(sim_flash_crc(flash, sizeof flash), 0x49E3C2FBu);
  // A blank application flash (0xE0000 bytes of 0xFF).
  const std::vector<uint8_t> blank(0xE0000, 0xFF);
  EXPECT_EQ(sim_flash_crc(blank.data(), blank.size()), 0x5F992ED8u);
}

}  // namespace
}  // namespace mrx
