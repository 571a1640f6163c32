#include "files/safe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace mrx {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mrx_safe_file_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(SafeFileTest, WritesAndReplacesLeavingNoTemporary) {
  EXPECT_EQ(write_file_safely(at("a.c"), "first"), std::nullopt);
  EXPECT_EQ(write_file_safely(at("a.c"), std::string("se\rcond\0", 8)), std::nullopt);
  EXPECT_EQ(read(dir_ / "a.c"), std::string("se\rcond\0", 8));
  EXPECT_EQ(names(), std::vector<std::string>{"a.c"});
}

TEST_F(SafeFileTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  write(dir_ / "loadfile.srec", "S0 precious");
  fs::create_symlink(dir_ / "loadfile.srec", dir_ / "r.txt");
  EXPECT_EQ(write_file_safely(at("r.txt"), "report"), std::nullopt);
  EXPECT_EQ(read(dir_ / "loadfile.srec"), "S0 precious");
  EXPECT_FALSE(fs::is_symlink(dir_ / "r.txt"));
  EXPECT_EQ(read(dir_ / "r.txt"), "report");
}

TEST_F(SafeFileTest, FailuresSayWhyAndLeaveNothing) {
  fs::create_directories(dir_ / "taken" / "inside");
  struct Case {
    std::string target;
    std::string reason;
  };
  const Case cases[] = {
      {(dir_ / "no" / "such" / "a.c").string(), "No such file or directory"},
      {at("taken"), "a folder of that name is in the way"},
  };
  for (const Case& c : cases) {
    const auto error = write_file_safely(c.target, "x");
    ASSERT_TRUE(error.has_value()) << c.target;
    EXPECT_EQ(*error, c.reason);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

TEST_F(SafeFileTest, AbandonedFileRemovesItsTemporary) {
  {
    SafeFile f;
    ASSERT_EQ(f.create(at("a.c")), std::nullopt);
    ASSERT_EQ(f.write("half"), std::nullopt);
    EXPECT_TRUE(fs::exists(f.temp_path()));
    EXPECT_EQ(f.temp_path().find((dir_ / ".a.c.").string()), 0u) << f.temp_path();
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(SafeFileTest, TemporaryNamesDiffer) {
  SafeFile a, b;
  ASSERT_EQ(a.create(at("a.c")), std::nullopt);
  ASSERT_EQ(b.create(at("a.c")), std::nullopt);
  EXPECT_NE(a.temp_path(), b.temp_path());
}

TEST_F(SafeFileTest, ReserveTakesOnlyAFreeName) {
  write(dir_ / "file.txt", "kept");
  fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "dangling.txt");
  EXPECT_EQ(reserve_file(at("new.txt")), std::nullopt);
  EXPECT_EQ(read(dir_ / "new.txt"), "");
  for (const char* taken : {"file.txt", "dangling.txt", "new.txt"}) {
    const auto error = reserve_file(at(taken));
    ASSERT_TRUE(error.has_value()) << taken;
    EXPECT_TRUE(error->exists) << taken;
  }
  EXPECT_EQ(read(dir_ / "file.txt"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.txt"));  // the link was not followed
  const auto missing = reserve_file((dir_ / "none" / "x.txt").string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->exists);
}

}  // namespace
}  // namespace mrx
