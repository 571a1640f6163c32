// The urbinary file layout.
#include "loadfile/urbinary.h"

#include <cstdint>

namespace mrx {

namespace {

struct Part {
  const char* head;
  size_t first_word;
  size_t word_count;
};

constexpr Part kParts[2] = {
    {"const uint32_t app_0[] = {", 0x0000, 0x1000},
    {"const uint32_t app_1[] = {", 0x3000, 0x5000},
};

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string urbinary_text(const Image& image, int part) {
  const Part& p = kParts[part == 0 ? 0 : 1];
  std::string out;
  out.reserve(32 + p.word_count * 11 + p.word_count / 16 + 4);
  out += p.head;
  out += '\r';
  for (size_t i = 0; i < p.word_count; ++i) {
    const size_t at = 4 * (p.first_word + i);
    uint32_t w = 0xFFFFFFFFu;
    if (at + 4 <= image.size())
      w = static_cast<uint32_t>(image[at]) | static_cast<uint32_t>(image[at + 1]) << 8 |
          static_cast<uint32_t>(image[at + 2]) << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
    char word[11] = {'0', 'x'};
    for (int d = 0; d < 8; ++d) word[2 + d] = kHex[(w >> (28 - 4 * d)) & 0xF];
    word[10] = ',';
    out.append(word, sizeof word);
    if ((i + 1) % 16 == 0) out += '\r';
  }
  out += "\r};";
  return out;
}

}  // namespace mrx
