// Reading the words of a command line, for the instrument model.
#pragma once

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace mrx {

// The words of a line, split at blanks.
inline std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// A plain decimal number ("12.5"), finite; false for anything else.
inline bool parse_number(std::string_view text, double& out) {
  if (text.empty() || text.size() > 32) return false;
  const char* end = text.data() + text.size();
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A decimal integer; false for anything else.
inline bool parse_integer(std::string_view text, long& out) {
  if (text.empty() || text.size() > 12) return false;
  const char* end = text.data() + text.size();
  long v = 0;
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end) return false;
  out = v;
  return true;
}

// The value of a hex digit, -1 for anything else.
inline int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace mrx
