#include "loadfile/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/paths.h"

namespace fs = std::filesystem;

namespace {

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("mrx_import_" + std::to_string(::testing::UnitTest::GetInstance()
                                               ->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "loadfile");
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string folder() const { return (root / "loadfile").string(); }

  fs::path root;
};

TEST_F(ImportTest, CopiesIntoFolderAndReplacesSameName) {
  write(root / "data" / "fw.srec", "S0new\r\nS3data\n");
  write(root / "loadfile" / "fw.srec", "old contents that are longer");

  mrx::ImportResult r =
      mrx::import_loadfile((root / "data" / "fw.srec").string(), folder());

  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.target, folder() + mrx::kPathSeparator + "fw.srec");
  EXPECT_EQ(read(root / "loadfile" / "fw.srec"), "S0new\r\nS3data\n");
  EXPECT_EQ(read(root / "data" / "fw.srec"), "S0new\r\nS3data\n");
  // Nothing but the imported file is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(root / "loadfile")) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(ImportTest, FollowsLinkToSource) {
  write(root / "data" / "real.srec", "S3abc\n");
  fs::create_symlink(root / "data" / "real.srec", root / "data" / "link.srec");

  mrx::ImportResult r =
      mrx::import_loadfile((root / "data" / "link.srec").string(), folder());

  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::is_symlink(root / "loadfile" / "link.srec"));
  EXPECT_EQ(read(root / "loadfile" / "link.srec"), "S3abc\n");
}

// Each refusal leaves what is in the loadfile folder untouched.
TEST_F(ImportTest, RefusalsLeaveFolderAsItWas) {
  write(root / "loadfile" / "kept.srec", "kept");
  write(root / "data" / "fw.srec", "S3");
  fs::create_directories(root / "data" / "dir.srec");
  fs::create_symlink(root / "data" / "gone.srec", root / "data" / "dangling.srec");

  struct Case {
    const char* what;
    std::string source;
    std::string folder;
  };
  const Case cases[] = {
      {"missing source", (root / "data" / "none.srec").string(), folder()},
      {"empty source", "", folder()},
      {"source is a folder", (root / "data" / "dir.srec").string(), folder()},
      {"dangling link", (root / "data" / "dangling.srec").string(), folder()},
      {"folder missing", (root / "data" / "fw.srec").string(),
       (root / "nofolder").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mrx::ImportResult r = mrx::import_loadfile(c.source, c.folder);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(read(root / "loadfile" / "kept.srec"), "kept");
  }
  EXPECT_FALSE(fs::exists(root / "nofolder"));
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(root / "loadfile")) ++entries;
  EXPECT_EQ(entries, 1);
}

// The file is in the folder already, itself or through a link: success, and
// the file is neither copied nor touched.
TEST_F(ImportTest, TheSameFileSucceedsUntouched) {
  write(root / "loadfile" / "kept.srec", "kept");
  write(root / "data" / "linked.srec", "linked");
  fs::create_symlink(root / "data" / "linked.srec", root / "loadfile" / "linked.srec");
  fs::permissions(root / "loadfile" / "kept.srec", fs::perms::owner_read);
  for (const fs::path& source : {root / "loadfile" / "kept.srec", root / "data" / "linked.srec"}) {
    SCOPED_TRACE(source.string());
    const auto before = fs::last_write_time(source);
    mrx::ImportResult r = mrx::import_loadfile(source.string(), folder());
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(fs::last_write_time(source), before);
  }
  EXPECT_EQ(read(root / "loadfile" / "kept.srec"), "kept");
  EXPECT_TRUE(fs::is_symlink(root / "loadfile" / "linked.srec"));
}

// The target (folder + separator + name) is accepted up to 1023 characters.
TEST_F(ImportTest, TargetLengthLimit) {
  const std::string base = folder();
  for (std::size_t target_len : {std::size_t{1023}, std::size_t{1024}, std::size_t{1500}}) {
    SCOPED_TRACE(target_len);
    // Name length so that base + '/' + name has target_len characters; the
    // long names sit in nested folders of the source side so each component
    // stays within the file system's 255-byte limit.
    const std::size_t name_len = target_len - base.size() - 1;
    ASSERT_LT(name_len, 4000u);
    std::string dest_folder = base;
    std::size_t left = name_len;
    // Spread the length over extra folder levels in the target folder path.
    while (left > 200) {
      dest_folder += mrx::kPathSeparator + std::string(150, 'd');
      left -= 151;
    }
    fs::create_directories(dest_folder);
    const std::string name = std::string(left - 5, 'n') + ".srec";
    const fs::path src = root / "data" / name;
    write(src, "S3");
    ASSERT_EQ(dest_folder.size() + 1 + name.size(), target_len);

    mrx::ImportResult r = mrx::import_loadfile(src.string(), dest_folder);
    if (target_len <= 1023) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(read(fs::path(dest_folder) / name), "S3");
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find("too long"), std::string::npos) << r.error;
      EXPECT_FALSE(fs::exists(fs::path(dest_folder) / name));
    }
    fs::remove(src);
  }
}

}  // namespace
