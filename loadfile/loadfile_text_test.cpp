#include "loadfile/loadfile_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace mrx {
namespace {

namespace fs = std::filesystem;

TEST(LoadfileText, SameLinesAsSplitLines) {
  const std::string texts[] = {
      "",
      "\n",
      "\r\n",
      "S0\nS3\nS7",
      "S0\nS3\nS7\n",
      "S0\r\nS3\r\nS7\r\n",
      "S0\rS3\rS7\r",
      "a\r\r\nb\n\rc",
      "\n\n\n",
      std::string("S3 with\0NUL\nnext", 17),
      "last\r",
  };
  for (const std::string& t : texts) {
    const LoadfileText text(t);
    EXPECT_EQ(text.lines(), split_lines(t)) << testing::PrintToString(t);
    const LineSource src = text.source();
    ASSERT_EQ(src.count, text.size());
    for (size_t i = 0; i < src.count; ++i) EXPECT_EQ(src.line(i), std::string(text.line(i)));
  }
}

TEST(LoadfileText, FilesAboveTheBoundAreRefused) {
  const fs::path dir = fs::temp_directory_path() /
                       ("mrx_loadfile_text_" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  struct Case {
    size_t bytes;
    bool ok;
  };
  for (const Case c : {Case{kMaxLoadfileBytes, true}, Case{kMaxLoadfileBytes + 1, false}}) {
    const fs::path p = dir / "big.srec";
    {
      std::ofstream out(p, std::ios::binary);
      const std::string block(1 << 20, '\n');
      for (size_t left = c.bytes; left > 0;) {
        const size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    LoadfileText text;
    std::string error;
    EXPECT_EQ(load_loadfile(p.string(), text, error), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(text.size(), c.bytes);
    } else {
      EXPECT_EQ(error, "larger than 32 MiB, too large for a loadfile");
    }
  }
  LoadfileText text;
  std::string error;
  EXPECT_FALSE(load_loadfile((dir / "missing.srec").string(), text, error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mrx
