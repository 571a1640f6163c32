// mrxsim as a separate process on real ptys: the printed path and the link,
// restarts that drop the pty and bring up a new one, wire-time emulation,
// descriptor mode with unplug/plug events, and a clean end on a signal.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "serial/link.h"
#include "serial/serial_device.h"
#include "tests/support/mrxsim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string link_target(const std::string& link) {
  char buf[4096];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// mrxsim in a child process, its stdout on a pipe, its stderr in a file.
using Sim = mrx::testing::MrxsimProcess;
using mrx::testing::read_file;

// A tool's end of the pty, in raw mode.
class Port {
 public:
  explicit Port(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  bool send(const std::string& text) {
    return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Bytes up to a line end ("\n\r"), or what came within timeout.
  std::string reply(int timeout_ms = 3000) {
    std::string out;
    const auto t0 = Clock::now();
    last_byte_ms = first_byte_ms = -1;
    while (!out.ends_with("\n\r")) {
      int left = timeout_ms - static_cast<int>(ms_since(t0));
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char c[64];
      ssize_t n = ::read(fd_, c, sizeof c);
      if (n <= 0) break;
      if (first_byte_ms < 0) first_byte_ms = ms_since(t0);
      last_byte_ms = ms_since(t0);
      out.append(c, static_cast<size_t>(n));
    }
    return out;
  }
  std::string ask(const std::string& command, int timeout_ms = 3000) {
    send(command + "\r");
    return reply(timeout_ms);
  }
  // True when the other side went away within timeout (hang-up or EIO).
  bool hung_up(int timeout_ms = 3000) {
    const auto t0 = Clock::now();
    while (ms_since(t0) < timeout_ms) {
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, 50);
      if (r > 0 && (p.revents & (POLLHUP | POLLERR))) return true;
      if (r > 0) {
        char c[64];
        ssize_t n = ::read(fd_, c, sizeof c);
        if (n == 0 || (n < 0 && errno == EIO)) return true;
      }
    }
    return false;
  }

  double first_byte_ms = -1;
  double last_byte_ms = -1;

 private:
  int fd_ = -1;
};

class MrxsimPty : public ::testing::Test {
 protected:
  mrx::testing::TempDir temp{"mrxsim-e2e"};
  std::string dir = temp.path();
  std::string link = dir + "/mrx5";
};

TEST_F(MrxsimPty, RestartDropsThePtyAndBringsUpANewOne) {
  Sim sim({"--link", link}, dir);
  auto path = sim.line();
  ASSERT_TRUE(path) << sim.err();
  EXPECT_EQ(link_target(link), *path);

  Port app(*path);
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.ask("ver"), "?\n\r");
  EXPECT_EQ(app.ask("balle"), "ok\n\r");
  EXPECT_EQ(app.ask("bl"), "ok\n\r");
  EXPECT_TRUE(app.hung_up()) << "the tool's end sees a hang-up";
  // While the device is away there is no link; then a new pty appears.
  struct stat st{};
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed while the port is away";
  auto again = sim.line();
  ASSERT_TRUE(again) << sim.err();
  EXPECT_NE(*again, *path) << "the old pty is still open here, so the new one differs";
  EXPECT_EQ(link_target(link), *again);

  Port boot(link);
  ASSERT_TRUE(boot.ok());
  EXPECT_EQ(boot.ask("ver"), "MRX5 boot 1.07\n\r");
  EXPECT_EQ(boot.ask("bt"), "ok\n\r");
  EXPECT_TRUE(boot.hung_up());
  auto third = sim.line();
  ASSERT_TRUE(third);
  Port back(link);
  EXPECT_EQ(back.ask("ver"), "?\n\r");
}

TEST_F(MrxsimPty, SignalEndsItCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    Sim sim({"--link", link}, dir);
    auto path = sim.line();
    ASSERT_TRUE(path) << sim.err();
    Port port(*path);
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port.ask("ver"), "?\n\r");
    int status = sim.stop(sig);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(sig);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st{};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind after " << strsignal(sig);
    EXPECT_TRUE(port.hung_up(1000)) << "pty left open after " << strsignal(sig);
  }
}

TEST_F(MrxsimPty, WireTimeAtTheGivenBaudRate) {
  Sim sim({"--baud", "2400"}, dir);
  auto path = sim.line();
  ASSERT_TRUE(path) << sim.err();
  Port port(*path);
  ASSERT_TRUE(port.ok());
  const auto t0 = Clock::now();
  // 3 bytes in, 13 out: 16 bytes of 4.17 ms.
  EXPECT_EQ(port.ask("sn", 5000), "MRX5-020417\n\r");
  const double took = ms_since(t0);
  EXPECT_GE(took, 60.0);
  EXPECT_LT(took, 3000.0);
  // The reply does not start before the command is on the wire.
  EXPECT_GE(port.first_byte_ms, 12.0);
}

TEST_F(MrxsimPty, ThePortBackendAndTheLinkTalkToIt) {
  Sim sim({"--link", link, "--bootloader"}, dir);
  ASSERT_TRUE(sim.line()) << sim.err();
  mrx::Link l(mrx::platform_serial_backend(), mrx::real_clock());
  ASSERT_EQ(l.OpenCom(link), 1);
  l.mrx_cmd(mrx::op_mach_command().c_str(), 2);
  EXPECT_STREQ(l.mrx_cmd("ver\r", 2), "MRX5 boot 1.07");
  for (int n = 5; n <= 11; ++n)
    EXPECT_STREQ(l.mrx_cmd(("ef " + std::to_string(n) + "\r").c_str(), 200), "ok");
  EXPECT_STREQ(l.mrx_cmd("si crc auto\r", 200), "ok");
  EXPECT_STREQ(l.mrx_cmd("gi crc\r", 2), "5F992ED8") << "CRC of an erased application";
  EXPECT_EQ(l.rec_cmd("sr S3090802000001020304E2\r"), 0);
  EXPECT_EQ(l.rec_cmd("sr S3090802000001020304E2\r"), 1) << "programmed twice";
  EXPECT_EQ(l.CloseCom(), 1);
}

TEST_F(MrxsimPty, TraceMasksTheAccessCode) {
  Sim sim({"--trace"}, dir);
  auto path = sim.line();
  ASSERT_TRUE(path);
  Port port(*path);
  EXPECT_EQ(port.ask("op " + mrx::access_code() + " mach"), "ok\n\r");
  EXPECT_EQ(port.ask("gu alt"), "feet\n\r");
  ASSERT_TRUE(WIFEXITED(sim.stop(SIGTERM)));
  const std::string err = sim.err();
  EXPECT_NE(err.find("< op ******** mach"), std::string::npos) << err;
  EXPECT_NE(err.find("< gu alt"), std::string::npos) << err;
  EXPECT_NE(err.find("> feet"), std::string::npos) << err;
  EXPECT_EQ(err.find(mrx::access_code()), std::string::npos) << err;
}

TEST_F(MrxsimPty, FaultsFromTheCommandLine) {
  {
    Sim sim({"--fault", "silent"}, dir);
    auto path = sim.line();
    ASSERT_TRUE(path);
    Port port(*path);
    EXPECT_EQ(port.ask("ver", 300), "");
  }
  {
    Sim sim({"--fault", "nak-every=2", "--fault", "slow-replies", "--bootloader"}, dir);
    auto path = sim.line();
    ASSERT_TRUE(path);
    Port port(*path);
    EXPECT_EQ(port.ask("op " + mrx::access_code() + " mach"), "ok\n\r");
    EXPECT_EQ(port.ask("ef 5"), "ok\n\r");
    EXPECT_EQ(port.ask("sr S3090802000001020304E2"), "ok\n\r");
    port.send("sr S3090802000405060708CE\r");
    EXPECT_EQ(port.reply(500), "ok\r\n");
  }
  struct Bad {
    std::vector<std::string> args;
    const char* says;
  };
  const Bad bad[] = {
      {{"--fault", "loud"}, "unknown fault"},
      {{"--fault", "nak-every"}, "needs a number"},
      {{"--fault", "refuse-erase=x"}, "needs a number"},
      {{"--events-fd", "5"}, "--events-fd needs --fd"},
      {{"--baud", "fast"}, "baud"},
  };
  for (const Bad& b : bad) {
    Sim sim(b.args, dir);
    int status = sim.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << b.says;
    EXPECT_NE(WEXITSTATUS(status), 0) << b.says;
    EXPECT_NE(sim.err().find(b.says), std::string::npos) << sim.err();
    EXPECT_FALSE(sim.line(100)) << "no pty for bad arguments";
  }
}

TEST_F(MrxsimPty, LinkRefusesToReplaceAFile) {
  const std::string plain = dir + "/plain";
  { std::ofstream(plain) << "keep me\n"; }
  Sim sim({"--link", plain}, dir);
  int status = sim.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read_file(plain), "keep me\n");
  EXPECT_NE(sim.err().find("not a symlink"), std::string::npos) << sim.err();
}

TEST_F(MrxsimPty, DescriptorModeSignalsUnplugAndPlug) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_path = ptsname(master);
  int events[2];
  ASSERT_EQ(pipe(events), 0);
  Sim sim({"--fd", std::to_string(master), "--events-fd", std::to_string(events[1]),
           "--restart-ms", "1500"},
          dir, {master, events[1]});
  ::close(events[1]);
  Port port(slave_path);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(port.ask("ver"), "?\n\r");
  EXPECT_EQ(port.ask("bl"), "ok\n\r");

  auto event = [&](int timeout_ms) {
    std::string got;
    const auto t0 = Clock::now();
    while (!got.ends_with("\n") && ms_since(t0) < timeout_ms) {
      pollfd p{events[0], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(events[0], &c, 1) != 1) break;
      got += c;
    }
    return got;
  };
  EXPECT_EQ(event(3000), "unplug\n");
  // Input meanwhile is discarded.
  EXPECT_EQ(port.ask("ver", 200), "");
  EXPECT_EQ(event(5000), "plug\n");
  EXPECT_EQ(port.ask("ver"), "MRX5 boot 1.07\n\r");
  ASSERT_TRUE(WIFEXITED(sim.stop(SIGTERM)));
  ::close(events[0]);
  ::close(master);
}

TEST_F(MrxsimPty, UsbModeRunsTheHelperNextToTheProgram) {
  // A copy of mrxsim with a stand-in helper beside it that records how it
  // was started.
  const std::string bin = dir + "/mrxsim";
  const std::string helper = dir + "/mrxsim-usb.py";
  const std::string record = dir + "/helper.args";
  {
    std::ifstream in(std::string(MRX_BIN_DIR) + "/mrxsim", std::ios::binary);
    std::ofstream out(bin, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(bin.c_str(), 0700), 0);
  {
    std::ofstream py(helper);
    py << "import sys\n"
          "with open(" << "'" << record << "'" << ", 'w') as f:\n"
          "    f.write(sys.executable + '\\n' + '\\n'.join(sys.argv))\n";
  }
  pid_t pid = fork();
  if (pid == 0) {
    execl(bin.c_str(), "mrxsim", "--fault", "silent", "--usb", "0403:6015", "--", "sh", "-c",
          "true", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(record), "/usr/bin/python3\n" + helper +
                                   "\n--fault\nsilent\n--usb\n0403:6015\n--\nsh\n-c\ntrue");
  ::unlink(record.c_str());
  ::unlink(helper.c_str());
  // Without the helper it says what is missing.
  pid = fork();
  if (pid == 0) {
    int e = ::open((dir + "/usb.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    execl(bin.c_str(), "mrxsim", "--usb", "0403:6015", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(read_file(dir + "/usb.err").find("mrxsim-usb.py"), std::string::npos);
  ::unlink((dir + "/usb.err").c_str());
  ::unlink(bin.c_str());
}

}  // namespace
