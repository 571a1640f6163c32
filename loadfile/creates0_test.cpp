#include "loadfile/creates0.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "loadfile/image.h"
#include "loadfile/srec.h"
#include "loadfile/test_records.h"
#include "loadfile/urbinary.h"

namespace mrx {
namespace {

namespace fs = std::filesystem;
using testing::counting;
using testing::s3_line;

class RecordingView : public CreateS0View {
 public:
  void log(const std::string& line) override {
    lines.push_back(line);
    windows.push_back({load_base_adr, load_end_adr});
  }
  void repaint() override { ++repaints; }
  std::vector<std::string> lines;
  std::vector<AddressWindow> windows;  // in force at each log line
  int repaints = 0;
};

class CreateS0Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("mrx_creates0_" + std::to_string(rd()));
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "out", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  std::string write_loadfile(const std::string& name, const std::vector<std::string>& lines,
                             const char* eol = "\r\n") {
    const fs::path p = dir_ / name;
    std::ofstream out(p, std::ios::binary);
    for (const auto& l : lines) out << l << eol;
    return p.string();
  }

  CreateS0Result run(const std::string& path, bool application, RecordingView& view) {
    CreateS0Request req;
    req.application = application;
    req.path = path;
    req.output_dir = out().string();
    return create_s0(req, view);
  }

  fs::path out() const { return dir_ / "out"; }
  std::vector<std::string> out_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void expect_application_window() {
    EXPECT_EQ(load_base_adr, kApplicationWindow.base);
    EXPECT_EQ(load_end_adr, kApplicationWindow.end);
  }

  fs::path dir_;
};

// An application loadfile with its correct S0 CRC record at the head.
std::vector<std::string> application_records() {
  std::vector<std::string> recs = {s3_line(0x08020000, counting(16)),
                                   s3_line(0x08020010, counting(16, 0x80)),
                                   s3_line(0x080FFFFC, {0xDE, 0xAD, 0xBE, 0xEF}), "S70508020000F0"};
  Image image;
  read_loadfile(recs, image, kApplicationWindow);
  recs.insert(recs.begin(), s0_crc_record(image_crc(image)));
  return recs;
}

TEST_F(CreateS0Test, ApplicationRunLogsFiveLinesAndWritesNothing) {
  const auto recs = application_records();
  const std::string path = write_loadfile("app.srec", recs);
  // An existing urbinary file must stay untouched.
  std::ofstream(out() / "ub_0.c", std::ios::binary) << "keep";
  RecordingView view;
  const CreateS0Result r = run(path, true, view);

  const std::string crc_hex = recs[0].substr(20, 8);
  std::string lower = crc_hex;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
  const std::vector<std::string> want = {"loadfile: " + path, "rec_cnt: 5", "S0_crc: 0x" + lower,
                                         "calc_loadfile_crc: 0x" + lower, recs[0]};
  EXPECT_EQ(view.lines, want);
  EXPECT_TRUE(r.file_found);
  EXPECT_EQ(r.loadfile, path);
  EXPECT_EQ(r.lines.lines(), recs);
  EXPECT_EQ(r.status, SR_OK);
  EXPECT_GE(view.repaints, 3);
  EXPECT_EQ(out_files(), std::vector<std::string>{"ub_0.c"});
  EXPECT_EQ(slurp(out() / "ub_0.c"), "keep");
  expect_application_window();
}

TEST_F(CreateS0Test, BlankAndS0LessLoadfiles) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> tail;  // log lines after "loadfile: "
  };
  const Case cases[] = {
      {"empty file",
       {},
       {"rec_cnt: 0", "S0_crc: none", "calc_loadfile_crc: 0x5f992ed8",
        "S00D000000004D5258355F992ED8C8"}},
      {"S0 and S7 only",
       {"S00D000000004D5258355F992ED8C8", "S70500000000FA"},
       {"rec_cnt: 2", "S0_crc: 0x5f992ed8", "calc_loadfile_crc: 0x5f992ed8",
        "S00D000000004D5258355F992ED8C8"}},
      {"one-word S0",
       {"S009000000004D52583500", "S70500000000FA"},
       {"rec_cnt: 2", "S0_crc: none", "calc_loadfile_crc: 0x5f992ed8",
        "S00D000000004D5258355F992ED8C8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_loadfile("f.srec", c.lines);
    RecordingView view;
    run(path, true, view);
    ASSERT_FALSE(view.lines.empty());
    EXPECT_EQ(view.lines[0], "loadfile: " + path);
    EXPECT_EQ(std::vector<std::string>(view.lines.begin() + 1, view.lines.end()), c.tail);
  }
}

TEST_F(CreateS0Test, S3OnlyLoadfileShowsNoStoredCrc) {
  const std::string path =
      write_loadfile("s3.srec", {s3_line(0x08020000, counting(8)), "S70508020000F0"}, "\n");
  RecordingView view;
  run(path, true, view);
  ASSERT_EQ(view.lines.size(), 5u);
  EXPECT_EQ(view.lines[2], "S0_crc: none");
  Image image;
  read_loadfile(std::vector<std::string>{s3_line(0x08020000, counting(8))}, image,
                kApplicationWindow);
  char want[40];
  std::snprintf(want, sizeof want, "calc_loadfile_crc: 0x%08x", image_crc(image));
  EXPECT_EQ(view.lines[3], want);
  EXPECT_EQ(view.lines[4], s0_crc_record(image_crc(image)));
}

TEST_F(CreateS0Test, RunsThatEndEarly) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool application;
    std::string last;
    int status;
  };
  std::string bad_cs = s3_line(0x08000010, counting(16));
  bad_cs.back() = bad_cs.back() == '0' ? '1' : '0';
  const Case cases[] = {
      {"bad checksum",
       {"S00D000000004D5258355F992ED8C8", s3_line(0x08000000, counting(16)), bad_cs}, false,
       "SR_BAD_CS (2)", SR_BAD_CS},
      {"application record in a boot-loader run", {s3_line(0x08020004, counting(4))}, false,
       "SR_BAD_ADR (0)", SR_BAD_ADR},
      {"record past the image",
       {s3_line(0x08020000, counting(4)), s3_line(0x080FFFF8, counting(16))}, true,
       "SR_PAST_END: record data runs past the end of the image (1)", SR_PAST_END},
      {"long line", {std::string(2000, '0')}, true, "SR_BAD_LEN (0)", SR_BAD_LEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_loadfile("bad.srec", c.lines);
    RecordingView view;
    const CreateS0Result r = run(path, c.application, view);
    const std::vector<std::string> want = {
        "loadfile: " + path, "rec_cnt: " + std::to_string(c.lines.size()), c.last};
    EXPECT_EQ(view.lines, want);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.file_found);
    EXPECT_TRUE(out_files().empty());
    expect_application_window();
  }
}

TEST_F(CreateS0Test, MissingFile) {
  RecordingView view;
  const CreateS0Result r = run((dir_ / "nope.srec").string(), false, view);
  EXPECT_EQ(view.lines, std::vector<std::string>{"no loadfile .."});
  EXPECT_FALSE(r.file_found);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(r.loadfile, "");
  EXPECT_TRUE(out_files().empty());
  expect_application_window();
}

TEST_F(CreateS0Test, UnreadableFileIsNotShownAsMissing) {
  RecordingView view;
  const CreateS0Result r = run(dir_.string(), true, view);
  EXPECT_EQ(view.lines,
            std::vector<std::string>{"cannot read loadfile " + dir_.string() + ": is a directory"});
  EXPECT_FALSE(r.file_found);
  EXPECT_EQ(r.error, "is a directory");
  EXPECT_EQ(r.loadfile, "");
  expect_application_window();
}

// The whole urbinary text of one part, built with printf as the layout reads.
std::string expected_urbinary(const Image& image, const char* head, size_t first, size_t n) {
  std::string s = std::string(head) + "\r";
  for (size_t i = 0; i < n; ++i) {
    const size_t at = 4 * (first + i);
    const unsigned w = image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                       static_cast<unsigned>(image[at + 3]) << 24;
    char word[16];
    std::snprintf(word, sizeof word, "0x%08x,", w);
    s += word;
    if ((i + 1) % 16 == 0) s += "\r";
  }
  return s + "\r};";
}

TEST_F(CreateS0Test, BootloaderRunWritesUrbinaryFiles) {
  const std::vector<std::string> recs = {
      s3_line(0x08000000, {0x00, 0x10, 0x00, 0x20, 0xC1, 0x01, 0x00, 0x08}),
      s3_line(0x08003FFC, {0x01, 0x02, 0x03, 0x04}),   // last word of ub_0.c
      s3_line(0x08004000, {0x05, 0x06, 0x07, 0x08}),   // in neither file
      s3_line(0x0800C000, {0xAA, 0xBB, 0xCC, 0xDD}),   // first word of ub_1.c
      s3_line(0x0801FFFC, {0x11, 0x22, 0x33, 0x44}),   // last word of ub_1.c
      "S70508000000F2"};
  const std::string path = write_loadfile("blx.srec", recs);
  // An old ub_0.c is replaced.
  std::ofstream(out() / "ub_0.c", std::ios::binary) << "old";
  RecordingView view;
  const CreateS0Result r = run(path, false, view);
  EXPECT_EQ(r.status, SR_OK);

  Image image;
  ASSERT_EQ(read_loadfile(recs, image, kBootloaderWindow).status, SR_OK);
  char crc_line[40];
  std::snprintf(crc_line, sizeof crc_line, "calc_loadfile_crc: 0x%08x", image_crc(image));
  const std::vector<std::string> want = {"loadfile: " + path, "rec_cnt: 6", "S0_crc: none",
                                         "create urbinary from " + path, crc_line,
                                         s0_crc_record(image_crc(image))};
  EXPECT_EQ(view.lines, want);
  // The run reads with the boot-loader window and puts it back afterwards.
  for (const auto& w : view.windows) EXPECT_EQ(w.base, kBootloaderWindow.base);
  expect_application_window();

  EXPECT_EQ(out_files(), (std::vector<std::string>{"ub_0.c", "ub_1.c"}));
  const std::string ub0 = slurp(out() / "ub_0.c");
  const std::string ub1 = slurp(out() / "ub_1.c");
  EXPECT_EQ(ub0.size(), 27u + 4096 * 11 + 256 + 3);
  EXPECT_EQ(ub1.size(), 27u + 20480 * 11 + 1280 + 3);
  EXPECT_EQ(ub0.substr(0, 38), "const uint32_t app_0[] = {\r0x20001000,");
  EXPECT_EQ(ub0.substr(38, 11), "0x080001c1,");
  EXPECT_EQ(ub0.substr(ub0.size() - 15), "0x04030201,\r\r};");
  EXPECT_EQ(ub1.substr(0, 38), "const uint32_t app_1[] = {\r0xddccbbaa,");
  EXPECT_EQ(ub1.substr(ub1.size() - 15), "0x44332211,\r\r};");
  EXPECT_EQ(ub0.find('\n'), std::string::npos);
  EXPECT_EQ(ub0.find("0x08070605"), std::string::npos);
  EXPECT_EQ(ub1.find("0x08070605"), std::string::npos);
  // Every data line holds 16 words.
  std::istringstream lines(ub1);
  std::string line;
  std::getline(lines, line, '\r');
  int data_lines = 0;
  while (std::getline(lines, line, '\r') && !line.empty()) {
    EXPECT_EQ(line.size(), 16u * 11) << data_lines;
    ++data_lines;
  }
  EXPECT_EQ(data_lines, 1280);
  EXPECT_EQ(ub0, expected_urbinary(image, "const uint32_t app_0[] = {", 0, 0x1000));
  EXPECT_EQ(ub1, expected_urbinary(image, "const uint32_t app_1[] = {", 0x3000, 0x5000));
}

TEST_F(CreateS0Test, UnwritableUrbinaryIsSkippedWithoutLeftovers) {
  // A directory in the way of ub_0.c: it cannot be replaced; ub_1.c still is
  // written and the run goes on to the end.
  fs::create_directories(out() / "ub_0.c" / "inside");
  const std::string path = write_loadfile("blx.srec", {s3_line(0x08000000, counting(4))});
  RecordingView view;
  const CreateS0Result result = run(path, false, view);
  EXPECT_EQ(view.lines.size(), 6u);
  EXPECT_EQ(out_files(), (std::vector<std::string>{"ub_0.c", "ub_1.c"}));
  EXPECT_TRUE(fs::is_directory(out() / "ub_0.c"));
  // Silent in the log, but told to the caller.
  EXPECT_EQ(result.write_errors,
            std::vector<std::string>{"ub_0.c: a folder of that name is in the way"});

  // No output folder at all: nothing is written, the run completes.
  RecordingView view2;
  CreateS0Request req;
  req.application = false;
  req.path = path;
  req.output_dir = (dir_ / "missing").string();
  const CreateS0Result result2 = create_s0(req, view2);
  EXPECT_EQ(view2.lines.size(), 6u);
  EXPECT_EQ(result2.write_errors.size(), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(CreateS0Test, WindowRestoredWhenTheViewThrows) {
  struct ThrowingView : CreateS0View {
    void log(const std::string& line) override {
      if (line.rfind("rec_cnt", 0) == 0) throw std::runtime_error("window gone");
    }
  } view;
  const std::string path = write_loadfile("blx.srec", {s3_line(0x08000000, counting(4))});
  CreateS0Request req;
  req.application = false;
  req.path = path;
  req.output_dir = out().string();
  EXPECT_THROW(create_s0(req, view), std::runtime_error);
  expect_application_window();
}

}  // namespace
}  // namespace mrx
