#include "files/safe_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

TEST_F(SafeFileTest, WritesThroughLinksAndKeepsThem) {
  fs::create_directories(dir_ / "tree");
  write(dir_ / "tree" / "ub_0.c", "old");
  // A relative link, a chain of two, and a link whose file does not exist yet.
  fs::create_symlink("tree/ub_0.c", dir_ / "ub_0.c");
  fs::create_symlink("ub_0.c", dir_ / "again.c");
  fs::create_symlink(dir_ / "tree" / "ub_1.c", dir_ / "ub_1.c");
  EXPECT_EQ(write_file_safely(at("ub_0.c"), "new"), std::nullopt);
  EXPECT_EQ(read(dir_ / "tree" / "ub_0.c"), "new");
  EXPECT_EQ(write_file_safely(at("again.c"), "newer"), std::nullopt);
  EXPECT_EQ(read(dir_ / "tree" / "ub_0.c"), "newer");
  EXPECT_EQ(write_file_safely(at("ub_1.c"), "made"), std::nullopt);
  EXPECT_EQ(read(dir_ / "tree" / "ub_1.c"), "made");
  for (const char* link : {"ub_0.c", "again.c", "ub_1.c"})
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  EXPECT_EQ(names(), (std::vector<std::string>{"again.c", "tree", "ub_0.c", "ub_1.c"}));
  std::vector<std::string> tree;
  for (auto& e : fs::directory_iterator(dir_ / "tree")) tree.push_back(e.path().filename().string());
  std::sort(tree.begin(), tree.end());
  EXPECT_EQ(tree, (std::vector<std::string>{"ub_0.c", "ub_1.c"}));
}

TEST_F(SafeFileTest, RefusesWhatIsNotAWritableRegularFile) {
  write(dir_ / "locked.c", "keep");
  fs::permissions(dir_ / "locked.c", fs::perms::owner_read | fs::perms::group_read);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = at("sock");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink("/dev/null", dir_ / "device");
  fs::create_symlink("loop2", dir_ / "loop1");
  fs::create_symlink("loop1", dir_ / "loop2");
  struct Case {
    const char* name;
    std::string reason;
  };
  const Case cases[] = {
      {"locked.c", "the file is read-only (left as it is; make it writable to replace it)"},
      {"fifo", "not a regular file (a FIFO, a socket or a device), left as it is"},
      {"sock", "not a regular file (a FIFO, a socket or a device), left as it is"},
      {"device", "not a regular file (a FIFO, a socket or a device), left as it is"},
      {"loop1", "too many levels of links"},
  };
  const auto before = names();
  for (const Case& c : cases) {
    const auto error = write_file_safely(at(c.name), "x");
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(*error, c.reason) << c.name;
    EXPECT_EQ(resolve_write_target(at(c.name)).error.value_or(FileError{}).reason, c.reason);
  }
  ::close(sock);
  EXPECT_EQ(names(), before);  // no temporary left, nothing replaced
  EXPECT_EQ(read(dir_ / "locked.c"), "keep");
  EXPECT_EQ(fs::status(dir_ / "fifo").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status(dir_ / "sock").type(), fs::file_type::socket);
  EXPECT_TRUE(fs::is_symlink(dir_ / "device"));
}

TEST_F(SafeFileTest, ANameNearTheLimitCanBeWritten) {
  const std::string name(250, 'n');
  EXPECT_EQ(write_file_safely(at(name.c_str()), "long"), std::nullopt);
  EXPECT_EQ(read(dir_ / name), "long");
  SafeFile f;
  ASSERT_EQ(f.create(at(name.c_str())), std::nullopt);
  EXPECT_LE(fs::path(f.temp_path()).filename().string().size(), 64u);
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
