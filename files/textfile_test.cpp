// Reading loadfiles: only regular files, refused at once otherwise.
#include "files/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace mrx {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mrx-textfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(TextFileTest, ReadsARegularFileWhole) {
  const std::string text = std::string("S0030000FC\r\nS9030000FC\n") + std::string(100000, 'x');
  std::ofstream(dir / "a.srec", std::ios::binary) << text;
  std::string got, error;
  ASSERT_TRUE(read_text_file((dir / "a.srec").string(), got, error)) << error;
  EXPECT_EQ(got, text);
  // A link to a regular file is read through.
  fs::create_symlink(dir / "a.srec", dir / "link.srec");
  ASSERT_TRUE(read_text_file((dir / "link.srec").string(), got, error)) << error;
  EXPECT_EQ(got, text);
}

TEST_F(TextFileTest, AnythingButARegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "fifo", dir / "fifo-link");
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {(dir / "fifo").string(), "is not a regular file"},  // would block the open
      {(dir / "fifo-link").string(), "is not a regular file"},
      {"/dev/zero", "is not a regular file"},  // would never end
      {"/dev/null", "is not a regular file"},
      {dir.string(), "is a directory"},
      {(dir / "missing.srec").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text = "old", error;
    EXPECT_FALSE(read_text_file(c.path, text, error));
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
    EXPECT_EQ(text, "");
    int chunks = 0;
    EXPECT_FALSE(read_file_chunks(c.path, [&](std::string_view) { ++chunks; }, error));
    EXPECT_EQ(chunks, 0);
  }
}

}  // namespace
}  // namespace mrx
