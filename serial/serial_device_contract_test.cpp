// The SerialDevice contract, one suite for every device: the in-process
// simulator in virtual time and the POSIX backend on mrxsim's pty in real time.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "serial/link.h"
#include "ports/port_list.h"
#include "serial/serial_device.h"
#include "sim/sim_device.h"
#include "tests/support/mrxsim_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace mrx {
namespace {

// The instrument in-process: exact virtual time. "bl" takes the port away.
class InProcessEnv {
 public:
  static constexpr bool kExactTime = true;
  SerialBackend& backend() { return w_.backend; }
  Clock& clock() { return w_.clock; }
  std::string port() { return "SIM"; }
  void vanish(SerialDevice& dev) {
    dev.write(reinterpret_cast<const uint8_t*>("bl\r"), 3);
    w_.clock.sleep_ms(100);
  }

 private:
  SimWorld w_;
};

// mrxsim on a pty, opened through the platform backend; vanishing is mrxsim
// killed.
class PtySimEnv {
 public:
  static constexpr bool kExactTime = false;
  PtySimEnv() {
    const std::string sim = std::string(MRX_BIN_DIR) + "/mrxsim";
    if (access(sim.c_str(), X_OK) != 0) {
      if (!std::filesystem::exists(std::string(MRX_SOURCE_DIR) + "/sim/main.cpp"))
        skip_ = "mrxsim is not part of this tree";
      else
        error_ = sim + " is missing: build the mrxsim target";
      return;
    }
    link_ = dir_.file("port");
    sim_.emplace(std::vector<std::string>{"--link", link_}, dir_.path());
    if (!sim_->started()) {
      error_ = "cannot start " + sim;
      return;
    }
    if (!sim_->wait_for_link(link_, 2000)) error_ = "mrxsim made no pty at " + link_;
  }
  const std::string& skip() const { return skip_; }
  const std::string& error() const { return error_; }
  SerialBackend& backend() { return platform_serial_backend(); }
  Clock& clock() { return real_clock(); }
  std::string port() { return link_; }
  void vanish(SerialDevice&) { sim_->stop(SIGKILL); }

 private:
  testing::TempDir dir_{"mrx-contract"};
  std::optional<testing::MrxsimProcess> sim_;
  std::string link_, skip_, error_;
};

template <class Env>
class SerialDeviceContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if constexpr (requires { env.skip(); }) {
      if (!env.skip().empty()) GTEST_SKIP() << env.skip();
      ASSERT_EQ(env.error(), "");
    }
  }
  std::unique_ptr<SerialDevice> open() { return env.backend().open(env.port()); }
  int64_t now() { return env.clock().now_ms(); }
  // Within the contract's time: exact in virtual time; in real time at least
  // that long and not much longer (the machine is shared with other tests).
  void expect_took(int64_t took, int64_t want) {
    if (Env::kExactTime)
      EXPECT_EQ(took, want);
    else {
      EXPECT_GE(took, want);
      EXPECT_LT(took, want + 400);
    }
  }
  void write(SerialDevice& dev, const char* text) {
    ASSERT_TRUE(dev.write(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  }
  // Reads one reply line, byte by byte, up to its CR.
  std::string line(SerialDevice& dev) {
    std::string out;
    uint8_t b;
    for (int empty = 0; empty < 40;) {
      const int r = dev.read(&b, 1);
      if (r < 0) break;
      if (r == 0) {
        ++empty;
        continue;
      }
      if (b == '\r') break;
      if (b != '\n') out += static_cast<char>(b);
    }
    return out;
  }

  Env env;
};

using Envs = ::testing::Types<InProcessEnv, PtySimEnv>;
class EnvNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, InProcessEnv> ? "InProcess" : "PtySim";
  }
};
TYPED_TEST_SUITE(SerialDeviceContract, Envs, EnvNames);

TYPED_TEST(SerialDeviceContract, EmptyReadCostsOneTimeout) {
  auto dev = this->open();
  ASSERT_TRUE(dev);
  uint8_t buf[8];
  for (size_t n : {size_t{1}, size_t{4}}) {
    const int64_t t0 = this->now();
    EXPECT_EQ(dev->read(buf, n), 0);
    this->expect_took(this->now() - t0, kReadTimeoutMs);
  }
}

TYPED_TEST(SerialDeviceContract, ReadsNeverMoreThanAskedAndNothingPastTheBuffer) {
  auto dev = this->open();
  ASSERT_TRUE(dev);
  this->write(*dev, "sn\r");
  uint8_t buf[64];
  std::memset(buf, 0xEE, sizeof buf);
  // The reply trickles in: four bytes are read whole in one read.
  ASSERT_EQ(dev->read(buf, 4), 4);
  for (size_t i = 4; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xEE) << i;
  std::string reply(reinterpret_cast<char*>(buf), 4);
  // Asking for more than there is: what came, after the time-out.
  const int64_t t0 = this->now();
  const int r = dev->read(buf, sizeof buf);
  ASSERT_GT(r, 0);
  ASSERT_LT(r, static_cast<int>(sizeof buf));
  this->expect_took(this->now() - t0, kReadTimeoutMs);
  reply.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
  ASSERT_GE(reply.size(), 3u);
  EXPECT_EQ(reply.substr(reply.size() - 2), "\n\r");
  EXPECT_EQ(dev->read(buf, 1), 0);
}

TYPED_TEST(SerialDeviceContract, OneByteReadsGiveTheReplyLine) {
  auto dev = this->open();
  ASSERT_TRUE(dev);
  this->write(*dev, "ver\r");
  EXPECT_EQ(this->line(*dev), "?");  // the application's answer
  this->write(*dev, "sn\r");
  EXPECT_FALSE(this->line(*dev).empty());
}

TYPED_TEST(SerialDeviceContract, LinkExchangesOverTheDevice) {
  Link link(this->env.backend(), this->env.clock());
  ASSERT_EQ(link.OpenCom(this->env.port()), 1);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "?");
  EXPECT_STREQ(link.mrx_cmd("\r", 2), "");  // an empty line gets no answer
  EXPECT_EQ(link.CloseCom(), 1);

  PortList list;
  list.add(this->env.port());
  list.select(0);
  std::string selport = this->env.port();
  ListPortSelector ports(list, selport);
  EXPECT_EQ(link.open_port(ports), 0);
  EXPECT_TRUE(link.is_open());
}

TYPED_TEST(SerialDeviceContract, PortsAreExclusive) {
  auto first = this->open();
  ASSERT_TRUE(first);
  EXPECT_FALSE(this->open());
  first.reset();
  auto again = this->open();
  EXPECT_TRUE(again);
  EXPECT_FALSE(this->open());
}

TYPED_TEST(SerialDeviceContract, DeviceThatVanishesGivesErrorsAndNoHang) {
  auto dev = this->open();
  ASSERT_TRUE(dev);
  this->write(*dev, "sn\r");
  this->env.vanish(*dev);
  uint8_t buf[4];
  int r = 0;
  for (int i = 0; i < 100 && r >= 0; ++i) r = dev->read(buf, 1);
  ASSERT_EQ(r, -1);
  // Gone for good, and failing costs no time-outs.
  const int64_t t0 = this->now();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dev->read(buf, 4), -1);
  EXPECT_FALSE(dev->write(reinterpret_cast<const uint8_t*>("ver\r"), 4));
  EXPECT_LT(this->now() - t0, 10 * kReadTimeoutMs / 2);
  dev.reset();

  // Meanwhile there is no port to open, and the link answers at once.
  Link link(this->env.backend(), this->env.clock());
  EXPECT_EQ(link.OpenCom(this->env.port()), 0);
  const int64_t t1 = this->now();
  EXPECT_STREQ(link.mrx_cmd("ver\r", 200), "");
  EXPECT_LT(this->now() - t1, 200);
}

}  // namespace
}  // namespace mrx
