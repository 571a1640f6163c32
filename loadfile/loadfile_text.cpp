#include "loadfile/loadfile_text.h"

#include <cstring>

#include "files/textfile.h"

namespace mrx {

namespace {

// Thrown by the reading sink to stop at the size bound.
struct TooLarge {};

}  // namespace

std::string too_large_reason() {
  return "larger than " + std::to_string(kMaxLoadfileBytes >> 20) + " MiB, too large for a loadfile";
}

LoadfileText::LoadfileText(std::string text) : text_(std::move(text)) {
  const char* const begin = text_.data();
  const char* const end = begin + text_.size();
  const char* p = begin;
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\n' && *q != '\r') ++q;
    ends_.push_back(static_cast<uint32_t>(q - begin));
    if (q == end) break;
    p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
  }
}

std::string_view LoadfileText::line(size_t index) const {
  size_t start = 0;
  if (index > 0) {
    const size_t brk = ends_[index - 1];
    start = brk + ((text_[brk] == '\r' && brk + 1 < text_.size() && text_[brk + 1] == '\n') ? 2 : 1);
  }
  return std::string_view(text_).substr(start, ends_[index] - start);
}

std::vector<std::string> LoadfileText::lines() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.emplace_back(line(i));
  return out;
}

LineSource LoadfileText::source() const {
  return LineSource{size(), [this](size_t i) { return std::string(line(i)); }};
}

bool load_loadfile(const std::string& path, LoadfileText& text, std::string& error) {
  std::string bytes;
  try {
    const bool ok = read_file_chunks(
        path,
        [&](std::string_view chunk) {
          if (chunk.size() > kMaxLoadfileBytes - bytes.size()) throw TooLarge{};
          bytes.append(chunk);
        },
        error);
    if (!ok) return false;
  } catch (const TooLarge&) {
    error = too_large_reason();
    return false;
  }
  text = LoadfileText(std::move(bytes));
  return true;
}

}  // namespace mrx
