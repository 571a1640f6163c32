#include "sim/sim_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "loadfile/test_records.h"
#include "serial/link.h"

namespace mrx {
namespace {

bool put(SerialDevice& d, const std::string& text) {
  return d.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string read_str(SerialDevice& d, size_t n, int* result = nullptr) {
  std::vector<uint8_t> buf(n + 8, 0xEE);
  int r = d.read(buf.data(), n);
  if (result) *result = r;
  for (size_t i = n; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past the buffer";
  return r > 0 ? std::string(buf.begin(), buf.begin() + r) : std::string();
}

InstrumentOptions with_fault(const char* name, SimMode mode = SimMode::application) {
  InstrumentOptions o;
  o.start_mode = mode;
  std::string error;
  EXPECT_TRUE(parse_fault(name, o.faults, error)) << error;
  return o;
}

TEST(SimDevice, EmptyReadCostsTwentyFiveMs) {
  SimWorld w;
  auto d = w.backend.open("SIM");
  ASSERT_TRUE(d);
  for (size_t n : {1u, 4u, 100u}) {
    const int64_t t0 = w.clock.now_us();
    int r = -2;
    EXPECT_EQ(read_str(*d, n, &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(w.clock.now_us() - t0, 25'000) << n;
  }
}

TEST(SimDevice, ReadReturnsWhenAllBytesAreThere) {
  SimWorld w(with_fault("slow-replies", SimMode::bootloader));
  auto d = w.backend.open("SIM");
  ASSERT_TRUE(d);
  put(*d, op_mach_command());
  w.clock.sleep_ms(200);
  ASSERT_EQ(read_str(*d, 4), "ok\n\r");
  put(*d, "ef 5\r");
  w.clock.sleep_ms(1000);
  ASSERT_EQ(read_str(*d, 4), "ok\n\r");
  // The acknowledgement trickles in a byte every 5 ms and is read whole, at
  // the moment its last byte arrives.
  const int64_t t0 = w.clock.now_us();
  put(*d, "sr S3090802000001020304E2\r");
  int r = 0;
  EXPECT_EQ(read_str(*d, 4, &r), "ok\n\r");
  EXPECT_EQ(r, 4);
  EXPECT_EQ(w.clock.now_us() - t0, 16'000);
  // Bytes already there are read at once.
  put(*d, "ver\r");
  w.clock.sleep_ms(500);
  const int64_t t1 = w.clock.now_us();
  EXPECT_EQ(read_str(*d, 3), "MRX");
  EXPECT_EQ(w.clock.now_us(), t1);
}

TEST(SimDevice, ReadEndsAfterTwentyFiveMsWithWhatCame) {
  // A slow reply: first byte 62 ms after the command, then one every 3 ms.
  SimWorld w(with_fault("slow-replies"));
  auto d = w.backend.open("SIM");
  ASSERT_TRUE(d);
  put(*d, "sn\r");
  const int64_t t0 = w.clock.now_us();
  EXPECT_EQ(read_str(*d, 32), "");
  EXPECT_EQ(read_str(*d, 32), "");
  EXPECT_EQ(w.clock.now_us() - t0, 50'000);
  // 50..75 ms: bytes at 62, 65, ..., 74 ms.
  EXPECT_EQ(read_str(*d, 32), "MRX5-");
  EXPECT_EQ(w.clock.now_us() - t0, 75'000);
  EXPECT_EQ(read_str(*d, 32), "020417\n\r");
}

TEST(SimDevice, OpenFollowsThePortName) {
  SimWorld w({}, "COM7");
  EXPECT_FALSE(w.backend.open("SIM"));
  EXPECT_FALSE(w.backend.open("COM70"));
  EXPECT_FALSE(w.backend.open(""));
  EXPECT_TRUE(w.backend.open("COM7"));
  w.backend.set_port("ttyUSB0");
  EXPECT_FALSE(w.backend.open("COM7"));
  EXPECT_TRUE(w.backend.open("ttyUSB0"));
}

TEST(SimDevice, OpenIsExclusive) {
  SimWorld w;
  auto a = w.backend.open("SIM");
  ASSERT_TRUE(a);
  EXPECT_FALSE(w.backend.open("SIM"));
  a.reset();
  EXPECT_TRUE(w.backend.open("SIM"));
  EXPECT_EQ(w.backend.opens(), 2);
  EXPECT_EQ(w.backend.open_handles(), 0);
}

TEST(SimDevice, RestartTakesThePortAway) {
  SimWorld w;
  auto old = w.backend.open("SIM");
  ASSERT_TRUE(old);
  put(*old, "bl\r");
  EXPECT_EQ(read_str(*old, 4), "ok\n\r");
  w.clock.sleep_ms(100);
  // The device has gone: the old handle fails at once, for good.
  const int64_t t0 = w.clock.now_us();
  int r = 0;
  read_str(*old, 1, &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(w.clock.now_us(), t0) << "an error costs no time-out";
  EXPECT_FALSE(put(*old, "ver\r"));
  // Open fails while the device restarts, and works once it is back.
  EXPECT_FALSE(w.backend.open("SIM"));
  w.clock.sleep_ms(1000);
  EXPECT_FALSE(w.backend.open("SIM"));
  w.clock.sleep_ms(500);
  auto fresh = w.backend.open("SIM");
  ASSERT_TRUE(fresh) << "the old handle does not block the new port";
  read_str(*old, 1, &r);
  EXPECT_EQ(r, -1) << "the old handle stays dead after the return";
  EXPECT_FALSE(put(*old, "ver\r"));
  put(*fresh, "ver\r");
  EXPECT_EQ(read_str(*fresh, 32), "MRX5 boot 1.07\n\r");
}

TEST(SimDevice, DepartureDuringARead) {
  SimWorld w(with_fault("unplug-after=1", SimMode::bootloader));
  auto d = w.backend.open("SIM");
  ASSERT_TRUE(d);
  put(*d, op_mach_command());
  EXPECT_EQ(read_str(*d, 4), "ok\n\r");
  put(*d, "sr S70500000000FA\r");
  // The acknowledgement is read, then the device is gone.
  EXPECT_EQ(read_str(*d, 4), "ok\n\r");
  int r = 0;
  read_str(*d, 4, &r);
  EXPECT_EQ(r, -1);
  w.clock.sleep_ms(60'000);
  EXPECT_FALSE(w.backend.open("SIM")) << "unplugged for good";
}

TEST(SimDevice, WireTimeInProcess) {
  InstrumentOptions o;
  o.baud = 115200;
  SimWorld w(o);
  auto d = w.backend.open("SIM");
  ASSERT_TRUE(d);
  const int64_t t0 = w.clock.now_us();
  put(*d, "balle\r");
  EXPECT_EQ(read_str(*d, 4), "ok\n\r");
  // 6 bytes in (521 us), 4 out (347 us), and the 2 ms reply time.
  EXPECT_EQ(w.clock.now_us() - t0, 521 + 347 + 2'000);
}

// The link over the in-process device, as the update and the settings use it.
TEST(SimDevice, LinkExchanges) {
  SimWorld w;
  Link link(w.backend, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "?");
  EXPECT_STREQ(link.mrx_cmd("balle\r", 2), "ok");
  EXPECT_STREQ(link.mrx_cmd("gu alt\r", 4), "feet");
  EXPECT_STREQ(link.mrx_cmd("sa alth 1000\r", 2), "ok");
  EXPECT_STREQ(link.mrx_cmd("ga alth\r", 4), "1000");
  EXPECT_EQ(w.dev.received_lines().back(), "ga alth");
  EXPECT_EQ(link.CloseCom(), 1);
}

// A whole update dialogue through the link, 4096 records of 16 bytes, under
// conditions that the link must cope with.
struct UpdateCase {
  const char* name;
  const char* fault;  // or nullptr
  int baud;
  int failed_records;  // acknowledgements the link must reject
};

class WholeUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(WholeUpdate, ThroughTheLink) {
  const UpdateCase& c = GetParam();
  std::vector<std::string> lines{"S00D000000004D525835000000007F"};
  for (uint32_t i = 0; i < 4096; ++i) {
    std::vector<uint8_t> data(16);
    for (int k = 0; k < 16; ++k) data[k] = static_cast<uint8_t>(i * 7 + k);
    lines.push_back(testing::s3_line(0x08020000u + 16 * i, data));
  }
  lines.push_back("S70500000000FA");
  Image image;
  ASSERT_EQ(read_loadfile(lines, image, kApplicationWindow).status, SR_OK);
  const uint32_t crc = image_crc(image);

  InstrumentOptions o = c.fault ? with_fault(c.fault) : InstrumentOptions{};
  o.baud = c.baud;
  const auto real0 = std::chrono::steady_clock::now();
  SimWorld w(o);
  Link link(w.backend, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  link.mrx_cmd(op_mach_command().c_str(), 2);
  ASSERT_STRNE(link.mrx_cmd("balle\r", 2), "");
  link.mrx_cmd("bl\r", 2);
  w.clock.sleep_ms(1000);
  EXPECT_EQ(link.CloseCom(), 1);
  w.clock.sleep_ms(2000);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  link.mrx_cmd(op_mach_command().c_str(), 2);
  link.mrx_cmd("md mach\r", 2);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "MRX5 boot 1.07");
  for (int n = 5; n <= 11; ++n)
    ASSERT_STREQ(link.mrx_cmd(("ef " + std::to_string(n) + "\r").c_str(), 200), "ok");
  ASSERT_STREQ(link.mrx_cmd("si crc 00000000\r", 200), "ok");
  int failed = 0;
  for (size_t j = 1; j + 1 < lines.size(); ++j)
    failed += link.rec_cmd(("sr " + lines[j] + "\r").c_str());
  EXPECT_EQ(failed, c.failed_records);
  ASSERT_STREQ(link.mrx_cmd("si crc auto\r", 200), "ok");
  EXPECT_EQ(xtoi(link.mrx_cmd("gi crc\r", 2)), crc);
  link.mrx_cmd("bt\r", 2);
  w.clock.sleep_ms(2500);
  EXPECT_EQ(link.CloseCom(), 1);
  w.clock.sleep_ms(2500);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "?");
  EXPECT_EQ(link.CloseCom(), 1);
  const double real_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - real0).count();
  // For the record, not a pass mark.
  RecordProperty("virtual_ms", std::to_string(w.clock.now_ms()));
  RecordProperty("real_ms", std::to_string(real_ms));
  std::printf("whole update (%s), 4096 records: %lld ms virtual, %.1f ms real\n", c.name,
              static_cast<long long>(w.clock.now_ms()), real_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, WholeUpdate,
    ::testing::Values(UpdateCase{"plain", nullptr, 0, 0},
                      UpdateCase{"wire", nullptr, 115200, 0},
                      UpdateCase{"slow", "slow-replies", 0, 0},
                      UpdateCase{"nak", "nak-every=100", 0, 40}),
    [](const ::testing::TestParamInfo<UpdateCase>& i) { return std::string(i.param.name); });

TEST(SimDevice, PortComesBackUnderAnotherName) {
  SimWorld w(with_fault("port-rename=2"));
  auto d = w.backend.open("SIM");
  ASSERT_TRUE(d);
  put(*d, "balle\r");
  EXPECT_EQ(read_str(*d, 4), "ok\n\r");
  put(*d, "balle\r");
  int r = 0;
  read_str(*d, 4, &r);
  EXPECT_EQ(r, -1) << "the old handle is dead";
  w.clock.sleep_ms(1600);
  EXPECT_EQ(w.backend.port(), "SIM-2");
  EXPECT_FALSE(w.backend.open("SIM"));
  d.reset();
  auto again = w.backend.open("SIM-2");
  ASSERT_TRUE(again);
  put(*again, "ver\r");
  EXPECT_EQ(read_str(*again, 3), "?\n\r") << "the application ran on";
}

TEST(SimDevice, StalledDeviceLetsNoWriteThrough) {
  SimWorld w(with_fault("stall=1"));
  auto d = w.backend.open("SIM");
  ASSERT_TRUE(d);
  EXPECT_TRUE(put(*d, "balle\r"));  // the line that stalls it
  const int64_t t0 = w.clock.now_us();
  EXPECT_FALSE(put(*d, "balle\r"));
  EXPECT_EQ(w.clock.now_us() - t0, write_timeout_ms(6) * 1000);
  int r = 0;
  read_str(*d, 4, &r);
  EXPECT_EQ(r, -1) << "the stream lost its framing for good";
  EXPECT_FALSE(put(*d, "balle\r"));
}

}  // namespace
}  // namespace mrx
