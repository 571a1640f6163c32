#include "loadfile/srec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loadfile/test_records.h"
#include "tests/support/printers.h"

namespace mrx {
namespace {

using testing::counting;
using testing::s3_line;

struct XtoiCase {
  const char* text;
  uint32_t value;
};

TEST(Xtoi, ConvertsHexSkipsLowerXAndZeroesOnAnythingElse) {
  const XtoiCase cases[] = {
      {"0x1A", 0x1A},
      {"1A\r", 0},            // a control character spoils everything before it
      {"", 0},
      {"123456789", 0x23456789},  // the ninth digit pushes the first out
      {"x1F", 0x1F},
      {"1xF", 0x1F},
      {"1Fx", 0x1F},
      {"xxxx", 0},
      {"X1F", 0},             // upper-case X is not skipped
      {" 1", 0},
      {"1 ", 0},
      {"-1", 0},
      {"1g", 0},
      {"ffffffff", 0xFFFFFFFF},
      {"FfFf", 0xFFFF},
      {"0123456789abcdef", 0x89ABCDEF},
      {"00000000", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(xtoi(c.text), c.value) << '"' << c.text << '"';
}

constexpr const char* kRef = "S3150802000000100020C1010008C9010008CB01000840";
constexpr size_t kRef_len = std::char_traits<char>::length(kRef);

TEST(Sr2s, ReferenceLineFields) {
  rec_t rec{};
  ASSERT_EQ(sr2s(kRef, rec, kApplicationWindow), SR_OK);
  EXPECT_EQ(rec.type, 3);
  EXPECT_EQ(rec.count, 0x15u);
  EXPECT_EQ(rec.words, 4u);
  EXPECT_EQ(rec.address, 0x08020000u);
  EXPECT_EQ(rec.data[0], 0x20001000u);
  EXPECT_EQ(rec.data[1], 0x080001C1u);
  EXPECT_EQ(rec.data[2], 0x080001C9u);
  EXPECT_EQ(rec.data[3], 0x080001CBu);
}

struct Sr2sCase {
  const char* name;
  std::string line;
  AddressWindow window;
  int result;
  int32_t type;
};

std::string lower_hex(std::string s) {
  for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<char>(std::tolower(s[i]));
  return s;
}

TEST(Sr2s, ResultCodes) {
  const auto app = kApplicationWindow;
  const auto blx = kBootloaderWindow;
  std::string bad_cs = kRef;
  bad_cs.back() = '1';
  const Sr2sCase cases[] = {
      {"reference", kRef, app, SR_OK, 3},
      {"checksum one off", bad_cs, app, SR_BAD_CS, 3},
      {"checksum one low (sum FE)", std::string(kRef).substr(0, kRef_len - 2) + "3F", app,
       SR_BAD_CS, 3},
      {"below application window", s3_line(0x0801FFFC, counting(16)), app, SR_BAD_ADR, 3},
      {"same address in boot-loader window", s3_line(0x0801FFFC, counting(16)), blx, SR_OK, 3},
      {"at the window end (inclusive)", s3_line(0x08100000, counting(4)), app, SR_OK, 3},
      {"past the window end", s3_line(0x08100004, counting(4)), app, SR_BAD_ADR, 3},
      // An 'x' in the checksum ("xF" reads as 0F) sends the line down the
      // column-by-column path, whose window and checksum tests must agree.
      {"at the window end, column by column", "S30908100000CF000000xF", app, SR_OK, 3},
      {"past the window end, column by column", "S30908100004CB000000xF", app, SR_BAD_ADR, 3},
      {"checksum one low, column by column", "S30908100000CF000000xE", app, SR_BAD_CS, 3},
      {"boot-loader window end", s3_line(0x08020000, counting(4)), blx, SR_OK, 3},
      {"past boot-loader window end", s3_line(0x08020004, counting(4)), blx, SR_BAD_ADR, 3},
      {"below boot-loader window", s3_line(0x07FFFFFC, counting(4)), blx, SR_BAD_ADR, 3},
      {"one word", s3_line(0x08020000, counting(4)), app, SR_OK, 3},
      {"eight words", s3_line(0x08020000, counting(32)), app, SR_OK, 3},
      {"nine words", s3_line(0x08020000, counting(36)), app, SR_BAD_LEN, 3},
      {"count 05", "S3050802000000", app, SR_BAD_LEN, 3},
      {"count 06", "S306080200000000", app, SR_BAD_LEN, 3},
      {"count 07", "S30708020000000000", app, SR_BAD_LEN, 3},
      {"count 08", "S3080802000000000000", app, SR_BAD_LEN, 3},
      {"count 00", "S300", app, SR_BAD_LEN, 3},
      {"count 04", "S304", app, SR_BAD_LEN, 3},
      {"count FF", "S3FF08020000", app, SR_BAD_LEN, 3},
      {"count 0G reads as 0", "S30G0802000000100020F0", app, SR_BAD_LEN, 3},
      {"count blank 9 reads as 0", "S3 90802000000100020F0", app, SR_BAD_LEN, 3},
      {"standard S0 header", "S0030000FC", app, SR_BAD_LEN, 0},
      {"lower-case s", lower_hex(std::string("s") + (kRef + 1)), app, SR_BAD_REC, -1},
      {"S1", "S1130000285F245F2212226A000424290008237C2A", app, SR_BAD_REC, -1},
      {"S2", "S214000000000000000000000000000000000000EB", app, SR_BAD_REC, -1},
      {"S5", "S5030001FB", app, SR_BAD_REC, -1},
      {"S8", "S804000000FB", app, SR_BAD_REC, -1},
      {"S9", "S9030000FC", app, SR_BAD_REC, -1},
      {"empty line", "", app, SR_BAD_REC, -1},
      {"S alone", "S", app, SR_BAD_REC, -1},
      {"blank first", " S3150802000000100020C1010008C9010008CB01000840", app, SR_BAD_REC, -1},
      {"S7", "S70500000000FA", app, SR_OK, 7},
      {"S7 alone", "S7", app, SR_OK, 7},
      {"S7 with garbage", "S7zz", app, SR_OK, 7},
      {"S0 CRC record", "S00D000000004D5258355F992ED8C8", app, SR_OK, 0},
      {"S0 wrong checksum", "S00D000000004D5258355F992ED800", app, SR_OK, 0},
      {"S0 non-hex checksum", "S00D000000004D5258355F992ED8ZZ", app, SR_OK, 0},
      {"S0 address outside any window", "S00D123456784D5258355F992ED8C8", app, SR_OK, 0},
      {"lower-case hex", lower_hex(kRef), app, SR_OK, 3},
      {"trailing text ignored", std::string(kRef) + "  ; comment", app, SR_OK, 3},
      // Counts that are not 5 plus a multiple of 4: the checksum is read from
      // inside the data, here the fifth data byte.
      {"five data bytes, checksum from data", "S30A0802000001020304E100", app, SR_OK, 3},
      {"five data bytes, real checksum ignored", s3_line(0x08020000, counting(5)), app,
       SR_BAD_CS, 3},
  };
  for (const auto& c : cases) {
    rec_t rec{};
    EXPECT_EQ(sr2s(c.line.c_str(), rec, c.window), c.result) << c.name << ": " << c.line;
    EXPECT_EQ(rec.type, c.type) << c.name;

    // The plain reading takes the accepted S3 records whose fields are hex
    // digits only, with their length, and reads them as sr2s does.
    std::string padded = c.line;
    padded.resize(std::max(padded.size(), kPlainS3Reach), '\0');
    rec_t plain{};
    const size_t taken = read_plain_s3(padded.data(), plain, c.window);
    const size_t length = 14 + 8 * static_cast<size_t>(rec.words);
    const bool plain_record = c.result == SR_OK && c.type == 3 && c.line.size() >= length &&
                              c.line.find_first_not_of("0123456789ABCDEFabcdef", 2) >= length;
    EXPECT_EQ(taken, plain_record ? length : 0) << c.name;
    if (taken != 0) {
      EXPECT_EQ(std::memcmp(&plain, &rec, sizeof rec), 0) << c.name;
    }
  }
}

TEST(Sr2s, OddCharactersInEveryColumnFollowTheColumnRules) {
  // Plain hex takes a vector path; any other character, in any column, must
  // give what the rules read literally give, and keep the line from the
  // plain reading when it lies inside the record's fields.
  const std::string bases[] = {s3_line(0x08020000, counting(16)), s3_line(0x08020004, counting(4)),
                               s3_line(0x08020010, counting(28)), s3_line(0x08020020, counting(32)),
                               "S00D000000004D5258355F992ED8C8"};
  const char odd[] = {'G', 'x', 'X', ' ', '\t', '-', static_cast<char>(0xC9), static_cast<char>(0x80),
                      '/', ':', '?', '@', '`', 'g', '\0'};
  for (const std::string& base : bases)
    for (size_t col = 2; col < base.size(); ++col)
      for (const char c : odd) {
        std::string line = base;
        line[col] = c;
        SCOPED_TRACE(::testing::Message() << line << " (column " << col << ")");
        rec_t want, got;
        std::memset(&want, 0xA5, sizeof want);
        std::memset(&got, 0xA5, sizeof got);
        const int rc = testing::reference_sr2s(line.c_str(), want, kApplicationWindow);
        EXPECT_EQ(sr2s(line.data(), line.size(), got, kApplicationWindow), rc);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
        line.resize(std::max(line.size(), kPlainS3Reach), '\0');
        EXPECT_EQ(read_plain_s3(line.data(), got, kApplicationWindow), 0u);
      }
}

TEST(Sr2s, LowerXInsideFieldsIsSkipped) {
  // An 'x' in the count field: columns stay fixed, the field reads as 9.
  rec_t rec{};
  std::string line = s3_line(0x08020000, {0x11, 0x22, 0x33, 0x44});
  line[2] = 'x';  // "09" -> "x9"
  EXPECT_EQ(sr2s(line.c_str(), rec, kApplicationWindow), SR_OK);
  EXPECT_EQ(rec.count, 9u);
  EXPECT_EQ(rec.data[0], 0x44332211u);

  // In a data word the 'x' drops out and the remaining digits shift in.
  ASSERT_EQ(sr2s("S00D00000000x4D52583x5F992ED8C8", rec, kApplicationWindow), SR_OK);
  EXPECT_EQ(rec.data[0], 0x4D52583u);
}

TEST(Sr2s, WordByteOrderS3ReversedS0AsItStands) {
  rec_t rec{};
  ASSERT_EQ(sr2s(s3_line(0x08020000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}).c_str(),
                 rec, kApplicationWindow),
            SR_OK);
  EXPECT_EQ(rec.data[0], 0x44332211u);
  EXPECT_EQ(rec.data[1], 0x88776655u);
  ASSERT_EQ(sr2s("S00D00000000112233445566778800", rec, kApplicationWindow), SR_OK);
  EXPECT_EQ(rec.count, 13u);
  EXPECT_EQ(rec.words, 2u);
  EXPECT_EQ(rec.data[0], 0x11223344u);
  EXPECT_EQ(rec.data[1], 0x55667788u);
}

TEST(Sr2s, FieldsPastTheEndOfTheLineReadAsNul) {
  rec_t rec{};
  // S0: word 0 is "12345" then NUL, word 1 is all NUL.
  ASSERT_EQ(sr2s("S00D0000000012345", rec, kApplicationWindow), SR_OK);
  EXPECT_EQ(rec.data[0], 0x12345u);
  EXPECT_EQ(rec.data[1], 0u);
  // S3: pairs are reversed before conversion, which stops at the first NUL.
  // "1122334" is taken as '4', NUL -> 0x4.
  EXPECT_EQ(sr2s("S309080200001122334", rec, kApplicationWindow), SR_BAD_CS);
  EXPECT_EQ(rec.data[0], 0x4u);
  // "112233" is taken as NUL first -> 0.
  EXPECT_EQ(sr2s("S30908020000112233", rec, kApplicationWindow), SR_BAD_CS);
  EXPECT_EQ(rec.data[0], 0u);
  // Address cut short.
  EXPECT_EQ(sr2s("S3150802", rec, kApplicationWindow), SR_BAD_ADR);
  EXPECT_EQ(rec.address, 0x0802u);
}

TEST(Sr2s, ReadsNothingPastTheTerminatingNul) {
  // Garbage after the NUL must count as NUL: the same line cut at every
  // length parses the same from an exact-size heap copy and from a buffer
  // whose tail still holds the rest of the record.
  const std::string full = kRef;
  for (size_t len = 0; len <= full.size(); ++len) {
    auto exact = std::make_unique<char[]>(len + 1);
    std::memcpy(exact.get(), full.data(), len);
    exact[len] = '\0';
    std::string dirty = full;
    if (len < dirty.size()) dirty[len] = '\0';
    rec_t a{}, b{};
    const int ra = sr2s(exact.get(), a, kApplicationWindow);
    const int rb = sr2s(dirty.c_str(), b, kApplicationWindow);
    EXPECT_EQ(ra, rb) << len;
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a))
        << len << ": " << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
  }
}

TEST(Sr2s, EarlyRejectionKeepsEarlierFields) {
  rec_t rec{};
  ASSERT_EQ(sr2s(kRef, rec, kApplicationWindow), SR_OK);
  // Bad length: count and words are written, address and data are not.
  EXPECT_EQ(sr2s("S3FF12345678", rec, kApplicationWindow), SR_BAD_LEN);
  EXPECT_EQ(rec.count, 0xFFu);
  EXPECT_EQ(rec.words, (0xFFu - 5) / 4);
  EXPECT_EQ(rec.address, 0x08020000u);
  EXPECT_EQ(rec.data[0], 0x20001000u);
  // Bad record and S7: only the type.
  EXPECT_EQ(sr2s("S9030000FC", rec, kApplicationWindow), SR_BAD_REC);
  EXPECT_EQ(rec.type, -1);
  EXPECT_EQ(rec.count, 0xFFu);
  EXPECT_EQ(sr2s("S70500000000FA", rec, kApplicationWindow), SR_OK);
  EXPECT_EQ(rec.type, 7);
  EXPECT_EQ(rec.count, 0xFFu);
  // Count below 5 wraps in unsigned arithmetic.
  EXPECT_EQ(sr2s("S304", rec, kApplicationWindow), SR_BAD_LEN);
  EXPECT_EQ(rec.words, (4u - 5u) / 4u);
}

TEST(Sr2s, ProcessWideWindowIsUsed) {
  const std::string line = s3_line(0x08000000, counting(4));
  rec_t rec{};
  EXPECT_EQ(load_base_adr, kApplicationWindow.base);
  EXPECT_EQ(load_end_adr, kApplicationWindow.end);
  EXPECT_EQ(sr2s(line.c_str(), rec), SR_BAD_ADR);
  load_base_adr = kBootloaderWindow.base;
  load_end_adr = kBootloaderWindow.end;
  EXPECT_EQ(sr2s(line.c_str(), rec), SR_OK);
  load_base_adr = kApplicationWindow.base;
  load_end_adr = kApplicationWindow.end;
}

TEST(StatusNames, TableAndReadingStatuses) {
  const char* const expected[] = {"SR_OK", "SR_BAD_LEN", "SR_BAD_ADR", "SR_BAD_CS", "SR_BAD_REC"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(srecr_str[i], expected[i]);
    EXPECT_STREQ(load_status_name(i), expected[i]);
  }
  EXPECT_STREQ(load_status_name(SR_PAST_END),
               "SR_PAST_END: record data runs past the end of the image");
  EXPECT_STREQ(load_status_name(-1), "SR_UNKNOWN");
  EXPECT_STREQ(load_status_name(6), "SR_UNKNOWN");
}

}  // namespace
}  // namespace mrx
