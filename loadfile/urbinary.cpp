// The urbinary file layout, and writing a file without leaving half of it.
#include "loadfile/urbinary.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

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

namespace fs = std::filesystem;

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

bool write_file_replacing(const std::string& dir, const std::string& name,
                          const std::string& content) {
  std::error_code ec;
  const fs::path target = fs::path(dir) / name;
  std::random_device rd;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
  const fs::path temp = fs::path(dir) / (name + suffix);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    // Some platforms refuse to rename over an existing file.
    std::error_code ec2;
    if (fs::is_regular_file(target, ec2)) {
      fs::remove(target, ec2);
      ec.clear();
      fs::rename(temp, target, ec);
    }
  }
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace mrx
