#include "loadfile/streamed_crc.h"

#include <algorithm>
#include <cstring>

#include "loadfile/crc.h"

namespace mrx {

StreamedCrc::StreamedCrc() { std::memset(stretch_, 0xFF, kStretch); }

void StreamedCrc::next_stretch() {
  crc_ = crc_bytes(crc_, stretch_, kStretch);
  std::memset(stretch_, 0xFF, kStretch);
  at_ += kStretch;
}

bool StreamedCrc::place_across(size_t offset, const uint8_t* bytes, size_t size) {
  if (offset < end_) return false;
  end_ = offset + size;
  while (size > 0) {
    while (offset >= at_ + kStretch) next_stretch();
    const size_t n = std::min(size, at_ + kStretch - offset);
    std::memcpy(stretch_ + (offset - at_), bytes, n);
    offset += n;
    bytes += n;
    size -= n;
  }
  return true;
}

uint32_t StreamedCrc::finish() {
  while (at_ < kImageSize) next_stretch();
  return crc_;
}

}  // namespace mrx
