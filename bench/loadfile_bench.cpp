// Reading a full-size loadfile and its CRC: 57,344 records of 16 bytes that
// fill the whole 917,504-byte image, with an S0 CRC record at the head.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "loadfile/sendable.h"
#include "loadfile/srec.h"
#include "loadfile/test_records.h"

namespace {

std::string full_size_text() {
  std::mt19937 rng(2026);
  std::string text = "S00D000000004D525835000000003F\r\n";
  std::vector<uint8_t> bytes(16);
  for (uint32_t address = 0x08020000; address < 0x08100000; address += 16) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() & 0xFF);
    text += mrx::testing::s3_line(address, bytes) + "\r\n";
  }
  text += "S70508020000F0\r\n";
  return text;
}

const std::string& text() {
  static const std::string t = full_size_text();
  return t;
}

void check_read(benchmark::State& state, const mrx::LoadResult& r) {
  if (r.status != mrx::SR_OK) state.SkipWithError("generated loadfile was rejected");
}

// Text to accepted-or-not as `mrxcli check` does it once the file is open:
// the text in 32 KiB pieces through the reader without an image, which
// judges the lines for sending and computes the CRC as they go by.
void BM_CheckText(benchmark::State& state) {
  const std::string_view all = text();
  for (auto _ : state) {
    mrx::LoadfileReader reader(mrx::kApplicationWindow);
    mrx::SendCheck sendable;
    reader.watch_sending(sendable);
    for (size_t at = 0; at < all.size(); at += 32768) reader.feed(all.substr(at, 32768));
    const mrx::LoadResult r = reader.finish();
    sendable.finish(reader.line_count());
    if (sendable.problem() || r.needs_image) state.SkipWithError("generated loadfile was refused");
    benchmark::DoNotOptimize(mrx::loadfile_accepted(r, reader.crc()));
    check_read(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_CheckText)->Unit(benchmark::kMillisecond);

// The same into the image, as the check reads records out of address order.
void BM_CheckTextIntoImage(benchmark::State& state) {
  mrx::Image image;
  const std::string_view all = text();
  for (auto _ : state) {
    mrx::LoadfileReader reader(image, mrx::kApplicationWindow);
    mrx::SendCheck sendable;
    reader.watch_sending(sendable);
    for (size_t at = 0; at < all.size(); at += 32768) reader.feed(all.substr(at, 32768));
    const mrx::LoadResult r = reader.finish();
    sendable.finish(reader.line_count());
    if (sendable.problem() || r.overlap_line) state.SkipWithError("generated loadfile was refused");
    benchmark::DoNotOptimize(reader.line_count());
    const uint32_t crc = mrx::image_crc(image);
    benchmark::DoNotOptimize(mrx::loadfile_accepted(r, crc));
    check_read(state, r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_CheckTextIntoImage)->Unit(benchmark::kMillisecond);

// The same from lines split first, as the update worker holds them.
void BM_SplitReadCrc(benchmark::State& state) {
  mrx::Image image;
  for (auto _ : state) {
    const auto lines = mrx::split_lines(text());
    const mrx::LoadResult r = mrx::read_loadfile(lines, image, mrx::kApplicationWindow);
    benchmark::DoNotOptimize(mrx::image_crc(image));
    check_read(state, r);
  }
}
BENCHMARK(BM_SplitReadCrc)->Unit(benchmark::kMillisecond);

void BM_SplitLines(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mrx::split_lines(text()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_SplitLines)->Unit(benchmark::kMillisecond);

// read_loadfile plus the loadfile CRC, from lines already split.
void BM_ReadLoadfileAndCrc(benchmark::State& state) {
  const auto lines = mrx::split_lines(text());
  mrx::Image image;
  for (auto _ : state) {
    const mrx::LoadResult r = mrx::read_loadfile(lines, image, mrx::kApplicationWindow);
    benchmark::DoNotOptimize(mrx::image_crc(image));
    check_read(state, r);
  }
}
BENCHMARK(BM_ReadLoadfileAndCrc)->Unit(benchmark::kMillisecond);

void BM_ReadLoadfile(benchmark::State& state) {
  const auto lines = mrx::split_lines(text());
  mrx::Image image;
  for (auto _ : state) {
    const mrx::LoadResult r = mrx::read_loadfile(lines, image, mrx::kApplicationWindow);
    benchmark::DoNotOptimize(image.data());
    check_read(state, r);
  }
}
BENCHMARK(BM_ReadLoadfile)->Unit(benchmark::kMillisecond);

void BM_ImageCrc(benchmark::State& state) {
  const mrx::Image image = mrx::blank_image();
  for (auto _ : state) benchmark::DoNotOptimize(mrx::image_crc(image));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ImageCrc)->Unit(benchmark::kMicrosecond);

// The bit-by-bit definition, for comparison with the table method above.
void BM_ImageCrcBitwise(benchmark::State& state) {
  const std::vector<uint32_t> words(mrx::kImageWords, 0xFFFFFFFF);
  for (auto _ : state) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint32_t w : words) {
      crc ^= w;
      for (int b = 0; b < 32; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mrx::kImageSize));
}
BENCHMARK(BM_ImageCrcBitwise)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
