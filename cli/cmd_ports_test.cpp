// mrxcli ports run as a program over registry text files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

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

Result mrxcli(const std::string& args) {
  const std::string err_file = testing::TempDir() + "/ports_stderr_" + std::to_string(getpid()) + ".txt";
  const std::string cmd = std::string(MRX_BIN_DIR) + "/mrxcli ports " + args + " 2>" + err_file;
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

}  // namespace
