// libFuzzer target: sr2s on one line and read_loadfile on a whole text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "loadfile/image.h"
#include "loadfile/srec.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the window (bit 0) and whether to take the CRC
  // (bit 1); the rest is the text.
  const mrx::AddressWindow window =
      (data[0] & 1) ? mrx::kBootloaderWindow : mrx::kApplicationWindow;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // sr2s on the text as one line, from an exact-size copy so that any read
  // past its NUL is caught.
  auto line = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(line.get(), text.data(), text.size());
  line[text.size()] = '\0';
  mrx::rec_t rec{};
  const int rc = mrx::sr2s(line.get(), rec, window);
  check(rc >= mrx::SR_OK && rc <= mrx::SR_BAD_REC);
  if (rc == mrx::SR_OK && rec.type != 7) check(rec.words >= 1 && rec.words <= 8);
  if (rc == mrx::SR_OK && rec.type == 3) check(rec.address >= window.base && rec.address <= window.end);

  // The whole text as a loadfile.
  const auto lines = mrx::split_lines(text);
  static mrx::Image image;  // kept between runs: a fresh 917 KiB each time is slow
  const mrx::LoadResult result = mrx::read_loadfile(lines, image, window);
  check(image.size() == mrx::kImageSize);
  check(result.status >= mrx::SR_OK && result.status <= mrx::SR_PAST_END);
  if (result.status != mrx::SR_OK) check(result.failing_line < lines.size());
  if (result.stored_crc) check(result.tag.has_value());
  if (data[0] & 2) (void)mrx::image_crc(image);
  return 0;
}
