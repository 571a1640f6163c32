#include "loadfile/sendable.h"

// SSE2 for the byte test where the target always has it.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define MRX_SSE2 1
#include <emmintrin.h>
#else
#define MRX_SSE2 0
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace mrx {

namespace {

std::string numbered(const std::string& text, size_t index) {
  return text + " (" + std::to_string(index) + ")";
}

// The field of an S-record a column lies in.
const char* field_at(size_t column) {
  if (column < 4) return "count";
  if (column < 12) return "address";
  return "data or checksum";
}

// Bytes a sent line may hold as they are: printable ASCII but 'x'.
struct PlainTable {
  bool v[256];
};

constexpr PlainTable make_plain_table() {
  PlainTable t{};
  for (int c = 0x20; c < 0x7F; ++c) t.v[c] = c != 'x';
  return t;
}

constexpr PlainTable kPlain = make_plain_table();

// True when every byte is printable ASCII but 'x'. Sixteen bytes at a time
// with SSE2 (signed compares: bytes from 0x80 on count as below 0x20), else
// eight: a word with a byte below 0x20, above 0x7E or equal to 'x' is looked
// at byte by byte (the tests are exact for whether a word has one).
bool all_plain(std::string_view line) {
  const char* p = line.data();
  size_t n = line.size();
#if MRX_SSE2
  if (n >= 16) {
    const __m128i low = _mm_set1_epi8(0x20), high = _mm_set1_epi8(0x7E), x = _mm_set1_epi8('x');
    auto bad = [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i b = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, low), _mm_cmpgt_epi8(v, high)),
                                     _mm_cmpeq_epi8(v, x));
      return _mm_movemask_epi8(b) != 0;
    };
    for (size_t at = 0; at + 16 <= n; at += 16)
      if (bad(p + at)) return false;
    return !bad(p + n - 16);  // the rest, overlapping what was seen
  }
#else
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    const uint64_t below = (v - kOnes * 0x20) & ~v & kHigh;
    const uint64_t above = ((v + kOnes * (127 - 0x7E)) | v) & kHigh;
    const uint64_t x = v ^ (kOnes * 'x');
    const uint64_t is_x = (x - kOnes) & ~x & kHigh;
    if ((below | above | is_x) != 0) break;
  }
#endif
  for (; n > 0; ++p, --n)
    if (!kPlain.v[static_cast<unsigned char>(*p)]) return false;
  return true;
}

// Why a line between the first and the last cannot be sent as it stands.
std::optional<std::string> sent_line_problem(std::string_view line, size_t index) {
  if (line.size() > kMaxSentLine) return numbered("record too long for the sr command", index);
  if (all_plain(line)) return std::nullopt;  // the common case, in one pass
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) continue;
    char text[64];
    std::snprintf(text, sizeof text, "record holds byte 0x%02x, the sr command would change", c);
    return numbered(text, index);
  }
  if (line.size() > 2 && line[0] == 'S') {
    const size_t x = line.find('x', 2);
    if (x != std::string_view::npos)
      return numbered(std::string("record holds an 'x' in its ") + field_at(x) +
                          " field, which the reader skips and the bootloader would not",
                      index);
  }
  return std::nullopt;
}

}  // namespace

void SendCheck::settle_previous() {
  // A line followed by another was not the last: judged as a sent line.
  if (have_line_ && !problem_ && index_ > 0 && as_sent_) problem_ = std::move(as_sent_);
  have_line_ = false;
  as_sent_.reset();
}

void SendCheck::add(size_t index, std::string_view line) {
  settle_previous();
  if (problem_) return;
  have_line_ = true;
  index_ = index;
  is_data_ = line.substr(0, 2) == "S3";
  if (index == 0) {
    if (is_data_) problem_ = numbered("first line is a data record, never sent", index);
  } else {
    as_sent_ = sent_line_problem(line, index);
  }
  if (count_ != kUnknown && index + 1 == count_) finish(count_);
}

void SendCheck::finish(size_t line_count) {
  if (!have_line_ || problem_) return;
  if (index_ + 1 != line_count) {
    settle_previous();  // lines came after it that were not shown here
    return;
  }
  have_line_ = false;
  as_sent_.reset();
  if (index_ > 0 && is_data_) problem_ = numbered("last line is a data record, never sent", index_);
}

}  // namespace mrx
