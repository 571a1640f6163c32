// S-record line reader.
#include "loadfile/srec.h"

// SSE2 for the hex conversion where the target always has it.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define MRX_SSE2 1
#include <emmintrin.h>
#else
#define MRX_SSE2 0
#endif

#include <bit>
#include <cstddef>
#include <cstring>

namespace mrx {

const char* const srecr_str[5] = {"SR_OK", "SR_BAD_LEN", "SR_BAD_ADR", "SR_BAD_CS",
                                  "SR_BAD_REC"};

const char* load_status_name(int status) {
  if (status >= SR_OK && status <= SR_BAD_REC) return srecr_str[status];
  if (status == SR_PAST_END) return "SR_PAST_END: record data runs past the end of the image";
  return "SR_UNKNOWN";
}

uint32_t load_base_adr = kApplicationWindow.base;
uint32_t load_end_adr = kApplicationWindow.end;

namespace {

// Character classes for hex conversion: 0..15 digit values, then these.
constexpr uint8_t kSkip = 16;  // 'x', skipped
constexpr uint8_t kBad = 17;   // anything else: the field reads as 0

struct HexTable {
  uint8_t v[256];
};

constexpr HexTable make_hex_table() {
  HexTable t{};
  for (int c = 0; c < 256; ++c) t.v[c] = kBad;
  for (int c = '0'; c <= '9'; ++c) t.v[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t.v[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t.v[c] = static_cast<uint8_t>(c - 'A' + 10);
  t.v[static_cast<unsigned char>('x')] = kSkip;
  return t;
}

constexpr HexTable kHex = make_hex_table();

inline uint8_t hex_class(char c) { return kHex.v[static_cast<unsigned char>(c)]; }

// Folds one character into a conversion; false when it spoils the field.
inline bool fold(uint32_t& value, char c) {
  const uint8_t d = hex_class(c);
  if (d < 16) {
    value = (value << 4) | d;
    return true;
  }
  return d == kSkip;
}

// The longest prefix of a line that sr2s ever looks at: type, count,
// address, eight data words and the checksum.
constexpr size_t kMaxColumns = 12 + 8 * 8 + 2;

// The line's columns up to kMaxColumns; every column at or past the first
// NUL reads as NUL, and nothing past that NUL is touched.
class Columns {
 public:
  // line holds len characters (at most kMaxColumns) and no NUL among them.
  Columns(const char* line, size_t len) : line_(line), len_(len) {}
  char at(size_t col) const { return col < len_ ? line_[col] : '\0'; }

  // xtoi over the columns first..first+width-1 (width at most 8).
  uint32_t field(size_t first, size_t width) const {
    if (first + width <= len_) {
      uint32_t value = 0;
      for (size_t i = 0; i < width; ++i)
        if (!fold(value, line_[first + i])) return 0;
      return value;
    }
    // The field runs past the end of the line: the conversion stops there.
    char text[9];
    for (size_t i = 0; i < width; ++i) text[i] = at(first + i);
    text[width] = '\0';
    return xtoi(text);
  }

  // An S3 data word: the four byte pairs taken in reverse order, so the
  // first byte of the line ends up in the least significant byte.
  uint32_t reversed_word(size_t first) const {
    if (first + 8 <= len_) {
      const char* p = line_ + first;
      uint32_t value = 0;
      for (int pair = 3; pair >= 0; --pair)
        if (!fold(value, p[2 * pair]) || !fold(value, p[2 * pair + 1])) return 0;
      return value;
    }
    char text[9];
    for (size_t pair = 0; pair < 4; ++pair) {
      text[2 * pair] = at(first + 6 - 2 * pair);
      text[2 * pair + 1] = at(first + 7 - 2 * pair);
    }
    text[8] = '\0';
    return xtoi(text);
  }

 private:
  const char* line_;
  size_t len_;
};

inline uint32_t byte_sum(uint32_t v) {
  return (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24);
}

}  // namespace

uint32_t xtoi(const char* text) {
  uint32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p)
    if (!fold(value, *p)) return 0;
  return value;
}

namespace {

#if MRX_SSE2
// Eight pairs of hex digits at p to eight 16-bit lanes holding a byte each;
// false when any of the sixteen characters is not a digit.
inline bool hex_lanes(const char* p, __m128i& lanes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // As unsigned bytes: a digit is at most 9 in digit, a letter of either
  // case at most 5 in letter; any other character is above both.
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i outside = _mm_min_epu8(_mm_subs_epu8(digit, _mm_set1_epi8(9)),
                                       _mm_subs_epu8(letter, _mm_set1_epi8(5)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) != 0xFFFF) return false;
  // A digit's letter value and a letter's digit value are both above 15.
  const __m128i nibbles = _mm_min_epu8(digit, _mm_add_epi8(letter, _mm_set1_epi8(10)));
  // Each 16-bit lane holds a pair: the first digit low, the second high.
  const __m128i high = _mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x0F)), 4);
  lanes = _mm_or_si128(high, _mm_srli_epi16(nibbles, 8));
  return true;
}
#endif

// Hex text to bytes: pairs of digits at p into out, their sum added to sum.
// False when any character is not a hex digit (an 'x' included: such fields
// take the general path). Sixteen pairs at a time with SSE2, stored whole,
// and the sum kept in registers: reading back bytes stored in smaller
// pieces stalls the processor.
bool decode_hex(const char* p, size_t pairs, uint8_t* out, uint32_t& sum) {
  size_t i = 0;
#if MRX_SSE2
  if (pairs >= 8) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero, a, b;
    for (; i + 16 <= pairs; i += 16) {
      if (!hex_lanes(p + 2 * i, a) || !hex_lanes(p + 2 * i + 16, b)) return false;
      const __m128i bytes = _mm_packus_epi16(a, b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
    }
    if (i + 8 <= pairs) {
      if (!hex_lanes(p + 2 * i, a)) return false;
      const __m128i bytes = _mm_packus_epi16(a, zero);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
      i += 8;
    }
    if (i < pairs) {
      // The last eight pairs overlap those before: only their top bytes are new.
      if (!hex_lanes(p + 2 * (pairs - 8), a)) return false;
      const __m128i bytes = _mm_packus_epi16(a, zero);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + pairs - 8), bytes);
      const __m128i fresh = _mm_srl_epi64(bytes, _mm_cvtsi32_si128(static_cast<int>(8 * (8 - (pairs - i)))));
      sums = _mm_add_epi64(sums, _mm_sad_epu8(fresh, zero));
    }
    sum += static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    return true;
  }
#endif
  uint8_t bad = 0;
  for (; i < pairs; ++i) {
    const uint8_t a = kHex.v[static_cast<unsigned char>(p[2 * i])];
    const uint8_t b = kHex.v[static_cast<unsigned char>(p[2 * i + 1])];
    bad |= a | b;
    out[i] = static_cast<uint8_t>(a << 4 | (b & 0x0F));
    sum += out[i];
  }
  return (bad & 0xF0) == 0;  // kSkip and kBad are above 15
}

// The count and address of an S3 line: the five pairs after "S3", their sum
// added to sum. With SSE2 in registers, from a block of eight pairs that
// takes in three data bytes too (a line too short for them goes pair by pair).
bool decode_head(const char* p, [[maybe_unused]] size_t len, uint32_t& count, uint32_t& address, uint32_t& sum) {
#if MRX_SSE2
  if (len >= 18) {
    __m128i lanes;
    if (!hex_lanes(p + 2, lanes)) return false;
    const __m128i bytes = _mm_packus_epi16(lanes, _mm_setzero_si128());
    const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));  // bytes 0 to 3
    const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
    count = low & 0xFF;
    const uint32_t in_line_order = (low >> 8) | (high << 24);
    address = __builtin_bswap32(in_line_order);
    sum += byte_sum(low) + (high & 0xFF);
    return true;
  }
#endif
  uint8_t head[5];
  if (!decode_hex(p + 2, 5, head, sum)) return false;
  count = head[0];
  address = uint32_t{head[1]} << 24 | uint32_t{head[2]} << 16 | uint32_t{head[3]} << 8 | head[4];
  return true;
}

// The general rules, column by column.
int parse_columns(const Columns& cols, rec_t& rec, AddressWindow window) {
  rec.count = cols.field(2, 2);
  rec.words = (rec.count - 5u) / 4u;
  if (rec.words == 0 || rec.count - 5u > 35u) return SR_BAD_LEN;

  rec.address = cols.field(4, 8);
  const bool s3 = rec.type == 3;
  if (s3 && (rec.address < window.base || rec.address > window.end)) return SR_BAD_ADR;

  for (uint32_t i = 0; i < rec.words; ++i) {
    size_t col = 12 + 8 * static_cast<size_t>(i);
    rec.data[i] = s3 ? cols.reversed_word(col) : cols.field(col, 8);
  }
  uint32_t checksum = cols.field(12 + 8 * static_cast<size_t>(rec.words), 2);
  if (!s3) return SR_OK;

  uint32_t sum = byte_sum(rec.count) + byte_sum(rec.address) + checksum;
  for (uint32_t i = 0; i < rec.words; ++i) sum += byte_sum(rec.data[i]);
  return (sum & 0xFF) == 0xFF ? SR_OK : SR_BAD_CS;
}

#if MRX_SSE2
// The record most tools write, sixteen data bytes (count 0x15, 46
// characters): its 22 pairs in three blocks of eight, the last overlapping
// the one before by two pairs, all in registers. -1 for any other line.
int parse_sixteen(const char* p, size_t len, rec_t& rec, AddressWindow window) {
  __m128i a, b, c;
  if (len < 46 || !hex_lanes(p + 2, a) || !hex_lanes(p + 18, b) || !hex_lanes(p + 30, c)) return -1;
  const __m128i zero = _mm_setzero_si128();
  const __m128i front = _mm_packus_epi16(a, b);  // count, address, data 0 to 10
  const __m128i back = _mm_srli_si128(_mm_packus_epi16(c, zero), 2);  // data 11 to 15, checksum
  const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(front));
  if ((low & 0xFF) != 0x15) return -1;
  const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(front, 4)));
  rec.count = 0x15;
  rec.words = 4;
  rec.address = __builtin_bswap32((low >> 8) | (high << 24));
  if (rec.address < window.base || rec.address > window.end) return SR_BAD_ADR;
  const __m128i data = _mm_or_si128(_mm_srli_si128(front, 5), _mm_slli_si128(back, 11));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rec.data), data);
  const __m128i sums = _mm_add_epi64(_mm_sad_epu8(front, zero), _mm_sad_epu8(back, zero));
  const auto sum = static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  return (sum & 0xFF) == 0xFF ? SR_OK : SR_BAD_CS;
}
#endif

// An S3 record whose fields are all plain hex digits inside the line (type
// already set): the same result as parse_columns, with the data decoded
// straight into rec. Returns -1 to hand the line to parse_columns, which then
// writes every field again. Plain hex holds no NUL, so p may run on past a
// NUL after the fields.
int parse_hex(const char* p, size_t len, rec_t& rec, AddressWindow window) {
  // The data words are their bytes in line order where memory is little-endian.
  if constexpr (std::endian::native != std::endian::little) return -1;
#if MRX_SSE2
  if (const int rc = parse_sixteen(p, len, rec, window); rc >= 0) return rc;
#endif
  uint32_t count, address, sum = 0;
  if (len < 12 || !decode_head(p, len, count, address, sum)) return -1;
  const uint32_t words = (count - 5u) / 4u;
  if (words == 0 || count - 5u > 35u) return -1;
  const size_t checksum_at = 12 + 8 * static_cast<size_t>(words);
  uint8_t checksum;
  if (len < checksum_at + 2 || !decode_hex(p + checksum_at, 1, &checksum, sum)) return -1;

  rec.count = count;
  rec.words = words;
  rec.address = address;
  if (address < window.base || address > window.end) return SR_BAD_ADR;
  if (!decode_hex(p + 12, 4 * words, reinterpret_cast<uint8_t*>(rec.data), sum)) return -1;
  // Count, address, data and checksum bytes sum to 0xFF in their low byte.
  return (sum & 0xFF) == 0xFF ? SR_OK : SR_BAD_CS;
}

// p holds len characters with no NUL among them; the line ends there.
int parse_line(const char* p, size_t len, rec_t& rec, AddressWindow window) {
  if (len < 2 || p[0] != 'S') {
    rec.type = -1;
    return SR_BAD_REC;
  }
  switch (p[1]) {
    case '0': rec.type = 0; break;
    case '3': rec.type = 3; break;
    case '7': rec.type = 7; return SR_OK;
    default: rec.type = -1; return SR_BAD_REC;
  }
  if (rec.type == 3)
    if (const int rc = parse_hex(p, len, rec, window); rc >= 0) return rc;
  return parse_columns(Columns(p, len), rec, window);
}

}  // namespace

int sr2s(const char* line, rec_t& rec, AddressWindow window) {
  size_t len = 0;
  while (len < kMaxColumns && line[len] != '\0') ++len;
  return parse_line(line, len, rec, window);
}

int sr2s(const char* line, size_t length, rec_t& rec, AddressWindow window) {
  const size_t len = length < kMaxColumns ? length : kMaxColumns;
  // The common line, all plain hex, holds no NUL: no search for one.
  if (len >= 2 && line[0] == 'S' && line[1] == '3') {
    rec.type = 3;
    if (const int rc = parse_hex(line, len, rec, window); rc >= 0) return rc;
  }
  const void* nul = std::memchr(line, '\0', len);
  return parse_line(line, nul ? static_cast<size_t>(static_cast<const char*>(nul) - line) : len,
                    rec, window);
}

size_t read_plain_s3(const char* line, rec_t& rec, AddressWindow window) {
  static_assert(kPlainS3Reach == kMaxColumns);
  if (line[0] != 'S' || line[1] != '3') return 0;
  rec.type = 3;
  if (parse_hex(line, kMaxColumns, rec, window) != SR_OK) return 0;
  return 14 + 8 * static_cast<size_t>(rec.words);
}

int sr2s(const char* line, rec_t& rec) {
  return sr2s(line, rec, AddressWindow{load_base_adr, load_end_adr});
}

}  // namespace mrx
