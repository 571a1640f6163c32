// S-record line reader.
#include "loadfile/srec.h"

#include <cstddef>

namespace mrx {

const char* const srecr_str[5] = {"SR_OK", "SR_BAD_LEN", "SR_BAD_ADR", "SR_BAD_CS",
                                  "SR_BAD_REC"};

const char* load_status_name(int status) {
  if (status >= SR_OK && status <= SR_BAD_REC) return srecr_str[status];
  if (status == SR_PAST_END) return "SR_PAST_END (record data runs past the end of the image)";
  return "SR_UNKNOWN";
}

uint32_t load_base_adr = kApplicationWindow.base;
uint32_t load_end_adr = kApplicationWindow.end;

namespace {

// Value of a hex digit, -1 for 'x' (skipped), -2 for anything else.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c == 'x') return -1;
  return -2;
}

// The longest prefix of a line that sr2s ever looks at: type, count,
// address, eight data words and the checksum.
constexpr size_t kMaxColumns = 12 + 8 * 8 + 2;

// The line's columns up to kMaxColumns; every column at or past the first
// NUL reads as NUL, and nothing past that NUL is touched.
class Columns {
 public:
  explicit Columns(const char* line) {
    while (len_ < kMaxColumns && line[len_] != '\0') ++len_;
    line_ = line;
  }
  char at(size_t col) const { return col < len_ ? line_[col] : '\0'; }

  // xtoi over the columns first..first+width-1, stopping at the first NUL.
  uint32_t field(size_t first, size_t width) const {
    char text[9];
    for (size_t i = 0; i < width; ++i) text[i] = at(first + i);
    text[width] = '\0';
    return xtoi(text);
  }

  // An S3 data word: the four byte pairs taken in reverse order, so the
  // first byte of the line ends up in the least significant byte.
  uint32_t reversed_word(size_t first) const {
    char text[9];
    for (size_t pair = 0; pair < 4; ++pair) {
      text[2 * pair] = at(first + 6 - 2 * pair);
      text[2 * pair + 1] = at(first + 7 - 2 * pair);
    }
    text[8] = '\0';
    return xtoi(text);
  }

 private:
  const char* line_ = nullptr;
  size_t len_ = 0;
};

inline uint32_t byte_sum(uint32_t v) {
  return (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24);
}

}  // namespace

uint32_t xtoi(const char* text) {
  uint32_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    int d = hex_digit(*p);
    if (d == -1) continue;
    if (d < 0) return 0;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return value;
}

int sr2s(const char* line, rec_t& rec, AddressWindow window) {
  Columns cols(line);
  if (cols.at(0) != 'S') {
    rec.type = -1;
    return SR_BAD_REC;
  }
  switch (cols.at(1)) {
    case '0': rec.type = 0; break;
    case '3': rec.type = 3; break;
    case '7': rec.type = 7; return SR_OK;
    default: rec.type = -1; return SR_BAD_REC;
  }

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

int sr2s(const char* line, rec_t& rec) {
  return sr2s(line, rec, AddressWindow{load_base_adr, load_end_adr});
}

}  // namespace mrx
