// S-record line reader.
#include "loadfile/srec.h"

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

// Byte value of two hex digits, or kBadPair when either is anything else
// (an 'x' included: such fields take the general path).
constexpr uint16_t kBadPair = 0x100;

struct PairTable {
  uint16_t v[65536];
};

constexpr PairTable make_pair_table() {
  PairTable t{};
  for (int hi = 0; hi < 256; ++hi)
    for (int lo = 0; lo < 256; ++lo) {
      const uint8_t a = kHex.v[hi], b = kHex.v[lo];
      t.v[hi << 8 | lo] = (a < 16 && b < 16) ? static_cast<uint16_t>(a << 4 | b) : kBadPair;
    }
  return t;
}

constexpr PairTable kPairs = make_pair_table();

inline uint32_t pair(const char* p) {
  return kPairs.v[static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1])];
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

// S0 or S3 whose fields are all plain hex digits inside the line: the same
// result as parse_columns, a byte pair at a time. Returns -1 to hand the line
// to parse_columns.
int parse_hex(const char* p, size_t len, rec_t& rec, AddressWindow window) {
  if (len < 12) return -1;
  const uint32_t count = pair(p + 2);
  const uint32_t a0 = pair(p + 4), a1 = pair(p + 6), a2 = pair(p + 8), a3 = pair(p + 10);
  if ((count | a0 | a1 | a2 | a3) & kBadPair) return -1;
  const uint32_t words = (count - 5u) / 4u;
  if (words == 0 || count - 5u > 35u) return -1;
  const size_t need = 12 + 8 * static_cast<size_t>(words) + 2;
  if (len < need) return -1;

  const bool s3 = rec.type == 3;
  rec.count = count;
  rec.words = words;
  rec.address = a0 << 24 | a1 << 16 | a2 << 8 | a3;
  if (s3 && (rec.address < window.base || rec.address > window.end)) return SR_BAD_ADR;

  // Data words go straight into rec: should a character turn out not to be
  // a hex digit, parse_columns rewrites every one of them.
  uint32_t bad = 0, sum = count + a0 + a1 + a2 + a3;
  const char* w = p + 12;
  for (uint32_t i = 0; i < words; ++i, w += 8) {
    const uint32_t b0 = pair(w), b1 = pair(w + 2), b2 = pair(w + 4), b3 = pair(w + 6);
    bad |= b0 | b1 | b2 | b3;
    sum += b0 + b1 + b2 + b3;
    rec.data[i] = s3 ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
  }
  const uint32_t checksum = pair(w);
  if (s3) bad |= checksum;  // S0 checksums are never looked at
  if (bad & kBadPair) return -1;
  if (!s3) return SR_OK;
  return ((sum + checksum) & 0xFF) == 0xFF ? SR_OK : SR_BAD_CS;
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
  const int rc = parse_hex(p, len, rec, window);
  if (rc >= 0) return rc;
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
  const void* nul = std::memchr(line, '\0', len);
  return parse_line(line, nul ? static_cast<size_t>(static_cast<const char*>(nul) - line) : len,
                    rec, window);
}

int sr2s(const char* line, rec_t& rec) {
  return sr2s(line, rec, AddressWindow{load_base_adr, load_end_adr});
}

}  // namespace mrx
