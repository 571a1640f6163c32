// Splitting text into lines.
#include "loadfile/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mrx {
namespace {

TEST(SplitLines, LineBreaks) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
      {"\n", {""}},
      {"\r\n", {""}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << ::testing::PrintToString(c.text);
    EXPECT_EQ(count_lines(c.text), c.lines.size()) << ::testing::PrintToString(c.text);
  }
}

TEST(FindLineBreak, EveryPositionAndBothBreaks) {
  // Long enough for the wide search, the word search and the tail.
  for (char brk : {'\n', '\r'}) {
    for (size_t len = 0; len <= 40; ++len) {
      for (size_t at = 0; at <= len; ++at) {
        std::string text(len, 'x');
        if (at < len) text[at] = brk;
        const char* q = find_line_break(text.data(), text.data() + text.size());
        EXPECT_EQ(static_cast<size_t>(q - text.data()), at) << len << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace mrx
