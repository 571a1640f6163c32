#include "files/text_bytes.h"

#include <gtest/gtest.h>

namespace mrx {
namespace {

TEST(EscapedName, ControlCharactersOnly) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"C:\\mrx\\loadfile\\fw.srec", "C:\\mrx\\loadfile\\fw.srec"},
      {"fw\ndone: update successful.srec", "fw\\ndone: update successful.srec"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      {"caf\xc3\xa9 \xe9", "caf\xc3\xa9 \xe9"},  // bytes above 0x7F stay
  };
  for (const Case& c : cases) EXPECT_EQ(escaped_name(c.name), c.want) << c.want;
}

TEST(DisplayUtf8, ValidUtf8StaysOtherBytesAreLatin1) {
  struct Case {
    std::string bytes, want;
  };
  const Case cases[] = {
      {"MRX5 V1.02", "MRX5 V1.02"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\xe9", "caf\xc3\xa9"},                    // Latin-1 e acute
      {"\xff\xfe", "\xc3\xbf\xc3\xbe"},
      {"\xc3", "\xc3\x83"},                          // cut short
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate is not UTF-8
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},              // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(display_utf8(c.bytes), c.want) << c.want;
}

}  // namespace
}  // namespace mrx
