#include "loadfile/sendable.h"

#include <cstdio>

namespace mrx {

namespace {

std::string numbered(const std::string& text, size_t index) {
  return text + " (" + std::to_string(index) + ")";
}

}  // namespace

void SendCheck::add(size_t index, std::string_view line) {
  if (problem_) return;
  const bool first = index == 0;
  const bool last = index + 1 == count_;
  if (first || last) {
    if (line.substr(0, 2) == "S3")
      problem_ = numbered(first ? "first line is a data record, never sent"
                                : "last line is a data record, never sent",
                          index);
    return;
  }
  if (line.size() > kMaxSentLine) {
    problem_ = numbered("record too long for the sr command", index);
    return;
  }
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) continue;
    char text[64];
    std::snprintf(text, sizeof text, "record holds byte 0x%02x, the sr command would change", c);
    problem_ = numbered(text, index);
    return;
  }
}

}  // namespace mrx
