// The loadfile image, its CRC and the S0 CRC record. Includes the CRC engine
// and the line splitting, which the image reader builds on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loadfile/crc.h"
#include "loadfile/lines.h"
#include "loadfile/srec.h"

namespace mrx {

class SendCheck;
class StreamedCrc;

inline constexpr size_t kImageSize = 0xE0000;            // bytes
inline constexpr size_t kImageWords = kImageSize / 4;    // 0x38000
inline constexpr uint32_t kDeviceTag = 0x4D525835;       // "MRX5"
inline constexpr size_t kLineBufferSize = 1024;          // line and its NUL

// Byte k holds the firmware byte for address window.base + k.
using Image = std::vector<uint8_t>;
Image blank_image();  // kImageSize bytes of 0xFF

struct LoadResult {
  int status = SR_OK;                  // SR_OK when every line was accepted
  uint32_t failing_line = 0;           // 0-based, when status != SR_OK
  std::optional<uint32_t> tag;         // data word 0 of the last S0 record
  std::optional<uint32_t> stored_crc;  // data word 1 of the last S0 record
  // The first data record that gives a byte an earlier record gave another
  // value (0-based line), and that byte's address. Flash is programmed from
  // the erased state, so such a file cannot be programmed as it was read.
  std::optional<uint32_t> overlap_line;
  uint32_t overlap_address = 0;
  // A reading without an image met a data record below the end of an earlier
  // one (at failing_line) and stopped there: read again with an image.
  bool needs_image = false;
};

// Source of loadfile lines: count and the text of line i (0-based), without
// line-break characters.
struct LineSource {
  size_t count;
  std::function<std::string(size_t)> line;
};

// Fills image (resized to kImageSize) from the lines, against the window.
LoadResult read_loadfile(const LineSource& lines, Image& image, AddressWindow window);
LoadResult read_loadfile(const std::vector<std::string>& lines, Image& image,
                         AddressWindow window);
// Against the process-wide window as it stands when the reading starts.
LoadResult read_loadfile(const std::vector<std::string>& lines, Image& image);

inline uint32_t image_crc(const Image& image) { return image_crc(image.data(), image.size()); }

// "S00D000000004D525835%08X%02X" for the given CRC.
std::string s0_crc_record(uint32_t crc);

// The log lines of a reading, as CreateS0, the update and mrxcli check show
// them: "SR_BAD_CS (2)" (status name and failing line), "S0_crc: 0x%08x" or
// "S0_crc: none", and "calc_loadfile_crc: 0x%08x".
std::string status_line(const LoadResult& result);
std::string s0_crc_line(const LoadResult& result);
std::string calc_crc_line(uint32_t crc);

// The update's acceptance test: read without error, tag is kDeviceTag and
// the stored CRC equals crc.
bool loadfile_accepted(const LoadResult& result, uint32_t crc);

// "records overlap with different bytes at 0x08020010 (5)" for a reading
// with overlap_line; nothing otherwise. The update and mrxcli check refuse it.
std::optional<std::string> overlap_problem(const LoadResult& result);

// read_loadfile over the lines of a file's text, split as split_lines does,
// without copying each line.
LoadResult read_loadfile_text(std::string_view text, Image& image, AddressWindow window);

// Reads a loadfile's text in pieces of any size (a file read in chunks), with
// the same lines and the same result as read_loadfile over split_lines of the
// whole text. Holds at most one line buffer of text.
//
// Without an image, the reader computes the image's CRC as the data records
// come (crc() once finish() has run). That takes records in address order,
// none below the end of an earlier one, as tools write loadfiles; any other
// record stops the reading with needs_image. Such records need no overlap
// test: none can change a byte another gave.
class LoadfileReader {
 public:
  LoadfileReader(Image& image, AddressWindow window);  // fills the image with 0xFF
  explicit LoadfileReader(AddressWindow window);      // without an image
  ~LoadfileReader();
  // Shows every line the reading takes to check, as it goes by.
  void watch_sending(SendCheck& check) { sending_ = &check; }
  void feed(std::string_view piece);
  // Hands over one line, without its line break, as it stands (for lines
  // already split).
  void add(std::string_view line);
  // Ends the text (a last line without a break counts).
  LoadResult finish();
  bool done() const { return done_; }  // a line has ended the reading
  // Without an image: a record out of address order has come.
  bool needs_image() const { return result_.needs_image; }
  // Lines seen so far, also past a line that ended the reading; all of them
  // once finish() has run.
  size_t line_count() const { return lines_; }
  // Without an image: the image's CRC, once finish() has run.
  uint32_t crc() const { return crc_; }

 private:
  bool add_line(std::string_view line);
  bool place_data(uint32_t index);  // the data of the S3 record in rec_
  size_t add_plain_record(const char* p, const char* end);
  bool fail(int status, uint32_t index);
  void mark_written(size_t offset, size_t size, uint32_t index);

  Image* image_;                        // null: the CRC streams instead
  std::unique_ptr<StreamedCrc> streamed_;  // without an image
  uint32_t crc_ = 0;
  AddressWindow window_;
  LoadResult result_;          // status SR_OK until a line ends the reading
  rec_t rec_{};                // one record serves all lines
  size_t lines_ = 0;
  bool done_ = false;          // a line has ended the reading
  bool pending_cr_ = false;    // the last piece ended with CR: skip an LF
  std::string carry_;          // start of a line split between pieces
  SendCheck* sending_ = nullptr;
  std::vector<uint64_t> written_;  // one bit per image byte that a record gave
};

}  // namespace mrx
