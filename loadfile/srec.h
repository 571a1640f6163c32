// S-record line reader: the record dialect the instrument's loadfiles use
// (S0 with a four-byte address, S3 with whole 32-bit data words, S7).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrx {

// One parsed record. sr2s writes the fields up to the point where it rejects
// a line; the rest keep what the previous record left.
struct rec_t {
  int32_t type;       // 0 S0, 3 S3, 7 S7, -1 anything else
  uint32_t count;     // byte count field
  uint32_t address;   // address field
  uint32_t data[8];   // data words in line order
  uint32_t words;     // valid entries in data: (count - 5) / 4, unsigned
};

// Result codes of sr2s. SR_PAST_END is not produced by sr2s: read_loadfile
// returns it for a record whose data would run past the end of the image.
enum : int {
  SR_OK = 0,
  SR_BAD_LEN = 1,
  SR_BAD_ADR = 2,
  SR_BAD_CS = 3,
  SR_BAD_REC = 4,
  SR_PAST_END = 5,
};

// Names of the five sr2s codes, indexed by code.
extern const char* const srecr_str[5];

// Text for any status read_loadfile returns: srecr_str for 0..4, a line of
// its own for SR_PAST_END, "SR_UNKNOWN" otherwise.
const char* load_status_name(int status);

// Inclusive bounds for S3 addresses. The application window is the default.
struct AddressWindow {
  uint32_t base;
  uint32_t end;
};
inline constexpr AddressWindow kApplicationWindow{0x08020000u, 0x08100000u};
inline constexpr AddressWindow kBootloaderWindow{0x08000000u, 0x08020000u};

// The process-wide address window (lowest accepted S3 address, highest
// accepted S3 start address). CreateS0 changes it for one run.
extern uint32_t load_base_adr;
extern uint32_t load_end_adr;

// Hex text to number: digits of either case shift in, 'x' is skipped, any
// other character makes the result 0.
uint32_t xtoi(const char* text);

// Parses one NUL-terminated line against the given window.
int sr2s(const char* line, rec_t& rec, AddressWindow window);
// Same, against the process-wide window.
int sr2s(const char* line, rec_t& rec);
// Same for a line of length characters that need not be NUL-terminated:
// nothing past length is read, and a NUL within it ends the line.
int sr2s(const char* line, size_t length, rec_t& rec, AddressWindow window);

// The characters a line may need to be read as a plain S3 record.
inline constexpr size_t kPlainS3Reach = 12 + 8 * 8 + 2;
// Reads the line at line as most data records of a loadfile are written:
// "S3", then count, address, data and checksum in hex digits only, accepted
// as sr2s accepts it (SR_OK). Returns the record's length in characters, or
// 0 for any other line (rec may then hold anything: sr2s writes it again).
// kPlainS3Reach characters at line must be readable; what follows the
// record is not looked at.
size_t read_plain_s3(const char* line, rec_t& rec, AddressWindow window);

}  // namespace mrx
