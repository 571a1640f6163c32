// The loadfile CRC of an image whose bytes arrive in address order, computed
// as they come, without the image: the bytes pass through a 4 KiB stretch of
// it, which is folded into the CRC once the bytes have moved past it. Gaps
// read as 0xFF, as in the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "loadfile/image.h"

namespace mrx {

class StreamedCrc {
 public:
  StreamedCrc();
  // Places size bytes at image offset (the range lies inside the image).
  // Returns false, placing nothing, when they start before the end of the
  // bytes placed so far: out of order or overlapping, which needs the image.
  bool place(size_t offset, const uint8_t* bytes, size_t size) {
    // The usual record: right after the one before, inside the stretch.
    if (offset >= end_ && offset + size <= at_ + kStretch) {
      end_ = offset + size;
      uint8_t* to = stretch_ + (offset - at_);
      if (size == 16)
        std::memcpy(to, bytes, 16);  // the usual size, copied in place
      else
        std::memcpy(to, bytes, size);
      return true;
    }
    return place_across(offset, bytes, size);
  }
  // The CRC of the whole image; the object is spent.
  uint32_t finish();

 private:
  static constexpr size_t kStretch = 4096;  // divides kImageSize
  static_assert(kImageSize % kStretch == 0);
  bool place_across(size_t offset, const uint8_t* bytes, size_t size);
  void next_stretch();  // folds the stretch and starts the following one

  uint32_t crc_ = 0xFFFFFFFF;
  size_t at_ = 0;   // image offset of stretch_[0]
  size_t end_ = 0;  // end of the bytes placed so far
  alignas(16) uint8_t stretch_[kStretch];
};

}  // namespace mrx
