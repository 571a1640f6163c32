#include "tests/support/loadfile_builder.h"

#include "loadfile/srec.h"
#include "loadfile/test_records.h"

namespace mrx::testing {

Loadfile build_loadfile(const LoadfileSpec& spec) {
  Loadfile f;
  std::vector<std::string> records;
  records.reserve(static_cast<size_t>(spec.records) + spec.extra.size() + 2);
  std::vector<uint8_t> data(16);
  for (int r = 0; r < spec.records; ++r) {
    for (int b = 0; b < 16; ++b) {
      data[static_cast<size_t>(b)] =
          spec.byte ? spec.byte(r, b) : static_cast<uint8_t>((r * 37 + b * 11 + 5) & 0xFF);
    }
    records.push_back(s3_line(0x08020000u + 16u * static_cast<uint32_t>(r), data));
  }
  for (const auto& [address, bytes] : spec.extra) records.push_back(s3_line(address, bytes));
  records.push_back(spec.s7);
  read_loadfile(records, f.image, kApplicationWindow);
  f.crc = image_crc(f.image);
  if (spec.with_s0) f.lines.push_back(s0_crc_record(f.crc));
  f.lines.insert(f.lines.end(), records.begin(), records.end());
  return f;
}

std::vector<std::string> make_loadfile(int records, bool with_s0) {
  LoadfileSpec spec;
  spec.records = records;
  spec.with_s0 = with_s0;
  return build_loadfile(spec).lines;
}

}  // namespace mrx::testing
