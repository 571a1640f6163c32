// libFuzzer target for sr2s and read_loadfile. Besides crashes and sanitizer
// reports it checks the fast paths against plain forms of the same rules:
// sr2s against a column-by-column reference, and the chunked reader against
// read_loadfile over split_lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "loadfile/image.h"
#include "loadfile/sendable.h"
#include "loadfile/srec.h"
#include "loadfile/test_records.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same_record(const mrx::rec_t& a, const mrx::rec_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the window (bit 0), whether to take the CRC (bit 1)
  // and the piece size for the chunked reader (bits 2-7); the rest is text.
  const mrx::AddressWindow window =
      (data[0] & 1) ? mrx::kBootloaderWindow : mrx::kApplicationWindow;
  const size_t piece = 1 + (data[0] >> 2) * 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // sr2s on the text as one line, from an exact-size copy so that any read
  // past its NUL is caught, and from a view without a NUL.
  auto line = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(line.get(), text.data(), text.size());
  line[text.size()] = '\0';
  mrx::rec_t rec, ref, view;
  std::memset(&rec, 0xA5, sizeof rec);
  ref = view = rec;
  const int rc = mrx::sr2s(line.get(), rec, window);
  check(rc >= mrx::SR_OK && rc <= mrx::SR_BAD_REC);
  if (rc == mrx::SR_OK && rec.type != 7) check(rec.words >= 1 && rec.words <= 8);
  if (rc == mrx::SR_OK && rec.type == 3) check(rec.address >= window.base && rec.address <= window.end);
  if (text.size() < mrx::kLineBufferSize) {
    check(mrx::testing::reference_sr2s(line.get(), ref, window) == rc);
    check(same_record(rec, ref));
  }
  auto bare = std::make_unique<char[]>(text.empty() ? 1 : text.size());  // exact size
  std::memcpy(bare.get(), text.data(), text.size());
  check(mrx::sr2s(bare.get(), text.size(), view, window) == rc);
  check(same_record(rec, view));

  // The plain reading, where the text is long enough for it: only records
  // sr2s accepts, read alike, their fields all hex digits.
  if (text.size() >= mrx::kPlainS3Reach) {
    mrx::rec_t plain;
    std::memset(&plain, 0xA5, sizeof plain);
    const size_t taken = mrx::read_plain_s3(bare.get(), plain, window);
    if (taken != 0) {
      check(taken == 14 + 8 * static_cast<size_t>(plain.words));
      check(text.find_first_not_of("0123456789ABCDEFabcdef", 2) >= taken);
      mrx::rec_t whole;
      std::memset(&whole, 0xA5, sizeof whole);
      check(mrx::sr2s(bare.get(), taken, whole, window) == mrx::SR_OK);
      check(same_record(plain, whole));
    }
  }

  // The whole text as a loadfile, split first and read in pieces.
  const auto lines = mrx::split_lines(text);
  static mrx::Image image;  // kept between runs: a fresh 917 KiB each time is slow
  static mrx::Image pieces;
  const mrx::LoadResult result = mrx::read_loadfile(lines, image, window);
  check(image.size() == mrx::kImageSize);
  check(result.status >= mrx::SR_OK && result.status <= mrx::SR_PAST_END);
  if (result.status != mrx::SR_OK) check(result.failing_line < lines.size());
  if (result.stored_crc) check(result.tag.has_value());

  mrx::LoadfileReader reader(pieces, window);
  mrx::SendCheck streamed;
  reader.watch_sending(streamed);
  for (size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
  const mrx::LoadResult chunked = reader.finish();
  streamed.finish(reader.line_count());
  if (result.status == mrx::SR_OK) {
    // Every line was shown: the verdict of a check that knew the count first.
    mrx::SendCheck known(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) known.add(i, lines[i]);
    check(known.problem() == streamed.problem());
  }
  check(chunked.overlap_line == result.overlap_line);
  check(chunked.overlap_address == result.overlap_address);
  check(chunked.status == result.status);
  check(chunked.failing_line == result.failing_line);
  check(chunked.tag == result.tag && chunked.stored_crc == result.stored_crc);
  check(reader.line_count() == lines.size() && mrx::count_lines(text) == lines.size());
  check(pieces == image);

  // Without the image: the same verdict and CRC, unless a record came below
  // the end of an earlier one.
  mrx::LoadfileReader bare_reader(window);
  for (size_t at = 0; at < text.size(); at += piece) bare_reader.feed(text.substr(at, piece));
  const mrx::LoadResult streamed_result = bare_reader.finish();
  check(bare_reader.line_count() == lines.size());
  if (!streamed_result.needs_image) {
    check(streamed_result.status == result.status);
    check(streamed_result.failing_line == result.failing_line);
    check(streamed_result.tag == result.tag && streamed_result.stored_crc == result.stored_crc);
    check(!result.overlap_line);
    if (result.status == mrx::SR_OK) check(bare_reader.crc() == mrx::image_crc(image));
  } else {
    check(result.status == mrx::SR_OK || result.failing_line >= streamed_result.failing_line);
  }
  return 0;
}
