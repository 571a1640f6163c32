// The POSIX backend on a real pty whose master side the test holds.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "serial/link.h"
#include "serial/serial_device.h"

namespace mrx {
namespace {

using Steady = std::chrono::steady_clock;

int64_t ms_since(Steady::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0).count();
}

// Generous: these tests check the contract, not the speed, and share the
// machine with other tests.
constexpr int64_t kSlackMs = 400;

class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name) slave_path = name;
    // Until the slave has been opened once, the master reports a hang-up:
    // open and close it once, so that the pty acts as a device that is there.
    const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) close(slave);
  }
  ~Pty() { close_master(); }
  void close_master() {
    if (master >= 0) close(master);
    master = -1;
  }
  void send(const std::string& s) const {
    ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // Reads what the device wrote, for up to ms.
  std::string receive(size_t want, int ms = 1000) const {
    std::string out;
    const auto t0 = Steady::now();
    while (out.size() < want && ms_since(t0) < ms) {
      char buf[4096];
      const ssize_t r = read(master, buf, std::min(sizeof buf, want - out.size()));
      if (r > 0)
        out.append(buf, static_cast<size_t>(r));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
  }

  int master = -1;
  std::string slave_path;
};

// Claims in a private lock folder, never the system's.
class PrivateLockDir : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/mrx-locks-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    setenv("MRX5_LOCK_DIR", dir, 1);
  }
  void TearDown() override { rmdir(dir_.c_str()); }

 private:
  std::string dir_;
};
const auto* const private_locks = ::testing::AddGlobalTestEnvironment(new PrivateLockDir);

class PosixBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    ASSERT_FALSE(pty.slave_path.empty());
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    dev = platform_serial_backend().open(pty.slave_path);
    ASSERT_TRUE(dev) << pty.slave_path;
  }
  Pty pty;
  std::unique_ptr<SerialDevice> dev;
};

TEST_F(PosixBackendTest, LineSettings) {
  termios tio{};
  // On a pty the master reads the slave's settings.
  ASSERT_EQ(tcgetattr(pty.master, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), B115200);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(tio.c_cflag & PARENB);
  EXPECT_FALSE(tio.c_cflag & CSTOPB);
  EXPECT_TRUE(tio.c_cflag & CREAD);
  EXPECT_TRUE(tio.c_cflag & CRTSCTS);  // a Linux pty keeps the flag
  // Raw: no line editing, echo, signals, translation or XON/XOFF.
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
  EXPECT_FALSE(tio.c_oflag & OPOST);
}

TEST_F(PosixBackendTest, BytesPassUnchangedBothWays) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  ASSERT_TRUE(dev->write(reinterpret_cast<const uint8_t*>(all.data()), all.size()));
  EXPECT_EQ(pty.receive(all.size()), all);

  pty.send(all);
  std::string got;
  uint8_t buf[300];
  for (int r; got.size() < all.size() && (r = dev->read(buf, sizeof buf)) > 0;)
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
  EXPECT_EQ(got, all);
}

TEST_F(PosixBackendTest, ReadTimeouts) {
  uint8_t buf[8];

  // Nothing there: one read costs 25 ms.
  auto t0 = Steady::now();
  EXPECT_EQ(dev->read(buf, 1), 0);
  EXPECT_GE(ms_since(t0), kReadTimeoutMs);
  EXPECT_LT(ms_since(t0), kReadTimeoutMs + kSlackMs);

  // All there: no wait. Trickling in within the time-out: read whole. Each
  // is tried a few times so that one bad scheduling moment is not a failure.
  int64_t fastest = 1 << 30;
  for (int attempt = 0; attempt < 3; ++attempt) {
    pty.send("ok\n\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t0 = Steady::now();
    ASSERT_EQ(dev->read(buf, 4), 4);
    fastest = std::min(fastest, ms_since(t0));
    EXPECT_EQ(std::memcmp(buf, "ok\n\r", 4), 0);
  }
  EXPECT_LT(fastest, kReadTimeoutMs);

  int whole = 0;
  for (int attempt = 0; attempt < 3 && whole != 4; ++attempt) {
    std::thread writer([&] {
      for (const char* part : {"o", "k", "\n", "\r"}) {
        pty.send(part);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    std::memset(buf, 0, sizeof buf);
    whole = dev->read(buf, 4);
    writer.join();
    while (dev->read(buf + 4, 1) > 0) {
    }
  }
  EXPECT_EQ(whole, 4);
  EXPECT_EQ(std::memcmp(buf, "ok\n\r", 4), 0);

  // The rest comes too late: what came, after 25 ms in total.
  std::thread writer([&] {
    pty.send("o");
    std::this_thread::sleep_for(std::chrono::milliseconds(25 + kSlackMs));
    pty.send("k\n\r");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  t0 = Steady::now();
  std::memset(buf, 'G', sizeof buf);
  EXPECT_EQ(dev->read(buf, 4), 1);
  const int64_t took = ms_since(t0);
  writer.join();
  EXPECT_GE(took, kReadTimeoutMs);
  EXPECT_EQ(buf[0], 'o');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 7), std::string(7, 'G'));
  EXPECT_EQ(dev->read(buf, 3), 3);
}

TEST_F(PosixBackendTest, LongWriteIsWrittenWhole) {
  // Far more than a pty buffers: the write waits for the reader.
  std::string big(256 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] { got = pty.receive(big.size(), 20000); });
  EXPECT_TRUE(dev->write(reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

TEST_F(PosixBackendTest, SecondOpenFailsUntilTheFirstCloses) {
  EXPECT_FALSE(platform_serial_backend().open(pty.slave_path));
  dev.reset();
  auto again = platform_serial_backend().open(pty.slave_path);
  EXPECT_TRUE(again);
  EXPECT_FALSE(platform_serial_backend().open(pty.slave_path));
}

TEST_F(PosixBackendTest, HangUpIsAnErrorAndStaysOne) {
  pty.close_master();
  uint8_t buf[4];
  const auto t0 = Steady::now();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(dev->read(buf, 1), -1) << i;
  EXPECT_FALSE(dev->write(reinterpret_cast<const uint8_t*>("ver\r"), 4));
  EXPECT_EQ(dev->read(buf, 4), -1);
  // Failing reads cost no time-outs.
  EXPECT_LT(ms_since(t0), 20 * kReadTimeoutMs / 2);
}

TEST_F(PosixBackendTest, HangUpDuringAnExchangeEndsIt) {
  Link link(platform_serial_backend(), real_clock());
  ASSERT_EQ(link.OpenCom(pty.slave_path), 0) << "the fixture holds the port";
  dev.reset();
  ASSERT_EQ(link.OpenCom(pty.slave_path), 1);
  std::thread peer([&] {
    pty.receive(4);
    pty.send("par");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pty.close_master();
  });
  const auto t0 = Steady::now();
  const std::string reply = link.mrx_cmd("ver\r", 200);  // 5 s if the hang-up were missed
  peer.join();
  EXPECT_LT(ms_since(t0), 2000);
  EXPECT_TRUE(reply == "par" || reply.empty()) << reply;
  EXPECT_EQ(link.rec_cmd("sr S1\r"), 1);
}

TEST(PosixBackend, PortNames) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto& backend = platform_serial_backend();
  // Not ports at all.
  EXPECT_FALSE(backend.open(""));
  EXPECT_FALSE(backend.open("0"));
  EXPECT_FALSE(backend.open("/nonexistent/ttyUSB0"));
  EXPECT_FALSE(backend.open("/"));
  char file[] = "/tmp/mrx-notatty-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(backend.open(file));
  unlink(file);

  // A path through a link opens the pty; a name without a slash is looked
  // up in /dev.
  char dir[] = "/tmp/mrx-link-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string link_path = std::string(dir) + "/port";
  ASSERT_EQ(symlink(pty.slave_path.c_str(), link_path.c_str()), 0);
  EXPECT_TRUE(backend.open(link_path));
  unlink(link_path.c_str());
  rmdir(dir);

  const std::string name = "mrx-test-" + std::to_string(getpid());
  const std::string in_dev = "/dev/" + name;
  if (symlink(pty.slave_path.c_str(), in_dev.c_str()) != 0)
    GTEST_SKIP() << "cannot make " << in_dev << " here";
  EXPECT_TRUE(backend.open(name));
  unlink(in_dev.c_str());
  EXPECT_FALSE(backend.open(name));
}

TEST_F(PosixBackendTest, WriteThatCannotCompleteFailsInBoundedTimeAndForGood) {
  // Nobody reads the master: once the pty's buffer is full a write waits,
  // and gives up after write_timeout_ms.
  const std::string chunk(1000, 'w');
  const auto data = reinterpret_cast<const uint8_t*>(chunk.data());
  int written = 0;
  int64_t last_ms = 0;
  int64_t longest_ok_ms = 0;
  for (; written < 1000; ++written) {
    const auto t = Steady::now();
    const bool ok = dev->write(data, chunk.size());
    last_ms = ms_since(t);
    if (!ok) break;
    longest_ok_ms = std::max(longest_ok_ms, last_ms);
  }
  ASSERT_LT(written, 1000) << "the pty took a megabyte without a reader";
  // Every write ends within its bound; the one that fails has waited it out
  // (a pty may make a little room now and then, letting a write through).
  EXPECT_LT(longest_ok_ms, write_timeout_ms(chunk.size()) + kSlackMs);
  EXPECT_GE(last_ms, write_timeout_ms(chunk.size()) - 5);
  EXPECT_LT(last_ms, write_timeout_ms(chunk.size()) + kSlackMs);
  // The stream has lost its framing: the device fails at once from now on.
  const auto t1 = Steady::now();
  EXPECT_FALSE(dev->write(data, 1));
  uint8_t buf[4];
  EXPECT_EQ(dev->read(buf, 1), -1);
  EXPECT_LT(ms_since(t1), kReadTimeoutMs);
}

TEST(PosixBackend, ClaimsKeepOthersOffTheNameWhileTheDeviceIsAway) {
  auto& backend = platform_serial_backend();
  // Names of devices that are not there (the instrument restarting).
  char dir[] = "/tmp/mrx-claim-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string port = std::string(dir) + "/port";
  const std::string name = "mrx-claim-test-" + std::to_string(getpid());

  auto first = backend.claim(port);
  ASSERT_TRUE(first);
  EXPECT_FALSE(backend.claim(port));
  EXPECT_TRUE(backend.claim(std::string(dir) + "/other")) << "another port";
  auto in_dev = backend.claim(name);
  ASSERT_TRUE(in_dev);
  EXPECT_FALSE(backend.claim("/dev/" + name)) << "ttyUSB0 is /dev/ttyUSB0";
  first.reset();
  EXPECT_TRUE(backend.claim(port));
  EXPECT_FALSE(backend.claim(""));
  // A path too long for a file name is claimed through its hash.
  const std::string long_name = std::string(dir) + "/" + std::string(200, 'q');
  auto a = backend.claim(long_name);
  EXPECT_TRUE(a);
  EXPECT_FALSE(backend.claim(long_name));
  rmdir(dir);
}

}  // namespace
}  // namespace mrx
