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

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The record rules read literally: every field through xtoi over its own
// characters, the line padded with NUL.
int reference_sr2s(const char* line, mrx::rec_t& rec, mrx::AddressWindow window) {
  char buf[mrx::kLineBufferSize + 96] = {};
  std::strncpy(buf, line, mrx::kLineBufferSize - 1);
  auto field = [&](size_t col, size_t width) {
    char t[9] = {};
    std::memcpy(t, buf + col, width);
    return mrx::xtoi(t);
  };
  if (buf[0] != 'S' || (buf[1] != '0' && buf[1] != '3' && buf[1] != '7')) {
    rec.type = -1;
    return mrx::SR_BAD_REC;
  }
  rec.type = buf[1] - '0';
  if (rec.type == 7) return mrx::SR_OK;
  rec.count = field(2, 2);
  rec.words = (rec.count - 5u) / 4u;
  if (rec.words == 0 || rec.count - 5u > 35u) return mrx::SR_BAD_LEN;
  rec.address = field(4, 8);
  if (rec.type == 3 && (rec.address < window.base || rec.address > window.end))
    return mrx::SR_BAD_ADR;
  for (uint32_t i = 0; i < rec.words; ++i) {
    const char* f = buf + 12 + 8 * i;
    if (rec.type == 3) {
      const char t[9] = {f[6], f[7], f[4], f[5], f[2], f[3], f[0], f[1], 0};
      rec.data[i] = mrx::xtoi(t);
    } else {
      rec.data[i] = field(12 + 8 * i, 8);
    }
  }
  const uint32_t cs = field(12 + 8 * rec.words, 2);
  if (rec.type == 0) return mrx::SR_OK;
  uint32_t sum = cs;
  for (uint32_t v : {rec.count, rec.address}) sum += (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF) + (v >> 24);
  for (uint32_t i = 0; i < rec.words; ++i) {
    const uint32_t v = rec.data[i];
    sum += (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF) + (v >> 24);
  }
  return (sum & 0xFF) == 0xFF ? mrx::SR_OK : mrx::SR_BAD_CS;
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
    check(reference_sr2s(line.get(), ref, window) == rc);
    check(same_record(rec, ref));
  }
  auto bare = std::make_unique<char[]>(text.empty() ? 1 : text.size());  // exact size
  std::memcpy(bare.get(), text.data(), text.size());
  check(mrx::sr2s(bare.get(), text.size(), view, window) == rc);
  check(same_record(rec, view));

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
