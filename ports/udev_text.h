// Text from udev and sysfs, for the *_udev.cpp backends: C strings of any
// length and content from outside, taken in bounded.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace mrx {

inline constexpr std::size_t kMaxUdevText = 255;

// At most kMaxUdevText bytes of s, read no further than that; empty for null.
inline std::string bounded(const char* s) {
  if (!s) return {};
  return std::string(s, strnlen(s, kMaxUdevText));
}

}  // namespace mrx
