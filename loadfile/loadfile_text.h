// A loadfile's text as one buffer with the end of every line, so that a file
// of many short lines costs little more than its own size. Lines are split
// at LF, CR LF and CR, without the break characters; a final line break adds
// no empty line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loadfile/image.h"

namespace mrx {

// The largest loadfile read: many times a full image in the shortest records
// (about 5.5 MB), far below what would strain memory.
inline constexpr size_t kMaxLoadfileBytes = size_t{32} << 20;
// "larger than 32 MiB, too large for a loadfile"
std::string too_large_reason();

class LoadfileText {
 public:
  LoadfileText() = default;
  explicit LoadfileText(std::string text);

  size_t size() const { return ends_.size(); }  // number of lines
  std::string_view line(size_t index) const;    // index < size()
  std::vector<std::string> lines() const;       // copies of all lines
  // The lines for read_loadfile; valid while this object lives.
  LineSource source() const;

 private:
  std::string text_;
  std::vector<uint32_t> ends_;  // where line i ends (its break, or the text's end)
};

// Reads the file at path, read-only. On failure returns false with a short
// reason in error, also for a file larger than kMaxLoadfileBytes.
bool load_loadfile(const std::string& path, LoadfileText& text, std::string& error);

}  // namespace mrx
