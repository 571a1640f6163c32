// Whether the update can send a loadfile as it stands. The update sends
// lines 1 to N-2 as "sr " + line + "\r" from a 1024-byte command buffer (its
// NUL included) and never sends the first and the last line. A loadfile that
// passes the reading and the CRC test can still fail after the flash was
// erased; this check finds those files before any port is opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mrx {

inline constexpr size_t kRecordCommandBuffer = 1024;
// The longest line that fits the command: 1024 - "sr " - "\r" - NUL.
inline constexpr size_t kMaxSentLine = kRecordCommandBuffer - 5;

// Visits the lines in order (index from 0) and keeps the first problem:
// - a first or last line that is a data (S3) record: its data never reaches
//   the flash;
// - a sent line longer than kMaxSentLine;
// - a sent line holding a byte that is not printable ASCII: a NUL cuts the
//   command short, a control character or another byte changes it.
// The problem is a log line ending in the line's 0-based index in
// parentheses, as the reader's status lines number them.
class SendCheck {
 public:
  explicit SendCheck(size_t line_count) : count_(line_count) {}
  void add(size_t index, std::string_view line);
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  size_t count_;
  std::optional<std::string> problem_;
};

}  // namespace mrx
