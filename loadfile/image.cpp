// The loadfile image, its CRC record and the update's acceptance test.
#include "loadfile/image.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "loadfile/lines.h"
#include "loadfile/sendable.h"
#include "loadfile/streamed_crc.h"

namespace mrx {

Image blank_image() { return Image(kImageSize, 0xFF); }

LoadfileReader::LoadfileReader(Image& image, AddressWindow window)
    : image_(&image), window_(window), written_(kImageSize / 64) {
  image_->assign(kImageSize, 0xFF);
}

LoadfileReader::LoadfileReader(AddressWindow window)
    : image_(nullptr), streamed_(std::make_unique<StreamedCrc>()), window_(window) {}

LoadfileReader::~LoadfileReader() = default;

bool LoadfileReader::fail(int status, uint32_t index) {
  result_.status = status;
  result_.failing_line = index;
  return false;
}

bool LoadfileReader::add_line(std::string_view line) {
  const auto index = static_cast<uint32_t>(lines_ - 1);
  // A line must fit the line buffer with its NUL. sr2s reads the line in
  // place, exactly as it would read it from such a buffer.
  if (line.size() >= kLineBufferSize) return fail(SR_BAD_LEN, index);
  const int rc = sr2s(line.data(), line.size(), rec_, window_);
  if (rc != SR_OK) return fail(rc, index);
  if (rec_.type == 3) return place_data(index);
  if (rec_.type == 0) {
    result_.tag = rec_.data[0];
    if (rec_.words >= 2)
      result_.stored_crc = rec_.data[1];
    else
      result_.stored_crc.reset();
  }
  return true;
}

bool LoadfileReader::place_data(uint32_t index) {
  const uint32_t offset = rec_.address - window_.base;
  const size_t bytes = 4 * static_cast<size_t>(rec_.words);
  if (offset > kImageSize || kImageSize - offset < bytes) return fail(SR_PAST_END, index);
  // The words as little-endian bytes: the line's bytes in line order, as
  // the words already lie in little-endian memory.
  uint8_t copy[4 * std::size(rec_t{}.data)];
  const uint8_t* data = reinterpret_cast<const uint8_t*>(rec_.data);
  if constexpr (std::endian::native != std::endian::little) {
    for (uint32_t w = 0; w < rec_.words; ++w)
      for (int k = 0; k < 4; ++k) copy[4 * w + k] = static_cast<uint8_t>(rec_.data[w] >> (8 * k));
    data = copy;
  }
  if (image_ == nullptr) {
    if (!streamed_->place(offset, data, bytes)) {
      result_.needs_image = true;
      return fail(SR_OK, index);
    }
  } else {
    mark_written(offset, bytes, index);
    std::memcpy(image_->data() + offset, data, bytes);
  }
  return true;
}

// Most lines of a loadfile are data records of plain hex digits: such a line
// is read where it lies, its break found right after its checksum. Returns
// the characters taken, its break included, or 0 for the general path (a
// line it does not take leaves everything as it was).
size_t LoadfileReader::add_plain_record(const char* p, const char* end) {
  static_assert(kPlainS3Reach < kLineBufferSize && kPlainS3Reach <= kMaxSentLine,
                "a plain record fits the line buffer and the sr command");
  if (static_cast<size_t>(end - p) < kPlainS3Reach + 2) return 0;  // the break too
  const size_t length = read_plain_s3(p, rec_, window_);
  if (length == 0 || (p[length] != '\r' && p[length] != '\n')) return 0;
  ++lines_;
  if (sending_ != nullptr) sending_->add_plain_record(lines_ - 1, std::string_view(p, length));
  if (!place_data(static_cast<uint32_t>(lines_ - 1))) done_ = true;
  return length + (p[length] == '\r' && p[length + 1] == '\n' ? 2 : 1);
}

void LoadfileReader::mark_written(size_t offset, size_t size, uint32_t index) {
  // A word of the bitmap at a time: a record spans at most two of them.
  const size_t end = offset + size;
  for (size_t at = offset; at < end;) {
    const size_t word = at / 64, low = at % 64;
    const size_t high = std::min<size_t>(64, low + (end - at));
    const uint64_t mask = high - low == 64 ? ~uint64_t{0} : ((uint64_t{1} << (high - low)) - 1) << low;
    const uint64_t seen = written_[word] & mask;
    written_[word] |= mask;
    if (seen != 0 && !result_.overlap_line) {
      // Given before: the byte must not change.
      for (size_t bit = low; bit < high; ++bit) {
        if (((seen >> bit) & 1u) == 0) continue;
        const size_t pos = word * 64 + bit;
        const size_t k = pos - offset;
        const auto byte = static_cast<uint8_t>(rec_.data[k / 4] >> (8 * (k % 4)));
        if ((*image_)[pos] != byte) {
          result_.overlap_line = index;
          result_.overlap_address = window_.base + static_cast<uint32_t>(pos);
          break;
        }
      }
    }
    at = word * 64 + high;
  }
}

void LoadfileReader::add(std::string_view line) {
  ++lines_;
  if (done_) return;
  if (sending_ != nullptr) sending_->add(lines_ - 1, line);
  if (!add_line(line)) done_ = true;
}


void LoadfileReader::feed(std::string_view piece) {
  if (piece.empty()) return;
  if (pending_cr_) {
    pending_cr_ = false;
    if (piece.front() == '\n') piece.remove_prefix(1);
  }
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p < end) {
    if (carry_.empty() && !done_) {
      if (const size_t taken = add_plain_record(p, end)) {
        p += taken;
        continue;
      }
    }
    const char* q = find_line_break(p, end);
    const std::string_view part(p, static_cast<size_t>(q - p));
    const size_t room = kLineBufferSize - std::min(carry_.size(), kLineBufferSize);
    if (q == end) {
      // No break yet: keep the start of the line, as much as can matter.
      carry_.append(part.substr(0, room));
      return;
    }
    if (carry_.empty()) {
      add(part);
    } else {
      carry_.append(part.substr(0, room));
      add(carry_);
      carry_.clear();
    }
    const bool crlf = *q == '\r' && q + 1 < end && q[1] == '\n';
    if (*q == '\r' && q + 1 == end) pending_cr_ = true;
    p = q + (crlf ? 2 : 1);
  }
}

LoadResult LoadfileReader::finish() {
  if (!carry_.empty()) {
    add(carry_);
    carry_.clear();
  }
  pending_cr_ = false;
  if (streamed_ && !result_.needs_image) crc_ = streamed_->finish();
  return result_;
}

LoadResult read_loadfile(const LineSource& lines, Image& image, AddressWindow window) {
  LoadfileReader reader(image, window);
  for (size_t i = 0; i < lines.count && !reader.done(); ++i) reader.add(lines.line(i));
  return reader.finish();
}

LoadResult read_loadfile(const std::vector<std::string>& lines, Image& image,
                         AddressWindow window) {
  LoadfileReader reader(image, window);
  for (size_t i = 0; i < lines.size() && !reader.done(); ++i) reader.add(lines[i]);
  return reader.finish();
}

LoadResult read_loadfile(const std::vector<std::string>& lines, Image& image) {
  return read_loadfile(lines, image, AddressWindow{load_base_adr, load_end_adr});
}

std::string s0_crc_record(uint32_t crc) {
  uint32_t sum = 0x0D + 0x4D + 0x52 + 0x58 + 0x35;
  sum += (crc & 0xFF) + ((crc >> 8) & 0xFF) + ((crc >> 16) & 0xFF) + (crc >> 24);
  const unsigned checksum = ~sum & 0xFFu;
  char text[40];
  std::snprintf(text, sizeof text, "S00D000000004D525835%08X%02X", static_cast<unsigned>(crc),
                checksum);
  return text;
}

std::string status_line(const LoadResult& result) {
  return std::string(load_status_name(result.status)) + " (" +
         std::to_string(result.failing_line) + ")";
}

std::string s0_crc_line(const LoadResult& result) {
  if (!result.stored_crc) return "S0_crc: none";
  char text[32];
  std::snprintf(text, sizeof text, "S0_crc: 0x%08x", static_cast<unsigned>(*result.stored_crc));
  return text;
}

std::string calc_crc_line(uint32_t crc) {
  char text[40];
  std::snprintf(text, sizeof text, "calc_loadfile_crc: 0x%08x", static_cast<unsigned>(crc));
  return text;
}

bool loadfile_accepted(const LoadResult& result, uint32_t crc) {
  return result.status == SR_OK && result.tag == kDeviceTag && result.stored_crc == crc;
}

std::optional<std::string> overlap_problem(const LoadResult& result) {
  if (!result.overlap_line) return std::nullopt;
  char text[80];
  std::snprintf(text, sizeof text, "records overlap with different bytes at 0x%08x (%u)",
                static_cast<unsigned>(result.overlap_address),
                static_cast<unsigned>(*result.overlap_line));
  return std::string(text);
}

LoadResult read_loadfile_text(std::string_view text, Image& image, AddressWindow window) {
  LoadfileReader reader(image, window);
  reader.feed(text);
  return reader.finish();
}

}  // namespace mrx
