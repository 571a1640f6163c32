#include "files/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace mrx {
namespace {

namespace fs = std::filesystem;

TEST(PathParts, NameAndFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  const Case cases[] = {
      {"app.srec", "app.srec", ""},
      {"report/fwupdate.txt", "fwupdate.txt", "report"},
      {"/work/Flügel Test/Flügel_app.srec", "Flügel_app.srec", "/work/Flügel Test"},
      {"/app.srec", "app.srec", "/"},
      {"a//b", "b", "a"},
      {"dir/", "", "dir"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_folder(c.path), c.folder) << c.path;
  }
}

TEST(PathParts, ExtendedForm) {
  struct Case {
    const wchar_t* full;
    const wchar_t* extended;
  };
  const Case cases[] = {
      {L"C:\\Users\\J\u00fcrgen\\report\\x.txt", L"\\\\?\\C:\\Users\\J\u00fcrgen\\report\\x.txt"},
      {L"\\\\server\\share\\mrx5\\x.txt", L"\\\\?\\UNC\\server\\share\\mrx5\\x.txt"},
      {L"\\\\?\\C:\\already", L"\\\\?\\C:\\already"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\.\\COM5", L"\\\\.\\COM5"},
      {L"relative\\name", L"relative\\name"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(extended_path(c.full), c.extended);
  // Back to the form the user knows; the device form stays.
  for (const Case& c : {cases[0], cases[1], cases[5]})
    EXPECT_EQ(plain_path(extended_path(c.full)), c.full);
  EXPECT_EQ(plain_path(L"\\\\.\\COM5"), L"\\\\.\\COM5");
}

class PathsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mrx_paths_" + std::to_string(std::random_device{}()) +
                                        "_Flügel é ł");
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  void touch(const std::string& name, const std::string& text = "x") const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(PathsOnDisk, TypesFollowLinks) {
  touch("Flügel_app.srec");
  fs::create_directory(dir_ / "report");
  fs::create_symlink(dir_ / "Flügel_app.srec", dir_ / "link.srec");
  fs::create_symlink(dir_ / "report", dir_ / "link_dir");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    PathType type;
  };
  const Case cases[] = {
      {at("Flügel_app.srec"), PathType::file}, {at("link.srec"), PathType::file},
      {at("report"), PathType::folder},        {at("link_dir"), PathType::folder},
      {at("missing"), PathType::none},         {at("dangling"), PathType::none},
      {at("Flügel_app.srec/below"), PathType::none},
      {at("fifo"), PathType::other},           {"/dev/null", PathType::other},
      {"", PathType::none},
  };
  for (const Case& c : cases) EXPECT_EQ(path_type(c.path), c.type) << c.path;
  EXPECT_TRUE(is_file_path(at("link.srec")));
  EXPECT_FALSE(is_file_path(at("report")));
  EXPECT_TRUE(is_folder_path(at("report")));
}

TEST_F(PathsOnDisk, UnreachableIsUnknownWithAReason) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reaches every folder";
  fs::create_directory(dir_ / "locked");
  touch("locked/inside");
  fs::permissions(dir_ / "locked", fs::perms::none);
  std::string why;
  EXPECT_EQ(path_type(at("locked/inside"), &why), PathType::unknown);
  EXPECT_EQ(why, "Permission denied");
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

TEST_F(PathsOnDisk, SameFileSizeAndFolders) {
  touch("a.srec", "12345");
  fs::create_symlink(dir_ / "a.srec", dir_ / "link.srec");
  touch("b.srec", "12345");
  EXPECT_TRUE(same_file(at("a.srec"), at("link.srec")));
  EXPECT_TRUE(same_file(at("a.srec"), (dir_ / "." / "a.srec").string()));
  EXPECT_FALSE(same_file(at("a.srec"), at("b.srec")));
  EXPECT_FALSE(same_file(at("a.srec"), at("missing")));
  EXPECT_EQ(file_size_of(at("a.srec")), 5u);
  EXPECT_EQ(file_size_of(at("missing")), std::nullopt);
  EXPECT_EQ(file_size_of(dir_.string()), std::nullopt);

  std::string why;
  EXPECT_TRUE(make_folder(at("report"), why));
  EXPECT_TRUE(is_folder_path(at("report")));
  EXPECT_FALSE(make_folder(at("report"), why));
  EXPECT_EQ(why, "File exists");
  EXPECT_FALSE(make_folder(at("no/such/parent"), why));
  EXPECT_EQ(why, "No such file or directory");
}

TEST_F(PathsOnDisk, CurrentFolderAndItsLoss) {
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  std::string why;
  EXPECT_EQ(current_folder(why), fs::canonical(dir_).string());
  fs::create_directory(dir_ / "gone");
  fs::current_path(dir_ / "gone");
  fs::remove(dir_ / "gone");
  EXPECT_EQ(current_folder(why), std::nullopt);
  EXPECT_FALSE(why.empty());
  fs::current_path(old);
}

}  // namespace
}  // namespace mrx
