#include "loadfile/sendable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadfile/image.h"
#include "loadfile/test_records.h"

namespace mrx {
namespace {

const char* const kS0 = "S00D000000004D5258350000000000";
const char* const kS3 = "S3150802000000000000000000000000000000000000C1";
const char* const kS7 = "S70508020000F0";

// The problem found with the count known first, and with it found only at
// the end (a file read in pieces): always the same.
std::optional<std::string> judged(const std::vector<std::string>& lines) {
  SendCheck known(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) known.add(i, lines[i]);
  SendCheck streamed;
  for (size_t i = 0; i < lines.size(); ++i) streamed.add(i, lines[i]);
  streamed.finish(lines.size());
  EXPECT_EQ(known.problem(), streamed.problem());
  return known.problem();
}

TEST(SendCheck, TheSameVerdictWhetherTheCountIsKnownFirstOrLast) {
  const std::string s3(kS3);
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{kS0}, std::nullopt},
      {{kS3}, "first line is a data record, never sent (0)"},
      {{kS0, kS3}, "last line is a data record, never sent (1)"},
      {{kS0, kS3, kS7}, std::nullopt},
      {{kS0, kS3, kS3, kS7}, std::nullopt},
      // The last line is never sent: what only a sent line must not hold is
      // no problem there, and a line is only judged as sent once another came.
      {{kS0, kS3, "S7\x1b"}, std::nullopt},
      {{kS0, kS3 + std::string("\x1b"), kS7}, "record holds byte 0x1b, the sr command would change (1)"},
      {{kS0, kS3 + std::string(1, '\0'), kS7}, "record holds byte 0x00, the sr command would change (1)"},
      {{kS0, kS3 + std::string(1, '\x80'), kS7}, "record holds byte 0x80, the sr command would change (1)"},
      {{kS0, kS3 + std::string(1019 - s3.size(), ' '), kS7}, std::nullopt},
      {{kS0, kS3 + std::string(1020 - s3.size(), ' '), kS7}, "record too long for the sr command (1)"},
      {{kS0, "S315x8020000" + s3.substr(12), kS7},
       "record holds an 'x' in its address field, which the reader skips and the bootloader "
       "would not (1)"},
      {{kS0, "S3x5" + s3.substr(4), kS7},
       "record holds an 'x' in its count field, which the reader skips and the bootloader would "
       "not (1)"},
      {{kS0, s3.substr(0, 20) + "x" + s3.substr(21), kS7},
       "record holds an 'x' in its data or checksum field, which the reader skips and the "
       "bootloader would not (1)"},
      // The first problem is kept; a byte problem wins over an 'x' in the same line.
      {{kS0, kS3 + std::string("\x01x"), "S3x5", kS7}, "record holds byte 0x01, the sr command would change (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? std::string("none") : c.lines.back());
    EXPECT_EQ(judged(c.lines), c.problem);
  }
}

TEST(SendCheck, TheReaderShowsItEveryLineWhilePiecesGoBy) {
  // A line split between pieces, a CR LF split between them, and the last
  // line without its break: the reader hands whole lines all the same. The
  // data records after the faulty line are read where they lie when a piece
  // holds them whole, up to the last line (the first problem still wins).
  using testing::counting;
  using testing::s3_line;
  const std::string start = std::string(kS0) + "\r\n" + s3_line(0x08020000, counting(16)) +
                            "\x1b\r\n" + s3_line(0x08020010, counting(16)) + "\r\n" +
                            s3_line(0x08020020, counting(16));
  // The longest record, 78 characters: with its CR LF it can end a piece.
  const std::string longest = s3_line(0x08020100, counting(32));
  for (const std::string& text : {start + "\n" + kS7, start + "\n", start + "\r\n" + longest + "\r\n"}) {
    for (size_t cut = 1; cut < text.size(); ++cut) {
      Image image;
      LoadfileReader reader(image, kApplicationWindow);
      SendCheck check;
      reader.watch_sending(check);
      reader.feed(std::string_view(text).substr(0, cut));
      reader.feed(std::string_view(text).substr(cut));
      reader.finish();
      check.finish(reader.line_count());
      EXPECT_EQ(check.problem(), "record holds byte 0x1b, the sr command would change (1)") << cut;
    }
  }
}

}  // namespace
}  // namespace mrx
