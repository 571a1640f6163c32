// The loadfile image, its CRC and the S0 CRC record.
#include "loadfile/image.h"

#include <array>
#include <cstdio>
#include <cstring>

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

// The reading loop, over any way of getting line i as a string view.
template <typename GetLine>
LoadResult read_lines(size_t count, GetLine&& get_line, Image& image, AddressWindow window) {
  image.assign(kImageSize, 0xFF);
  LoadResult result;
  rec_t rec{};
  char buffer[kLineBufferSize];
  for (size_t i = 0; i < count; ++i) {
    std::string_view line = get_line(i);
    const auto index = static_cast<uint32_t>(i);
    if (line.size() >= kLineBufferSize) {
      // Does not fit the line buffer with its NUL.
      result.status = SR_BAD_LEN;
      result.failing_line = index;
      return result;
    }
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';

    int rc = sr2s(buffer, rec, window);
    if (rc != SR_OK) {
      result.status = rc;
      result.failing_line = index;
      return result;
    }
    if (rec.type == 3) {
      const uint32_t offset = rec.address - window.base;
      const size_t bytes = 4 * static_cast<size_t>(rec.words);
      if (offset > kImageSize || kImageSize - offset < bytes) {
        result.status = SR_PAST_END;
        result.failing_line = index;
        return result;
      }
      uint8_t* dst = image.data() + offset;
      for (uint32_t w = 0; w < rec.words; ++w) {
        const uint32_t v = rec.data[w];
        dst[4 * w + 0] = static_cast<uint8_t>(v);
        dst[4 * w + 1] = static_cast<uint8_t>(v >> 8);
        dst[4 * w + 2] = static_cast<uint8_t>(v >> 16);
        dst[4 * w + 3] = static_cast<uint8_t>(v >> 24);
      }
    } else if (rec.type == 0) {
      result.tag = rec.data[0];
      if (rec.words >= 2)
        result.stored_crc = rec.data[1];
      else
        result.stored_crc.reset();
    }
  }
  result.status = SR_OK;
  return result;
}

}  // namespace

Image blank_image() { return Image(kImageSize, 0xFF); }

LoadResult read_loadfile(const LineSource& lines, Image& image, AddressWindow window) {
  std::string current;
  return read_lines(
      lines.count,
      [&](size_t i) {
        current = lines.line(i);
        return std::string_view(current);
      },
      image, window);
}

LoadResult read_loadfile(const std::vector<std::string>& lines, Image& image,
                         AddressWindow window) {
  return read_lines(
      lines.size(), [&](size_t i) { return std::string_view(lines[i]); }, image, window);
}

LoadResult read_loadfile(const std::vector<std::string>& lines, Image& image) {
  return read_loadfile(lines, image, AddressWindow{load_base_adr, load_end_adr});
}

uint32_t gen_crc32(const uint32_t* words, size_t count) {
  uint32_t crc = 0xFFFFFFFF;
  size_t i = 0;
  for (; i + 2 <= count; i += 2) crc = crc_two_words(crc, words[i], words[i + 1]);
  if (i < count) crc = crc_word(crc, words[i]);
  return crc;
}

uint32_t image_crc(const uint8_t* bytes, size_t size) {
  const size_t count = size / 4;
  uint32_t crc = 0xFFFFFFFF;
  size_t i = 0;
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

std::string s0_crc_record(uint32_t crc) {
  uint32_t sum = 0x0D + 0x4D + 0x52 + 0x58 + 0x35;
  sum += (crc & 0xFF) + ((crc >> 8) & 0xFF) + ((crc >> 16) & 0xFF) + (crc >> 24);
  const unsigned checksum = ~sum & 0xFFu;
  char text[40];
  std::snprintf(text, sizeof text, "S00D000000004D525835%08X%02X", static_cast<unsigned>(crc),
                checksum);
  return text;
}

bool loadfile_accepted(const LoadResult& result, uint32_t crc) {
  return result.status == SR_OK && result.tag == kDeviceTag && result.stored_crc == crc;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace mrx
