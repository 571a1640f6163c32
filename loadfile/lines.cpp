// Splitting a loadfile's text into lines.
#include "loadfile/lines.h"

// SSE2 for the line-break search where the target always has it.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define MRX_SSE2 1
#include <emmintrin.h>
#else
#define MRX_SSE2 0
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace mrx {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;

// High bit set in each byte of v that is zero; the lowest one is exact.
inline uint64_t zero_bytes(uint64_t v) { return (v - kOnes) & ~v & (kOnes << 7); }

}  // namespace

const char* find_line_break(const char* p, const char* end) {
#if MRX_SSE2
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t m = zero_bytes(w ^ (kOnes * '\n')) | zero_bytes(w ^ (kOnes * '\r'));
      if (m != 0) return p + (std::countr_zero(m) >> 3);
      p += 8;
    }
  }
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

namespace {

// Calls fn(line) for each line of text, split at LF, CR LF and CR; a final
// line break adds no empty line.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* q = find_line_break(p, end);
    fn(std::string_view(p, static_cast<size_t>(q - p)));
    if (q == end) return;
    p = q + ((*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1);
  }
}

}  // namespace

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  lines.reserve(count_lines(text));
  for_each_line(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

size_t count_lines(std::string_view text) {
  size_t n = 0;
  for_each_line(text, [&](std::string_view) { ++n; });
  return n;
}

}  // namespace mrx
