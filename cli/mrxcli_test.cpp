// mrxcli run as a program: ports over registry text files, the --json
// output, and failures that must not look like success.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loadfile/image.h"
#include "loadfile/loadfile_text.h"
#include "loadfile/test_records.h"

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs "mrxcli ARGS" in the folder cwd (the current one when empty).
Result run_mrxcli(const std::string& args, const std::string& cwd = {}) {
  const std::string err_file = testing::TempDir() + "/mrxcli_stderr_" + std::to_string(getpid()) + ".txt";
  const std::string cmd = (cwd.empty() ? std::string() : "cd '" + cwd + "' && ") +
                          std::string(MRX_BIN_DIR) + "/mrxcli " + args + " 2>" + err_file;
  Result r{-1, {}, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = slurp(err_file);
  return r;
}

Result mrxcli(const std::string& args) { return run_mrxcli("ports " + args); }

std::string fixture(const char* name) {
  return std::string(MRX_SOURCE_DIR) + "/tests/fixtures/registry/" + name;
}

TEST(MrxcliPorts, PrintsTheListInOrderThenSelport) {
  Result r = mrxcli("--registry " + fixture("two_instruments.reg"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "COM12\nCOM7\nselport: COM12\n");
  EXPECT_EQ(r.err, "");
}

TEST(MrxcliPorts, EmptySerialPortMap) {
  Result r = mrxcli("--registry " + fixture("no_ports.reg"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "selport: 0\n");
}

TEST(MrxcliPorts, VerboseSaysWhyOnStderr) {
  Result r = mrxcli("--verbose --registry " + fixture("two_instruments.reg"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "COM12\nCOM7\nselport: COM12\n");
  for (const char* want : {
           "candidate \"COM1\"",
           "candidate \"COM4\"",
           "found 1 latency 1 vid 403 pid 6001 kind 0: not taken",
           "found 1 latency 16 vid 403 pid 6015 kind 0: taken",
           "USB\\VID_36AF&PID_0101&MI_00\\6&2b3c&0&0000: PortName \"COM12\", matches",
       }) {
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  }
}

TEST(MrxcliPorts, RegistryErrorGoesToStderrWithExit2) {
  Result r = mrxcli("--registry " + fixture("bad_latency.reg"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("registry error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("LatencyTimer"), std::string::npos) << r.err;
}

TEST(MrxcliPorts, BadRegistryFilesAreUsageErrors) {
  Result r = mrxcli("--registry " + fixture("malformed.reg"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("malformed.reg:3:"), std::string::npos) << r.err;
  r = mrxcli("--registry " + fixture("does_not_exist.reg"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");

  // Anything but a regular file is refused at once: a FIFO would block the
  // open, /dev/zero would never end.
  const std::string fifo = testing::TempDir() + "/ports_fifo_" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {{fifo, "is not a regular file"}, {"/dev/zero", "is not a regular file"}};
  for (const Case& c : cases) {
    r = mrxcli("--registry " + c.path);
    EXPECT_EQ(r.status, 2) << c.path;
    EXPECT_NE(r.err.find("cannot read registry file " + c.path + ": " + c.reason),
              std::string::npos)
        << r.err;
  }
  unlink(fifo.c_str());
}

TEST(MrxcliPorts, DumpReplaysToTheSameScan) {
  Result dump = mrxcli("--dump --registry " + fixture("two_instruments.reg"));
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\"LatencyTimer\"=dword:16\n"), std::string::npos) << dump.out;
  const std::string copy = testing::TempDir() + "/dumped_" + std::to_string(getpid()) + ".reg";
  std::ofstream(copy) << dump.out;
  Result again = mrxcli("--registry " + copy);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "COM12\nCOM7\nselport: COM12\n");
}

TEST(MrxcliPorts, JsonHoldsTheListAndSelport) {
  Result r = mrxcli("--json --registry " + fixture("two_instruments.reg"));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto out = nlohmann::json::parse(r.out);
  EXPECT_EQ(out["ports"], nlohmann::json::array({"COM12", "COM7"}));
  EXPECT_EQ(out["selport"], "COM12");
  EXPECT_EQ(out["exit_status"], 0);
  r = mrxcli("--json --registry " + fixture("bad_latency.reg"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(nlohmann::json::parse(r.out)["exit_status"], 2);
}

class MrxcliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mrxcli_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const char* name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
};

TEST_F(MrxcliFiles, CheckJsonHasTheResultLinesAsFields) {
  struct Case {
    const char* what;
    std::string text;
    int status;
    nlohmann::json fields;
  };
  const Case cases[] = {
      {"blank image with its record", "S00D000000004D5258355F992ED8C8\nS70500000000FA\n", 0,
       {{"rec_cnt", 2},
        {"S0_crc", "0x5f992ed8"},
        {"calc_loadfile_crc", "0x5f992ed8"},
        {"result", "loadfile ok"}}},
      {"no S0 record", "S70500000000FA\n", 1,
       {{"rec_cnt", 1}, {"S0_crc", "none"}, {"result", "bad loadfile crc"}}},
      {"rejected line", "S00D000000004D5258355F992ED8C8\nS1\n", 1,
       {{"rec_cnt", 2}, {"result", "SR_BAD_REC (1)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("f.srec", c.text);
    const Result r = run_mrxcli("check --json " + path);
    EXPECT_EQ(r.status, c.status) << r.err;
    const auto out = nlohmann::json::parse(r.out);
    EXPECT_EQ(out["exit_status"], c.status);
    EXPECT_EQ(out["loadfile"], path);
    for (const auto& [key, value] : c.fields.items()) EXPECT_EQ(out[key], value) << key;
    // Without --json the human lines are as they were.
    const Result human = run_mrxcli("check " + path);
    EXPECT_EQ(human.out.rfind("loadfile: " + path + "\n", 0), 0u) << human.out;
  }
  // A name that is not UTF-8 (Latin-1 e acute) still gives valid JSON, byte for byte.
  const std::string latin1 = file("fw\xe9.srec", "S70500000000FA\n");
  const Result named = run_mrxcli("check --json '" + latin1 + "'");
  EXPECT_EQ(named.status, 1) << named.err;
  EXPECT_EQ(nlohmann::json::parse(named.out)["loadfile"], (dir_ / "fw\u00e9.srec").string());
  const Result missing = run_mrxcli("check --json " + (dir_ / "none.srec").string());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(nlohmann::json::parse(missing.out)["exit_status"], 2);
}

TEST_F(MrxcliFiles, UrbinaryThatCannotBeWrittenIsAnError) {
  const std::string path = file("blx.srec", "S70500000000FA\n");
  Result r = run_mrxcli("s0 --bootloader " + path, dir_.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "ub_1.c"));
  std::filesystem::remove(dir_ / "ub_0.c");
  std::filesystem::create_directories(dir_ / "ub_0.c" / "inside");  // in the way
  r = run_mrxcli("s0 --bootloader " + path, dir_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ub_0.c: a folder of that name is in the way"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ub_1.c"), std::string::npos) << r.err;
}

// A loadfile with a correct S0 CRC record for the records given.
std::string with_crc(std::vector<std::string> lines, size_t s0_at) {
  mrx::Image image;
  const mrx::LoadResult r = mrx::read_loadfile(lines, image, mrx::kApplicationWindow);
  EXPECT_EQ(r.status, mrx::SR_OK);
  lines.insert(lines.begin() + static_cast<long>(s0_at), mrx::s0_crc_record(mrx::image_crc(image)));
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST_F(MrxcliFiles, CheckRefusesWhatTheUpdateCouldNotSend) {
  const std::string rec = mrx::testing::s3_line(0x08020000, mrx::testing::counting(16));
  const std::string s7 = "S70500000000FA";
  const std::string zeros = mrx::testing::s3_line(0x08020000, std::vector<uint8_t>(16, 0));
  const std::string half = mrx::testing::s3_line(0x08020008, std::vector<uint8_t>(16, 0xAA));
  const std::string next = mrx::testing::s3_line(0x08020010, std::vector<uint8_t>(16, 0xAA));
  struct Case {
    const char* what;
    std::string text;
    int status;
    std::string last_line;
  };
  const Case cases[] = {
      {"sendable", with_crc({rec, s7}, 0), 0, "loadfile ok"},
      {"data on the first line", with_crc({rec, s7}, 1), 1,
       "first line is a data record, never sent (0)"},
      {"data on the last line", with_crc({s7, rec}, 0), 1,
       "last line is a data record, never sent (2)"},
      {"line of 1020", with_crc({rec + std::string(1020 - rec.size(), ' '), s7}, 0), 1,
       "record too long for the sr command (1)"},
      {"line of 1019", with_crc({rec + std::string(1019 - rec.size(), ' '), s7}, 0), 0,
       "loadfile ok"},
      {"NUL after the checksum", with_crc({rec + std::string(1, '\0'), s7}, 0), 1,
       "record holds byte 0x00, the sr command would change (1)"},
      {"an 'x' in the address", with_crc({"S315x8020000" + rec.substr(12), s7}, 0), 1,
       "record holds an 'x' in its address field, which the reader skips and the bootloader "
       "would not (1)"},
      {"overlap, bytes differ", with_crc({zeros, rec, s7}, 0), 1,
       "records overlap with different bytes at 0x08020001 (2)"},
      {"overlap by half, bytes differ", with_crc({rec, half, s7}, 0), 1,
       "records overlap with different bytes at 0x08020008 (2)"},
      {"overlap, the same bytes", with_crc({rec, rec, s7}, 0), 0, "loadfile ok"},
      {"records side by side", with_crc({rec, next, s7}, 0), 0, "loadfile ok"},
      // Read again into the image: the same verdicts.
      {"records out of order", with_crc({next, rec, s7}, 0), 0, "loadfile ok"},
      {"out of order, then data on the last line", with_crc({next, s7, rec}, 0), 1,
       "last line is a data record, never sent (3)"},
      {"out of order, then a bad checksum",
       with_crc({next, rec}, 0) + rec.substr(0, rec.size() - 2) + "00\n" + s7 + "\n", 1,
       "SR_BAD_CS (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = run_mrxcli("check " + file("f.srec", c.text));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), c.last_line + "\n") << r.out;
  }
}

TEST_F(MrxcliFiles, OversizedLoadfileIsRefusedWithItsReason) {
  // A sparse file: its size is all that counts.
  const std::string path = file("huge.srec", "");
  std::filesystem::resize_file(path, mrx::kMaxLoadfileBytes + 1);
  for (const char* command : {"check ", "s0 "}) {
    const Result r = run_mrxcli(command + path, dir_.string());
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_NE(r.err.find("too large for a loadfile"), std::string::npos) << r.err;
  }
}

TEST(MrxcliSend, RefusesLineBreaksAndErasingTheBootloaderBeforeAnyPort) {
  ::setenv("MRX5_LOCK_DIR", testing::TempDir().c_str(), 1);  // the texts that go out try a port
  struct Case {
    const char* words;
    const char* said;  // "" when the text may go out (the missing port then says so)
  };
  const Case cases[] = {
      {"ef 0", "would erase sector 0, below the application's first sector (5)"},
      {"ef 4", "would erase sector 4"},
      {"ef 04", "would erase sector 4"},
      {"ef x", "names no plain sector number"},
      {"ef", "names no plain sector number"},
      {"ef 5 6", "names no plain sector number"},
      {"'ver\rbl'", "line break (CR or LF)"},
      {"'ver\nbl'", "line break (CR or LF)"},
      {"--force 'ef 1\rbl'", "line break (CR or LF)"},
      {"ef 5", ""},
      {"ef 11", ""},
      {"--force ef 0", ""},
      {"ver", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const Result r = run_mrxcli("send --port /nonexistent/port " + std::string(c.words));
    if (*c.said) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("cannot open port"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("cannot open port"), std::string::npos) << r.err;
    }
  }
}

}  // namespace

namespace {

TEST(MrxcliHelp, OneLinePerCommandAndNoneForACommandThatIsNot) {
  const Result top = run_mrxcli("--help");
  EXPECT_EQ(top.status, 0);
  const size_t list = top.out.find("Subcommands:\n");
  ASSERT_NE(list, std::string::npos) << top.out;
  std::istringstream lines(top.out.substr(list + 13));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"check", "doctor", "ports", "probe", "s0", "send",
                                             "settings", "station", "update"}));
  EXPECT_EQ(top.out.find("Exit status"), std::string::npos) << "a command's detail in the list";
  EXPECT_NE(top.out.find("mrxcli COMMAND --help"), std::string::npos);
  // The detail is where it was.
  const Result check = run_mrxcli("check --help");
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find("Exit status: 0 accepted"), std::string::npos) << check.out;

  for (const char* args : {"statoin --help", "statoin", "updat --port x f.srec"}) {
    SCOPED_TRACE(args);
    const Result r = run_mrxcli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("there is no command \""), std::string::npos) << r.err;
  }
}

}  // namespace
