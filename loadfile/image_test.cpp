#include "loadfile/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "loadfile/test_records.h"

namespace mrx {
namespace {

using testing::counting;
using testing::s3_line;

// Parses the hex pairs after "S0" and checks the published checksum rule.
bool s0_checksum_ok(const std::string& line) {
  unsigned sum = 0;
  for (size_t i = 2; i + 1 < line.size(); i += 2) sum += std::stoul(line.substr(i, 2), nullptr, 16);
  return (sum & 0xFF) == 0xFF;
}

TEST(S0CrcRecord, LayoutChecksumAndReadBack) {
  EXPECT_EQ(s0_crc_record(0x5F992ED8), "S00D000000004D5258355F992ED8C8");
  std::mt19937 rng(3);
  std::vector<uint32_t> crcs = {0, 0xFFFFFFFF, 0x80000000, 0x000000FF};
  for (int i = 0; i < 200; ++i) crcs.push_back(rng());
  for (uint32_t crc : crcs) {
    const std::string line = s0_crc_record(crc);
    ASSERT_EQ(line.size(), 30u) << line;
    EXPECT_EQ(line.substr(0, 20), "S00D000000004D525835");
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(crc));
    EXPECT_EQ(line.substr(20, 8), hex);
    EXPECT_TRUE(s0_checksum_ok(line)) << line;
    rec_t rec{};
    ASSERT_EQ(sr2s(line.c_str(), rec, kApplicationWindow), SR_OK);
    EXPECT_EQ(rec.count, 13u);
    EXPECT_EQ(rec.words, 2u);
    EXPECT_EQ(rec.data[0], kDeviceTag);
    EXPECT_EQ(rec.data[1], crc);
  }
}

TEST(LoadfileAccepted, NeedsTagAndMatchingCrc) {
  struct Case {
    const char* name;
    LoadResult result;
    bool accepted;
  };
  auto make = [](int status, std::optional<uint32_t> tag, std::optional<uint32_t> crc) {
    LoadResult r;
    r.status = status;
    r.tag = tag;
    r.stored_crc = crc;
    return r;
  };
  const uint32_t crc = 0x12345678;
  const Case cases[] = {
      {"match", make(SR_OK, kDeviceTag, crc), true},
      {"other crc", make(SR_OK, kDeviceTag, crc + 1), false},
      {"no stored crc", make(SR_OK, kDeviceTag, std::nullopt), false},
      {"no S0 at all", make(SR_OK, std::nullopt, std::nullopt), false},
      {"wrong tag", make(SR_OK, 0x4D525836, crc), false},
      {"reading failed", make(SR_BAD_CS, kDeviceTag, crc), false},
      {"past end", make(SR_PAST_END, kDeviceTag, crc), false},
  };
  for (const auto& c : cases) EXPECT_EQ(loadfile_accepted(c.result, crc), c.accepted) << c.name;
}

TEST(LogLines, StatusStoredCrcAndCalculatedCrc) {
  LoadResult r;
  r.status = SR_BAD_CS;
  r.failing_line = 57;
  EXPECT_EQ(status_line(r), "SR_BAD_CS (57)");
  r.status = SR_PAST_END;
  EXPECT_EQ(status_line(r), "SR_PAST_END: record data runs past the end of the image (57)");
  EXPECT_EQ(s0_crc_line(r), "S0_crc: none");
  r.stored_crc = 0x0000ABCD;
  EXPECT_EQ(s0_crc_line(r), "S0_crc: 0x0000abcd");
  EXPECT_EQ(calc_crc_line(0xDEADBEEF), "calc_loadfile_crc: 0xdeadbeef");
}


// --- read_loadfile -----------------------------------------------------------

struct Placed {
  size_t offset;
  std::vector<uint8_t> bytes;
};

struct ReadCase {
  const char* name;
  std::vector<std::string> lines;
  AddressWindow window;
  int status;
  uint32_t failing_line;
  std::optional<uint32_t> tag;
  std::optional<uint32_t> stored_crc;
  std::vector<Placed> image;  // expected bytes over a blank image, in order
};

std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

TEST(ReadLoadfile, Cases) {
  const auto app = kApplicationWindow;
  const auto blx = kBootloaderWindow;
  const std::string s0_blank = "S00D000000004D5258355F992ED8C8";
  const std::string s0_other = s0_crc_record(0x01020304);
  const std::string s0_one_word = "S009000000004D52583500";
  const std::string s7 = "S70508020000F0";
  const std::string long_ok = s3_line(0x08020000, counting(4)) + std::string(1023 - 22, ' ');
  const std::string long_bad = long_ok + " ";
  const ReadCase cases[] = {
      {"empty file", {}, app, SR_OK, 0, std::nullopt, std::nullopt, {}},
      {"S0 and S7 only", {s0_blank, s7}, app, SR_OK, 0, kDeviceTag, 0x5F992ED8, {}},
      {"second S0 counts", {s0_blank, s0_other, s7}, app, SR_OK, 0, kDeviceTag, 0x01020304, {}},
      {"one-word S0 clears the stored CRC",
       {s0_blank, s0_one_word}, app, SR_OK, 0, kDeviceTag, std::nullopt, {}},
      {"S0 after data still counts",
       {s3_line(0x08020000, {1, 2, 3, 4}), s0_other}, app, SR_OK, 0, kDeviceTag, 0x01020304,
       {{0, {1, 2, 3, 4}}}},
      {"first record", {s3_line(0x08020000, counting(16, 0x10))}, app, SR_OK, 0, {}, {},
       {{0, counting(16, 0x10)}}},
      {"last 16 bytes", {s3_line(0x080FFFF0, counting(16, 0xA0))}, app, SR_OK, 0, {}, {},
       {{kImageSize - 16, counting(16, 0xA0)}}},
      {"last word", {s3_line(0x080FFFFC, {9, 8, 7, 6})}, app, SR_OK, 0, {}, {},
       {{kImageSize - 4, {9, 8, 7, 6}}}},
      {"one word too far",
       {s3_line(0x08020000, {1, 2, 3, 4}), s3_line(0x080FFFF4, counting(16))}, app,
       SR_PAST_END, 1, {}, {}, {{0, {1, 2, 3, 4}}}},
      {"at the window end", {s3_line(0x08100000, {1, 2, 3, 4})}, app, SR_PAST_END, 0, {}, {}, {}},
      {"unaligned address", {s3_line(0x08020001, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x11, 0x22, 0x33})},
       app, SR_OK, 0, {}, {}, {{1, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x11, 0x22, 0x33}}}},
      {"unaligned near the end", {s3_line(0x080FFFFB, {1, 2, 3, 4})}, app, SR_OK, 0, {}, {},
       {{kImageSize - 5, {1, 2, 3, 4}}}},
      {"unaligned past the end", {s3_line(0x080FFFFD, {1, 2, 3, 4})}, app, SR_PAST_END, 0, {}, {},
       {}},
      {"later overlap wins",
       {s3_line(0x08020000, filled(16, 0x11)), s3_line(0x08020006, filled(8, 0x22))}, app, SR_OK, 0,
       {}, {}, {{0, filled(16, 0x11)}, {6, filled(8, 0x22)}}},
      {"earlier overlap loses the covered bytes only",
       {s3_line(0x08020006, filled(8, 0x22)), s3_line(0x08020000, filled(8, 0x11))}, app, SR_OK, 0,
       {}, {}, {{6, filled(8, 0x22)}, {0, filled(8, 0x11)}}},
      {"boot-loader window start", {s3_line(0x08000000, {1, 2, 3, 4})}, blx, SR_OK, 0, {}, {},
       {{0, {1, 2, 3, 4}}}},
      {"boot-loader window end lands at 0x20000", {s3_line(0x08020000, counting(32))}, blx, SR_OK,
       0, {}, {}, {{0x20000, counting(32)}}},
      {"application address in boot-loader window", {s3_line(0x08020004, {1, 2, 3, 4})}, blx,
       SR_BAD_ADR, 0, {}, {}, {}},
      {"rejected line stops the reading",
       {s0_blank, s3_line(0x08020000, {1, 2, 3, 4}), "S9030000FC", s3_line(0x08020010, {5, 6, 7, 8})},
       app, SR_BAD_REC, 2, kDeviceTag, 0x5F992ED8, {{0, {1, 2, 3, 4}}}},
      {"blank line after the last record", {s3_line(0x08020000, {1, 2, 3, 4}), s7, ""}, app,
       SR_BAD_REC, 2, {}, {}, {{0, {1, 2, 3, 4}}}},
      {"S7 in the middle is ignored", {s7, s3_line(0x08020000, {1, 2, 3, 4})}, app, SR_OK, 0, {}, {},
       {{0, {1, 2, 3, 4}}}},
      {"line of 1023 characters fits", {long_ok}, app, SR_OK, 0, {}, {}, {{0, counting(4)}}},
      {"line of 1024 characters refused", {s7, long_bad}, app, SR_BAD_LEN, 1, {}, {}, {}},
      {"very long line refused", {std::string(100000, 'S')}, app, SR_BAD_LEN, 0, {}, {}, {}},
      {"NUL inside a line ends it", {std::string("S7\0garbage", 10)}, app, SR_OK, 0, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(5, 0);  // read_loadfile sizes and fills it
    const LoadResult r = read_loadfile(c.lines, image, c.window);
    EXPECT_EQ(r.status, c.status);
    if (c.status != SR_OK) {
      EXPECT_EQ(r.failing_line, c.failing_line);
    }
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(r.stored_crc, c.stored_crc);
    Image expected = blank_image();
    for (const auto& p : c.image) std::copy(p.bytes.begin(), p.bytes.end(), expected.begin() + p.offset);
    ASSERT_EQ(image.size(), kImageSize);
    EXPECT_TRUE(image == expected);

    // The same lines as one text, read without splitting first.
    std::string text;
    for (const auto& l : c.lines) text += l + "\n";
    Image direct;
    const LoadResult d = read_loadfile_text(text, direct, c.window);
    EXPECT_EQ(d.status, r.status);
    EXPECT_EQ(d.failing_line, r.failing_line);
    EXPECT_EQ(d.tag, r.tag);
    EXPECT_EQ(d.stored_crc, r.stored_crc);
    EXPECT_TRUE(direct == image);
  }
}

TEST(ReadLoadfile, LineEndStylesReadTheSame) {
  const std::vector<std::string> records = {
      s0_crc_record(0xCAFEF00D), s3_line(0x08020000, counting(16)),
      s3_line(0x08020010, counting(16, 0x40)), "S70508020000F0"};
  auto join = [&](const char* eol) {
    std::string t;
    for (const auto& r : records) t += r + eol;
    return t;
  };
  Image reference;
  const LoadResult want = read_loadfile(records, reference, kApplicationWindow);
  ASSERT_EQ(want.status, SR_OK);
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    for (bool final_break : {true, false}) {
      std::string text = join(eol);
      if (!final_break) text.resize(text.size() - std::strlen(eol));
      const auto lines = split_lines(text);
      EXPECT_EQ(lines, records);
      Image image, direct;
      const LoadResult got = read_loadfile(lines, image, kApplicationWindow);
      EXPECT_EQ(got.status, SR_OK);
      EXPECT_EQ(got.stored_crc, want.stored_crc);
      EXPECT_TRUE(image == reference);
      const LoadResult got_direct = read_loadfile_text(text, direct, kApplicationWindow);
      EXPECT_EQ(got_direct.status, SR_OK);
      EXPECT_EQ(got_direct.stored_crc, want.stored_crc);
      EXPECT_TRUE(direct == reference);
    }
  }
  // A doubled final break is an empty line, which stops the reading.
  Image image;
  const std::string doubled = join("\r\n") + "\r\n";
  const LoadResult r = read_loadfile(split_lines(doubled), image, kApplicationWindow);
  EXPECT_EQ(r.status, SR_BAD_REC);
  EXPECT_EQ(r.failing_line, records.size());
  const LoadResult r2 = read_loadfile_text(doubled, image, kApplicationWindow);
  EXPECT_EQ(r2.status, SR_BAD_REC);
  EXPECT_EQ(r2.failing_line, records.size());
}

std::string lower_case_digits(std::string line) {
  for (size_t i = 2; i < line.size(); ++i) line[i] = static_cast<char>(std::tolower(line[i]));
  return line;
}

TEST(LoadfileReader, PiecesOfAnySizeReadAsTheWhole) {
  // Random texts from a pool of lines and breaks, fed in random pieces: the
  // result, the image and the line count must be those of the whole text
  // split first. Pieces of one byte split every CR LF pair.
  const std::vector<std::string> pool = {
      s3_line(0x08020000, counting(16)),
      s3_line(0x08020008, counting(16, 0x55)),
      s3_line(0x080FFFF0, counting(16, 0x99)),
      s3_line(0x080FFFF4, counting(16)),  // past the end
      s0_crc_record(0x11223344),
      "S009000000004D52583500",
      "S70508020000F0",
      "S3150802000000100020C1010008C9010008CB01000841",  // bad checksum
      std::string("S70\0junk", 8),
      std::string("S3150802001000100020C1010008C9010008CB01000830\0zz", 49),
      s3_line(0x08020020, counting(4)) + std::string(1001, ' '),  // 1023 characters
      // Lower-case hex, an 'x' (skipped by the reader), text after the
      // checksum, and odd numbers of words.
      lower_case_digits(s3_line(0x08020030, counting(16, 0xA0))),
      s3_line(0x08020040, counting(16)).insert(14, "x"),
      s3_line(0x08020050, counting(16)) + "00",
      s3_line(0x08020060, counting(12)),
      s3_line(0x08020070, counting(28)),
      std::string(1024, 'S'),
      std::string(5000, '7'),
      "",
  };
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  std::mt19937 rng(424242);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      // Mostly good records, so that many texts read to the end.
      const size_t pick = rng() % 3 == 0 ? rng() % pool.size() : rng() % 3;
      text += pool[pick];
      if (i + 1 < n || rng() % 2) text += breaks[rng() % 3];
    }
    Image whole;
    const auto lines = split_lines(text);
    const LoadResult want = read_loadfile(lines, whole, kApplicationWindow);

    Image image;
    LoadfileReader reader(image, kApplicationWindow);
    for (size_t at = 0; at < text.size();) {
      const size_t len = rng() % 4 == 0 ? 1 : 1 + rng() % 300;
      reader.feed(std::string_view(text).substr(at, len));
      at += len;
    }
    const LoadResult got = reader.finish();
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 200)));
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.failing_line, want.failing_line);
    EXPECT_EQ(got.tag, want.tag);
    EXPECT_EQ(got.stored_crc, want.stored_crc);
    EXPECT_EQ(reader.line_count(), lines.size());
    EXPECT_EQ(count_lines(text), lines.size());
    EXPECT_TRUE(image == whole);

    // Without the image: the same, with the image's CRC, unless a record
    // came below the end of an earlier one.
    LoadfileReader bare(kApplicationWindow);
    bare.feed(text);
    const LoadResult streamed = bare.finish();
    EXPECT_EQ(bare.line_count(), lines.size());
    if (!streamed.needs_image) {
      EXPECT_EQ(streamed.status, want.status);
      EXPECT_EQ(streamed.failing_line, want.failing_line);
      EXPECT_EQ(streamed.tag, want.tag);
      EXPECT_EQ(streamed.stored_crc, want.stored_crc);
      if (want.status == SR_OK) {
        EXPECT_EQ(bare.crc(), image_crc(whole));
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(LoadfileReader, WithoutImageCrcOfRecordsInOrderOrNeedsImage) {
  // Records in address order give the image's CRC without the image, across
  // the edges of the 4 KiB stretches it folds and with gaps of any size;
  // a record below the end of an earlier one asks for the image, at its line.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool needs_image;
    uint32_t at_line;  // when it needs the image
  };
  const std::vector<Case> cases = {
      {"no data", {s0_crc_record(1), "S70508020000F0"}, false, 0},
      {"contiguous",
       {s3_line(0x08020000, counting(16)), s3_line(0x08020010, counting(16, 7))}, false, 0},
      {"unaligned, across a stretch edge",
       {s3_line(0x08020FF5, counting(32)), s3_line(0x08021015, counting(8, 3))}, false, 0},
      {"ends exactly at a stretch edge, then the next starts",
       {s3_line(0x08020FE0, counting(32)), s3_line(0x08021000, counting(4))}, false, 0},
      {"far gap, last bytes of the image",
       {s3_line(0x08020001, counting(4)), s3_line(0x080FFFE0, counting(32, 0x80))}, false, 0},
      {"out of order",
       {s3_line(0x08020100, counting(16)), s3_line(0x08020000, counting(16))}, true, 1},
      {"overlap with the same bytes",
       {s0_crc_record(1), s3_line(0x08020000, counting(16)), s3_line(0x0802000C, counting(4, 12))},
       true, 2},
      {"overlap with other bytes",
       {s3_line(0x08020000, counting(16)), s3_line(0x0802000F, counting(4))}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    const LoadResult want = read_loadfile(c.lines, image, kApplicationWindow);
    ASSERT_EQ(want.status, SR_OK);
    LoadfileReader bare(kApplicationWindow);
    for (const std::string& line : c.lines) bare.feed(line + "\n");
    const LoadResult got = bare.finish();
    EXPECT_EQ(got.needs_image, c.needs_image);
    EXPECT_EQ(bare.line_count(), c.lines.size());
    if (c.needs_image) {
      EXPECT_EQ(got.failing_line, c.at_line);
    } else {
      EXPECT_EQ(got.status, SR_OK);
      EXPECT_EQ(bare.crc(), image_crc(image));
    }
  }
}

TEST(ReadLoadfile, OddCharactersInEveryColumnReadAlike) {
  // Lines read from a whole text take a vector path for plain hex; any other
  // character must lead to the result of the column rules, whichever column
  // it stands in. Compared with lines read one by one.
  const std::vector<std::string> bases = {
      s3_line(0x08020000, counting(16)), s3_line(0x08020004, counting(4)),
      s3_line(0x08020010, counting(32)), s0_crc_record(0x89ABCDEF), "S009000000004D52583500"};
  const char odd[] = {'G', 'x', 'X', ' ', '\t', '-', static_cast<char>(0xC9), static_cast<char>(0x80),
                      '/', ':', '@', '`', 'g'};
  const std::string padding = "\n" + s3_line(0x08020100, counting(32)) + "\n" +
                              s3_line(0x08020200, counting(32)) + "\n";
  for (const auto& base : bases)
    for (size_t col = 2; col < base.size(); ++col)
      for (char c : odd) {
        std::string line = base;
        line[col] = c;
        Image a, b;
        const LoadResult want = read_loadfile(std::vector<std::string>{line}, a, kApplicationWindow);
        const LoadResult got = read_loadfile_text(line + padding, b, kApplicationWindow);
        SCOPED_TRACE(line);
        EXPECT_EQ(got.status, want.status);
        if (want.status != SR_OK) {
          EXPECT_EQ(got.failing_line, 0u);
        }
        EXPECT_EQ(got.tag, want.tag);
        EXPECT_EQ(got.stored_crc, want.stored_crc);
        // The padding records lie above the first 0x100 bytes.
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + 0x100, b.begin()));
      }
}

TEST(ReadLoadfile, OverloadsAgree) {
  const std::vector<std::string> lines = {s3_line(0x08000000, counting(8)), s0_crc_record(5),
                                          s3_line(0x08020000, {1, 2, 3, 4})};
  Image a, b, c;
  const LineSource source{lines.size(), [&](size_t i) { return lines[i]; }};
  const LoadResult ra = read_loadfile(source, a, kBootloaderWindow);
  const LoadResult rb = read_loadfile(lines, b, kBootloaderWindow);
  load_base_adr = kBootloaderWindow.base;
  load_end_adr = kBootloaderWindow.end;
  const LoadResult rc = read_loadfile(lines, c);
  load_base_adr = kApplicationWindow.base;
  load_end_adr = kApplicationWindow.end;
  for (const LoadResult* r : {&ra, &rb, &rc}) {
    EXPECT_EQ(r->status, SR_OK);
    EXPECT_EQ(r->stored_crc, 5u);
  }
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == c);
  EXPECT_EQ(a[0x20000], 1);
  // With the application window the first record is refused.
  Image d;
  EXPECT_EQ(read_loadfile(lines, d).status, SR_BAD_ADR);
}

}  // namespace
}  // namespace mrx
