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
//   command short, a control character or another byte changes it;
// - a sent record holding an 'x' in its count, address, data or checksum
//   field: the reader skips it, the bootloader receives the line verbatim.
// The problem is a log line ending in the line's 0-based index in
// parentheses, as the reader's status lines number them.
//
// The number of lines may be given up front, or found while the lines go
// by (a file read in pieces): then finish() names it after the last line.
class SendCheck {
 public:
  SendCheck() = default;
  explicit SendCheck(size_t line_count) : count_(line_count) {}
  void add(size_t index, std::string_view line);
  // The same for a data record that the reader took as "S3" and hex digits
  // only, of at most kPlainS3Reach characters: nothing in it to refuse as a
  // sent line, so most such lines need no more than their index.
  void add_plain_record(size_t index, std::string_view line) {
    if (index == 0 || problem_ || as_sent_ || count_ != kUnknown) return add(index, line);
    have_line_ = true;
    index_ = index;
    is_data_ = true;
  }
  void finish(size_t line_count);
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  void settle_previous();

  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  size_t count_ = kUnknown;
  std::optional<std::string> problem_;
  // The latest line, judged as a sent line and as the last one; which
  // applies is known once the next line comes or the count is known.
  size_t index_ = 0;
  bool have_line_ = false;
  bool is_data_ = false;
  std::optional<std::string> as_sent_;
};

}  // namespace mrx
