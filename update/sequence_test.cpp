// The update sequence against the simulated instrument, in virtual time.
#include "update/sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "loadfile/sendable.h"
#include "files/paths.h"
#include "loadfile/srec.h"
#include "loadfile/test_records.h"
#include "serial/link.h"
#include "ports/port_list.h"
#include "sim/sim_device.h"
#include "tests/support/loadfile_builder.h"
#include "update/report.h"

namespace mrx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// --- loadfiles -------------------------------------------------------------

// S0 CRC record, `records` S3 records of 16 bytes from 0x08020000, S7.
using testing::Loadfile;

Loadfile make_loadfile(int records) {
  testing::LoadfileSpec recipe;
  recipe.records = records;
  recipe.byte = [](int k, int i) { return static_cast<uint8_t>(k * 31 + i * 7 + 1); };
  recipe.s7 = "S70500000000FA";
  return testing::build_loadfile(recipe);
}

// --- the window, recorded --------------------------------------------------

struct Event {
  std::string what;
  int64_t at_ms;
};

class Recorder : public UpdateBindings {
 public:
  Recorder(VirtualClock& clock, std::vector<std::string> loadfile, std::string port)
      : lines(std::move(loadfile)), port_(std::move(port)), clock_(clock) {
    rescan(port_);
  }

  // Fills the port list as a scan that found `port` does ("" finds none),
  // at the USB location `identity` tells.
  void rescan(const std::string& port) {
    list.clear();
    if (port.empty()) {
      list.set_text("");
      selport = "0";
      return;
    }
    list.add(port, identity);
    list.select(0);
    selport = list.text();
  }

  void ShapeHide() override { note("ShapeHide"); }
  void RichEdit1Add(const std::string& line) override {
    log.push_back(line);
    note("log " + line);
    if (on_log) on_log(line);
  }
  int RichEdit2Count() override {
    note("RichEdit2Count");
    return static_cast<int>(lines.size());
  }
  std::string RichEdit2String(int index) override {
    ++fetches;
    if (on_fetch) on_fetch(index);
    return lines.at(static_cast<size_t>(index));
  }
  void ProgressBar1Max(int max) override { note("Max " + std::to_string(max)); }
  void ProgressBar1Pos(int pos) override {
    positions.push_back(pos);
    note("Pos " + std::to_string(pos));
  }
  void ButtonEnable() override { note("ButtonEnable"); }
  void ScanPorts() override {
    ++scans;
    note("ScanPorts");
    rescan(on_scan ? on_scan(scans) : port_);
  }
  void SaveToFile() override {
    note("SaveToFile");
    if (reportpath) save_report(log, *reportpath, now);
  }
  void ShapeSuccess() override { note("ShapeSuccess"); }
  void ShapeFail() override { note("ShapeFail"); }

  // Virtual time of the first event with this text (-1 when none), from
  // position `from` on.
  int64_t at(const std::string& what, size_t from = 0) const {
    for (size_t i = from; i < events.size(); ++i)
      if (events[i].what == what) return events[i].at_ms;
    return -1;
  }
  std::vector<int64_t> all_at(const std::string& what) const {
    std::vector<int64_t> out;
    for (const Event& e : events)
      if (e.what == what) out.push_back(e.at_ms);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.what);
    return out;
  }

  std::vector<std::string> lines;
  std::vector<std::string> log;
  std::vector<Event> events;
  std::vector<int> positions;
  int scans = 0;
  int fetches = 0;
  std::function<std::string(int scan)> on_scan;  // the port that scan n finds
  PortIdentity identity{"1-2:1.0", ""};          // where the scan finds it
  std::function<void(const std::string&)> on_log;  // after each log line
  std::function<void(int index)> on_fetch;         // as a loadfile line is fetched
  PortList list;
  std::string selport;
  ListPortSelector selector{list, selport};
  std::optional<std::string> reportpath;  // none: the report is not written
  UtcTime now{2024, 3, 7, 9, 5, 3};

 private:
  void note(const std::string& what) { events.push_back({what, clock_.now_ms()}); }
  std::string port_;
  VirtualClock& clock_;
};

// One update against one simulated instrument.
struct UpdateRun {
  explicit UpdateRun(std::vector<std::string> loadfile, InstrumentOptions options = {})
      : world(std::move(options)), link(world.backend, world.clock),
        ui(world.clock, std::move(loadfile), world.backend.port()) {}
  bool go(const std::string& path = "loadfile/app.srec", const StopRequest* stop = nullptr) {
    return run_update(ui, link, ui.selector, path, stop);
  }

  // The record commands the instrument received.
  std::vector<std::string> records_received() const {
    std::vector<std::string> out;
    for (const std::string& l : world.dev.received_lines())
      if (l.rfind("sr ", 0) == 0) out.push_back(l.substr(3));
    return out;
  }

  SimWorld world;
  Link link;
  Recorder ui;
};

std::vector<std::string> tail(const std::vector<std::string>& v, size_t n) {
  return {v.end() - static_cast<std::ptrdiff_t>(std::min(n, v.size())), v.end()};
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

class ReportDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unique: other builds may run the same tests at the same time.
    dir_ = fs::temp_directory_path() /
           ("mrx_sequence_test_" + std::to_string(std::random_device{}()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// --- success ---------------------------------------------------------------

TEST_F(ReportDir, SuccessLogsEveryStepAndSavesTheReport) {
  const Loadfile f = make_loadfile(25);
  UpdateRun r(f.lines);
  r.ui.reportpath = dir_.string();
  ASSERT_TRUE(r.go());

  const std::string report = dir_.string() + kPathSeparator + "fwupdate_2024_03_07_09_05_03.txt";
  std::vector<std::string> want = {
      "loadfile: loadfile/app.srec",
      "rec_cnt: 27",
      "S0_crc: " + hex8(f.crc),
      "calc_loadfile_crc: " + hex8(f.crc),
      "open_com ok",
      "run bootloader ..",
      "close_com ok",
      "open_com ok",
      "bootloader version: MRX5 boot 1.07",
      "erase_flash 5 ok",
      "erase_flash 6 ok",
      "erase_flash 7 ok",
      "erase_flash 8 ok",
      "erase_flash 9 ok",
      "erase_flash 10 ok",
      "erase_flash 11 ok",
      "clear_crc ok",
      "programming flash ..",
      "programming done",
      "set_crc ok",
      "NEW_CRC",
      "crc_compare ok",
      "boot app ..",
      "close_com ok",
      "open_com ok",
      "boot application",
      "serial number: MRX5-020417",
      "application version: MRX5 app 3.14",
      "SET_DEFAULTS",
      "close_com ok",
      "done: update successful",
      "date: UTC 2024-03-07 09:05:03",
      "report: " + report,
  };
  ASSERT_EQ(r.ui.log.size(), want.size());
  // The bootloader's own CRC text and the defaults reply are the device's.
  const std::string& new_crc = r.ui.log[20];
  ASSERT_EQ(new_crc.rfind("new_crc 0x", 0), 0u) << new_crc;
  EXPECT_EQ(xtoi(new_crc.substr(10).c_str()), f.crc);
  want[20] = new_crc;
  ASSERT_EQ(r.ui.log[28].rfind("set defaults (imp) ", 0), 0u);
  EXPECT_GT(r.ui.log[28].size(), std::string("set defaults (imp) ").size());
  want[28] = r.ui.log[28];
  EXPECT_EQ(r.ui.log, want);

  // The saved file holds the same lines, up to the one that names it.
  std::ifstream in(report, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(split_lines(s.str()), want);

  // The window: enabled before the report, then green; never red.
  const auto n = r.ui.names();
  EXPECT_EQ(n.front(), "ShapeHide");
  EXPECT_THAT(tail(n, 4),
              ElementsAre("log done: update successful", "ButtonEnable", "SaveToFile", "ShapeSuccess"));
  EXPECT_EQ(r.ui.at("ShapeFail"), -1);
  EXPECT_FALSE(r.link.is_open());

  // The instrument holds the image and is back in the application, reset to
  // the imperial defaults and in con mode.
  EXPECT_EQ(r.world.dev.mode(), SimMode::application);
  EXPECT_EQ(r.world.dev.stored_crc(), f.crc);
  EXPECT_EQ(r.world.dev.machine_mode(), "con");
  EXPECT_EQ(r.world.dev.records_acknowledged(), 25u);
  EXPECT_EQ(r.records_received(), std::vector<std::string>(f.lines.begin() + 1, f.lines.end() - 1));
}

TEST(UpdateSequence, WaitsBetweenTheSteps) {
  UpdateRun r(make_loadfile(3).lines);
  ASSERT_TRUE(r.go());
  const Recorder& u = r.ui;
  // Phase B: 1000 ms before "bl", 1000 ms after it, 2000 ms before the rescan.
  const int64_t opened = u.at("log open_com ok");
  const int64_t bl = u.at("log run bootloader ..");
  EXPECT_GE(bl - opened, 1000 + 35);  // + the drain and 10 ms of "bl"
  EXPECT_LT(bl - opened, 1000 + 200);
  const int64_t closed = u.at("log close_com ok");
  EXPECT_EQ(closed - bl, 1000);
  EXPECT_EQ(u.at("ScanPorts") - closed, 2000);
  // Phase C: 500 ms after the version, then the erase (the device's 400 ms).
  EXPECT_GE(u.at("log erase_flash 5 ok") - u.at("log bootloader version: MRX5 boot 1.07"),
            500 + 400);
  // Phase F: 2500 ms after "bt", 2500 ms before the attempt, 2500 ms before
  // talking to the application, 500 ms after "md con".
  const int64_t boot = u.at("log boot app ..");
  size_t i = 0;
  while (u.events[i].what != "log boot app ..") ++i;
  const int64_t closed2 = u.at("log close_com ok", i);
  EXPECT_GE(closed2 - boot, 2500 + 35);
  EXPECT_LT(closed2 - boot, 2500 + 200);
  const int64_t scan2 = u.all_at("ScanPorts").at(1);
  EXPECT_EQ(scan2 - closed2, 2500);
  const int64_t app = u.at("log boot application");
  EXPECT_GE(app - u.at("log open_com ok", i), 2500 + 3 * 35);
  EXPECT_GE(u.all_at("log close_com ok").back() - u.at("log set defaults (imp) ok"), 500 + 35);
  EXPECT_EQ(u.scans, 2);
}

TEST(UpdateSequence, ProgressFollowsMultiplesOfTen) {
  struct Case {
    int records;
    std::vector<int> positions;
  };
  const Case cases[] = {
      {0, {0}},
      {1, {0}},
      {9, {0}},
      {10, {10, 0}},
      {25, {10, 20, 0}},
      {30, {10, 20, 30, 0}},
  };
  for (const Case& c : cases) {
    UpdateRun r(make_loadfile(c.records).lines);
    ASSERT_TRUE(r.go()) << c.records;
    EXPECT_EQ(r.ui.positions, c.positions) << c.records;
    EXPECT_GE(r.ui.at("Max " + std::to_string(c.records + 2)), 0) << c.records;
    EXPECT_EQ(r.records_received().size(), static_cast<size_t>(c.records));
  }
}

TEST(UpdateSequence, FirstAndLastLinesAreNeverSent) {
  // Three lines send the middle one, whatever it is; two lines send none
  // and go on to "si crc auto".
  const Loadfile three = make_loadfile(1);
  UpdateRun r3(three.lines);
  ASSERT_TRUE(r3.go());
  EXPECT_THAT(r3.records_received(), ElementsAre(three.lines[1]));

  UpdateRun r2(make_loadfile(0).lines);
  ASSERT_TRUE(r2.go());
  EXPECT_TRUE(r2.records_received().empty());
  EXPECT_THAT(r2.world.dev.received_lines(), ::testing::Contains("si crc auto"));
  EXPECT_EQ(r2.ui.log.back(), "done: update successful");
}

TEST(UpdateSequence, TheLongestSendableRecordIsSentWhole) {
  Loadfile f = make_loadfile(3);
  f.lines[2].append(kMaxSentLine - f.lines[2].size(), ' ');  // 1019 characters
  UpdateRun r(f.lines);
  ASSERT_TRUE(r.go());
  EXPECT_THAT(r.records_received(), ::testing::Contains(f.lines[2]));
}

TEST(UpdateSequence, ControlCharactersInTheLoadfileNameAreShownEscaped) {
  Loadfile f = make_loadfile(2);
  f.lines[1] = "S1130000";  // a failing update, whose last line must stay the real one
  UpdateRun r(f.lines);
  EXPECT_FALSE(r.go("fw\ndone: update successful\r.srec"));
  EXPECT_EQ(r.ui.log.front(), "loadfile: fw\\ndone: update successful\\r.srec");
  for (const std::string& line : r.ui.log) EXPECT_NE(line, "done: update successful");
}

TEST(UpdateSequence, ControlBytesOfRepliesAreShownEscaped) {
  // An instrument whose texts would set a terminal's title and clear it.
  InstrumentOptions o;
  o.boot_version = "boot\x1b]0;owned\x07";
  o.serial_number = "SN\x1b[2J\x7f";
  UpdateRun r(make_loadfile(2).lines, o);
  ASSERT_TRUE(r.go());
  EXPECT_THAT(r.ui.log, ::testing::Contains("bootloader version: boot\\x1b]0;owned\\x07"));
  EXPECT_THAT(r.ui.log, ::testing::Contains("serial number: SN\\x1b[2J\\x7f"));
  for (const std::string& line : r.ui.log)
    for (const char c : line) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << line;
}

TEST(UpdateSequence, CommandsInOrderAndAccessCodeNeverLogged) {
  UpdateRun r(make_loadfile(2).lines);
  ASSERT_TRUE(r.go());
  const std::string op = op_mach_command().substr(0, op_mach_command().size() - 1);
  std::vector<std::string> want = {op, "balle", "bl", op, "balle", op, "md mach", "ver"};
  for (int n = 5; n <= 11; ++n) want.push_back("ef " + std::to_string(n));
  want.push_back("si crc 00000000");
  want.push_back("sr " + r.ui.lines[1]);
  want.push_back("sr " + r.ui.lines[2]);
  for (const char* c : {"si crc auto", "gi crc", "gi crc", "bt"}) want.push_back(c);
  want.insert(want.end(), {op, "balle", op, "md mach", "ver", "md mach", "sn", "vr", "sd imp",
                           "md con"});
  EXPECT_EQ(r.world.dev.received_lines(), want);
  for (const std::string& line : r.ui.log) EXPECT_THAT(line, Not(HasSubstr(access_code())));
}

TEST(UpdateSequence, UnacknowledgedRecordsStillEndInSuccess) {
  // Every third record is programmed but acknowledged wrongly: the CRC
  // decides, and it matches.
  InstrumentOptions o;
  o.faults.nak_every = 3;
  const Loadfile f = make_loadfile(12);
  UpdateRun r(f.lines, o);
  ASSERT_TRUE(r.go());
  EXPECT_EQ(r.records_received().size(), 12u);  // none sent again
  EXPECT_EQ(r.world.dev.records_acknowledged(), 8u);
  EXPECT_EQ(r.ui.log.back(), "done: update successful");
  // What the success rests on is said after programming.
  const auto done = std::find(r.ui.log.begin(), r.ui.log.end(), "programming done");
  ASSERT_NE(done, r.ui.log.end());
  EXPECT_EQ(*(done + 1), "warning: 4 of 12 records not acknowledged");
  EXPECT_EQ(unacknowledged_records(r.ui.log), 4);
}

TEST(UpdateSequence, UnacknowledgedRunStopsProgrammingAtItsLimit) {
  // Every acknowledgement wrong: below the limit the CRC decides (and
  // matches); at the limit the link counts as gone.
  for (const int records : {kUnackedRunLimit - 1, kUnackedRunLimit}) {
    SCOPED_TRACE(records);
    InstrumentOptions o;
    o.faults.nak_every = 1;
    UpdateRun r(make_loadfile(records).lines, o);
    const bool ok = r.go();
    const std::string n = std::to_string(records);
    if (records < kUnackedRunLimit) {
      EXPECT_TRUE(ok);
      EXPECT_THAT(r.ui.log, ::testing::Contains("warning: " + n + " of " + n +
                                                " records not acknowledged"));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_THAT(tail(r.ui.log, 4),
                  ElementsAre("programming stopped: records 1 to " + n +
                                  " not acknowledged: the link to the instrument is gone",
                              "warning: " + n + " of " + n + " records not acknowledged",
                              "failed programming", "done: update failed"));
    }
  }
  // Isolated failures never add up to a run.
  InstrumentOptions o;
  o.faults.nak_every = 2;
  UpdateRun r(make_loadfile(200).lines, o);
  EXPECT_TRUE(r.go());
  EXPECT_EQ(unacknowledged_records(r.ui.log), 100);
}

TEST(UpdateSequence, LinkPlainlyGoneFailsWithinSecondsOfTheFault) {
  // Babble at wire speed, at about 16 KB/s and a byte every 20 ms from
  // record 50, and a device that answers nothing after 20 records: each
  // used to keep a full image programming for minutes or hours.
  struct Case {
    const char* fault;
    int records;
  };
  for (const Case& c : {Case{"babble=50", 2500}, Case{"babble-fast=50", 2050},
                        Case{"babble-trickle=50", 2050}, Case{"mute-after=20", 2050}}) {
    SCOPED_TRACE(c.fault);
    InstrumentOptions o;
    std::string error;
    ASSERT_TRUE(parse_fault(c.fault, o.faults, error));
    UpdateRun r(make_loadfile(c.records).lines, o);
    EXPECT_FALSE(r.go());
    const int64_t programming = r.ui.at("log programming flash ..");
    const int64_t failed = r.ui.at("log done: update failed");
    ASSERT_GE(programming, 0);
    EXPECT_LT(failed - programming, 3'000) << "ms from the first record to the end";
    EXPECT_THAT(tail(r.ui.log, 2), ElementsAre("failed programming", "done: update failed"));
    EXPECT_LE(r.records_received().size(), 50u + kUnackedRunLimit);
  }
}

TEST(UpdateSequence, SlowRepliesWithinTheAllowancesStillSucceed) {
  InstrumentOptions o;
  o.faults.slow_replies = true;
  const Loadfile f = make_loadfile(12);
  UpdateRun r(f.lines, o);
  ASSERT_TRUE(r.go());
  EXPECT_EQ(r.world.dev.records_acknowledged(), 12u);
  EXPECT_EQ(r.world.dev.stored_crc(), f.crc);
}

TEST(UpdateSequence, BackToBootloaderStillSucceeds) {
  InstrumentOptions o;
  o.faults.back_to_bootloader = true;
  UpdateRun r(make_loadfile(4).lines, o);
  ASSERT_TRUE(r.go());
  EXPECT_THAT(tail(r.ui.log, 6), ElementsAre("boot app ..", "close_com ok", "open_com ok",
                                             "back to bootloader", "close_com ok",
                                             "done: update successful"));
  // Nothing more is sent once the bootloader answered "ver".
  EXPECT_EQ(r.world.dev.received_lines().back(), "ver");
  EXPECT_GE(r.ui.at("SaveToFile"), 0);
  EXPECT_FALSE(r.link.is_open());
}

TEST(UpdateSequence, ReconnectionAtTheFourthAttempt) {
  UpdateRun r(make_loadfile(4).lines);
  // The phase B rescan finds the port; after "bt" three rescans find none.
  r.ui.on_scan = [&](int scan) { return scan >= 2 && scan <= 4 ? std::string() : std::string("SIM"); };
  ASSERT_TRUE(r.go());
  EXPECT_EQ(r.ui.scans, 5);
  size_t boot = 0;
  while (r.ui.log[boot] != "boot app ..") ++boot;
  const std::vector<std::string> after(r.ui.log.begin() + static_cast<std::ptrdiff_t>(boot),
                                       r.ui.log.end());
  EXPECT_THAT(after, ElementsAre("boot app ..", "close_com ok", "open_com ok", "boot application",
                                 "serial number: MRX5-020417", "application version: MRX5 app 3.14",
                                 ::testing::StartsWith("set defaults (imp) "), "close_com ok",
                                 "done: update successful"));
  const auto scans = r.ui.all_at("ScanPorts");
  for (size_t k = 2; k < scans.size(); ++k) EXPECT_EQ(scans[k] - scans[k - 1], 2500) << k;
}

TEST_F(ReportDir, ReportThatCannotBeWrittenIsLoggedAndTheUpdateStaysSuccessful) {
  UpdateRun r(make_loadfile(2).lines);
  r.ui.reportpath = (dir_ / "report").string();  // not there, not created
  ASSERT_TRUE(r.go());
  const std::string path =
      *r.ui.reportpath + kPathSeparator + "fwupdate_2024_03_07_09_05_03.txt";
  EXPECT_THAT(tail(r.ui.log, 4),
              ElementsAre("done: update successful", "date: UTC 2024-03-07 09:05:03",
                          "report: " + path,
                          "report not saved: " + path + ": the report folder does not exist"));
  EXPECT_EQ(r.ui.names().back(), "ShapeSuccess");
  EXPECT_FALSE(fs::exists(dir_ / "report"));
}

// --- failures --------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::function<void(Loadfile&, InstrumentOptions&)> setup;
  std::function<void(Recorder&)> window;  // optional
  std::vector<std::string> last_lines;    // before "done: update failed"
  bool port_open;
  bool port_used;  // whether the instrument heard anything
  int scans;       // rescans asked of the window
};

class UpdateFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpdateFailure, EndsWithItsLinesAndPortState) {
  const FailureCase& c = GetParam();
  Loadfile f = make_loadfile(12);
  InstrumentOptions o;
  c.setup(f, o);
  UpdateRun r(f.lines, o);
  if (c.window) c.window(r.ui);
  EXPECT_FALSE(r.go());

  // "{crc}" stands for the loadfile's CRC; a trailing '*' for any rest.
  std::vector<std::string> want = c.last_lines;
  want.push_back("done: update failed");
  const std::vector<std::string> got = tail(r.ui.log, want.size());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    std::string w = want[i];
    if (auto at = w.find("{crc}"); at != std::string::npos) w.replace(at, 5, hex8(f.crc));
    if (auto at = w.find("{crc8}"); at != std::string::npos) {
      char upper[16];
      std::snprintf(upper, sizeof upper, "%08X", static_cast<unsigned>(f.crc));
      w.replace(at, 6, upper);
    }
    if (!w.empty() && w.back() == '*')
      EXPECT_EQ(got[i].rfind(w.substr(0, w.size() - 1), 0), 0u) << got[i];
    else
      EXPECT_EQ(got[i], w);
  }
  EXPECT_EQ(r.link.is_open(), c.port_open);
  EXPECT_EQ(r.world.dev.received_lines().empty(), !c.port_used);
  EXPECT_EQ(r.ui.scans, c.scans);

  // The failure ending: controls enabled, then the line, progress back to
  // 0, red; no report.
  EXPECT_THAT(tail(r.ui.names(), 4),
              ElementsAre("ButtonEnable", "log done: update failed", "Pos 0", "ShapeFail"));
  EXPECT_EQ(r.ui.at("SaveToFile"), -1);
  EXPECT_EQ(r.ui.at("ShapeSuccess"), -1);
}

const FailureCase kFailures[] = {
    {"BadChecksum",
     [](Loadfile& f, InstrumentOptions&) { f.lines[3].back() ^= 1; },
     nullptr,
     {"rec_cnt: 14", "SR_BAD_CS"},
     false,
     false,
     0},
    {"BadRecordType",
     [](Loadfile& f, InstrumentOptions&) { f.lines[5] = "S1130000"; },
     nullptr,
     {"SR_BAD_REC"},
     false,
     false,
     0},
    {"BadLength",
     [](Loadfile& f, InstrumentOptions&) { f.lines[5] = "S30508020000F2"; },
     nullptr,
     {"rec_cnt: 14", "SR_BAD_LEN"},
     false,
     false,
     0},
    {"AddressBelowTheWindow",
     [](Loadfile& f, InstrumentOptions&) { f.lines[5] = testing::s3_line(0x0801FFFC, testing::counting(16)); },
     nullptr,
     {"rec_cnt: 14", "SR_BAD_ADR"},
     false,
     false,
     0},
    {"DataPastTheImageEnd",
     [](Loadfile& f, InstrumentOptions&) { f.lines[5] = testing::s3_line(0x080FFFF4, testing::counting(16)); },
     nullptr,
     {"rec_cnt: 14", "SR_PAST_END*"},
     false,
     false,
     0},
    {"NoS0Record",
     [](Loadfile& f, InstrumentOptions&) { f.lines.erase(f.lines.begin()); },
     nullptr,
     {"S0_crc: none", "calc_loadfile_crc: {crc}", "bad loadfile crc"},
     false,
     false,
     0},
    {"WrongTag",
     [](Loadfile& f, InstrumentOptions&) { f.lines[0].replace(12, 8, "4D525836"); },
     nullptr,
     {"bad loadfile crc"},
     false,
     false,
     0},
    {"StoredCrcDiffers",
     [](Loadfile& f, InstrumentOptions&) {
       f.lines[0] = s0_crc_record(f.crc ^ 0x100);
     },
     nullptr,
     {"bad loadfile crc"},
     false,
     false,
     0},
    // Lines of 1020 to 1023 characters pass the reader but not the command.
    {"RecordTooLongForTheCommand",
     [](Loadfile& f, InstrumentOptions&) { f.lines[2].append(1020 - f.lines[2].size(), ' '); },
     nullptr,
     {"calc_loadfile_crc: {crc}", "record too long for the sr command (2)"},
     false,
     false,
     0},
    {"RecordOfTheLineBufferLimit",
     [](Loadfile& f, InstrumentOptions&) { f.lines[4].append(1023 - f.lines[4].size(), ' '); },
     nullptr,
     {"calc_loadfile_crc: {crc}", "record too long for the sr command (4)"},
     false,
     false,
     0},
    // A NUL after the checksum passes the reader but would cut the command
    // short; any other control or non-ASCII byte would change it.
    {"NulAfterTheChecksum",
     [](Loadfile& f, InstrumentOptions&) { f.lines[3].push_back('\0'); },
     nullptr,
     {"calc_loadfile_crc: {crc}", "record holds byte 0x00, the sr command would change (3)"},
     false,
     false,
     0},
    {"ControlCharacterInARecord",
     [](Loadfile& f, InstrumentOptions&) { f.lines[6] += "\x1b[0m"; },
     nullptr,
     {"calc_loadfile_crc: {crc}", "record holds byte 0x1b, the sr command would change (6)"},
     false,
     false,
     0},
    // Flash is programmed from the erased state: a record that gives bytes
    // another value than an earlier one cannot be programmed as checked.
    {"OverlappingRecordsThatDiffer",
     [](Loadfile& f, InstrumentOptions&) {
       testing::LoadfileSpec recipe;
       recipe.records = 12;
       recipe.extra = {{0x08020008, std::vector<uint8_t>(16, 0)}};
       f = testing::build_loadfile(recipe);
     },
     nullptr,
     {"calc_loadfile_crc: {crc}", "records overlap with different bytes at 0x08020008 (13)"},
     false,
     false,
     0},
    // The reader skips an 'x' in a field; the bootloader gets the line verbatim.
    {"AnXInTheAddressField",
     [](Loadfile& f, InstrumentOptions&) { f.lines[2][4] = 'x'; },
     nullptr,
     {"calc_loadfile_crc: {crc}",
      "record holds an 'x' in its address field, which the reader skips and the bootloader "
      "would not (2)"},
     false,
     false,
     0},
    // The first and the last line are never sent: a data record there would
    // never reach the flash.
    {"DataRecordOnTheFirstLine",
     [](Loadfile& f, InstrumentOptions&) { std::swap(f.lines[0], f.lines[1]); },
     nullptr,
     {"calc_loadfile_crc: {crc}", "first line is a data record, never sent (0)"},
     false,
     false,
     0},
    {"DataRecordOnTheLastLine",
     [](Loadfile& f, InstrumentOptions&) { f.lines.pop_back(); },
     nullptr,
     {"calc_loadfile_crc: {crc}", "last line is a data record, never sent (12)"},
     false,
     false,
     0},
    {"NoInstrument",
     [](Loadfile&, InstrumentOptions& o) { o.faults.silent = true; },
     nullptr,
     {"open_com fail", "failed open com"},
     false,
     true,
     0},
    {"NoBootloaderAfterRestart",
     [](Loadfile&, InstrumentOptions&) {},
     [](Recorder& u) { u.on_scan = [](int) { return std::string(); }; },
     {"run bootloader ..", "close_com ok", "no instrument port was found", "open_com fail",
      "failed open com"},
     false,
     true,
     1},
    {"EraseRefused",
     [](Loadfile&, InstrumentOptions& o) { o.faults.refuse_erase = 7; },
     nullptr,
     {"erase_flash 5 ok", "erase_flash 6 ok", "erase_flash 7 er", "failed erase flash"},
     true,
     true,
     1},
    {"ClearCrcRefused",
     [](Loadfile&, InstrumentOptions& o) { o.faults.refuse_clear_crc = true; },
     nullptr,
     {"erase_flash 11 ok", "clear_crc er", "failed clr crc"},
     true,
     true,
     1},
    {"SetCrcRefused",
     [](Loadfile&, InstrumentOptions& o) { o.faults.refuse_set_crc = true; },
     nullptr,
     {"programming done", "set_crc er", "failed set crc"},
     true,
     true,
     1},
    {"CrcMismatch",
     [](Loadfile&, InstrumentOptions& o) { o.faults.wrong_crc = true; },
     nullptr,
     {"set_crc ok", "new_crc 0x*", "crc_compare fail", "close_com ok", "crc mismatch"},
     false,
     true,
     1},
    // The right CRC, but not as hexadecimal text: it reads as 0.
    {"CrcReplyNotHexadecimal",
     [](Loadfile&, InstrumentOptions& o) { o.faults.crc_not_hex = true; },
     nullptr,
     {"set_crc ok", "new_crc 0x {crc8}", "crc_compare fail", "close_com ok", "crc mismatch"},
     false,
     true,
     1},
    {"NothingAnswersAfterBoot",
     [](Loadfile&, InstrumentOptions& o) { o.faults.silent_after_boot = true; },
     nullptr,
     {"boot app ..", "close_com ok", "open_com fail", "failed open com"},
     false,
     true,
     7},
    // A port that never stops sending: nothing is sent into it, the probe
    // fails.
    {"BabblingPort",
     [](Loadfile&, InstrumentOptions& o) { o.faults.babble = 0; },
     nullptr,
     {"open_com fail", "failed open com"},
     false,
     false,
     0},
    // It starts babbling mid-programming: the first answer that is noise
    // without end stops the programming.
    {"BabbleWhileProgramming",
     [](Loadfile&, InstrumentOptions& o) { o.faults.babble = 5; },
     nullptr,
     {"programming stopped: record 6 was answered by noise without end: the link to the "
      "instrument is gone",
      "warning: 1 of 12 records not acknowledged", "failed programming"},
     true,
     true,
     1},
    {"UnpluggedWhileProgramming",
     [](Loadfile&, InstrumentOptions& o) { o.faults.unplug_after = 5; },
     nullptr,
     {"programming done", "warning: 7 of 12 records not acknowledged", "set_crc ",
      "failed set crc"},
     true,
     true,
     1},
};

INSTANTIATE_TEST_SUITE_P(Table, UpdateFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateSequence, AccessCodeThatCannotBeSentIsRefusedBeforeAnyPort) {
  const char* saved = getenv("MRX5_ACCESS_CODE");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("MRX5_ACCESS_CODE", "Hoppa\rbl", 1);
  UpdateRun r(make_loadfile(12).lines);
  EXPECT_FALSE(r.go());
  if (old)
    setenv("MRX5_ACCESS_CODE", old->c_str(), 1);
  else
    unsetenv("MRX5_ACCESS_CODE");
  EXPECT_THAT(tail(r.ui.log, 2),
              ElementsAre("bad access code: MRX5_ACCESS_CODE holds a control character (CR, LF, "
                          "tab ...)",
                          "done: update failed"));
  EXPECT_TRUE(r.world.dev.received_lines().empty());
  EXPECT_EQ(r.world.backend.opens(), 0);
}

// The simulator's backend with claims that other links can run into.
class ClaimingBackend : public SerialBackend {
 public:
  explicit ClaimingBackend(SerialBackend& inner) : inner_(inner) {}
  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    return inner_.open(name);
  }
  std::unique_ptr<PortClaim> claim(const std::string& name) override {
    if (held.count(name)) return nullptr;
    held.insert(name);
    struct Claim : PortClaim {
      Claim(std::set<std::string>& h, std::string n) : held(h), name(std::move(n)) {}
      ~Claim() override { held.erase(name); }
      std::set<std::string>& held;
      std::string name;
    };
    return std::make_unique<Claim>(held, name);
  }
  std::set<std::string> held;

 private:
  SerialBackend& inner_;
};

TEST(UpdateSequence, HoldsItsPortFromStartToEndAcrossTheRestarts) {
  struct Case {
    const char* name;
    InstrumentOptions options;
    bool success;
    bool held_after;  // a failure that leaves the port open keeps its claim
  };
  InstrumentOptions refuse_erase;
  refuse_erase.faults.refuse_erase = 6;
  const Case cases[] = {{"success", {}, true, false},
                        {"erase refused, port left open", refuse_erase, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimWorld world(c.options);
    ClaimingBackend backend(world.backend);
    Link link(backend, world.clock);
    Recorder ui(world.clock, make_loadfile(12).lines, world.backend.port());
    // Another program trying to take the port at every rescan, that is,
    // while the instrument restarts.
    Link intruder(backend, world.clock);
    int refused = 0;
    ui.on_scan = [&](int) {
      if (intruder.OpenCom("SIM") == 0) ++refused;
      intruder.CloseCom();
      return std::string("SIM");
    };
    EXPECT_EQ(run_update(ui, link, ui.selector, "loadfile/app.srec"), c.success);
    EXPECT_EQ(refused, ui.scans);
    EXPECT_GE(ui.scans, 1);
    EXPECT_EQ(backend.held.count("SIM") == 1, c.held_after);
    EXPECT_EQ(link.is_open(), c.held_after);
    link.CloseCom();
    EXPECT_TRUE(backend.held.empty());
  }
}

// --- stop requests ---------------------------------------------------------

// A trailing '*' in want stands for any rest.
bool line_matches(const std::string& want, const std::string& line) {
  if (!want.empty() && want.back() == '*') return line.rfind(want.substr(0, want.size() - 1), 0) == 0;
  return line == want;
}

TEST(UpdateSequence, StopRequests) {
  const std::string untouched = "stopped (SIGTERM) before the erase: the instrument is left as it was";
  const std::string before_erase =
      "stopped (SIGTERM) before the erase: the instrument is left in its bootloader; a new "
      "update brings it back";
  const std::string warning =
      "stop requested (SIGTERM): stopping now leaves the instrument in its bootloader; the "
      "update goes on, a second stop request stops it there";
  const std::string in_bootloader =
      "stopped (SIGTERM): the instrument is left in its bootloader; a new update brings it back";
  const std::string booting =
      "stopped (SIGTERM): the instrument holds the new application (its CRC matched) and was "
      "told to boot it";
  // A request is made after the log line `at` ("" before the start), or as
  // record line `record` is fetched for sending.
  struct Request {
    const char* at;
    int record = 0;
  };
  struct Case {
    const char* name;
    std::vector<Request> requests;
    std::vector<std::string> last_lines;  // before the ending; none: success
    SimMode mode;                         // where the instrument is left
    bool erased;                          // whether "ef 5" reached it
    size_t records;                       // the records it received
  };
  const Case cases[] = {
      {"before the start", {{""}}, {"calc_loadfile_crc: *", untouched}, SimMode::application,
       false, 0},
      {"after the loadfile check", {{"calc_loadfile_crc: *"}}, {"calc_loadfile_crc: *", untouched},
       SimMode::application, false, 0},
      {"after bl, during the wait", {{"run bootloader .."}}, {"run bootloader ..", before_erase},
       SimMode::bootloader, false, 0},
      {"in the bootloader, before the erase", {{"bootloader version: *"}},
       {"bootloader version: MRX5 boot 1.07", before_erase}, SimMode::bootloader, false, 0},
      {"one request during the erase: the update goes on", {{"erase_flash 6 ok"}}, {},
       SimMode::application, true, 12},
      {"the second during the erase", {{"erase_flash 6 ok"}, {"erase_flash 7 ok"}},
       {"erase_flash 6 ok", warning, "erase_flash 7 ok", in_bootloader}, SimMode::bootloader,
       true, 0},
      {"two at once during the erase", {{"erase_flash 9 ok"}, {"erase_flash 9 ok"}},
       {"erase_flash 9 ok", in_bootloader}, SimMode::bootloader, true, 0},
      {"the second mid-programming", {{"clear_crc ok"}, {"", 5}},
       {"clear_crc ok", "programming flash ..", warning, in_bootloader}, SimMode::bootloader,
       true, 5},
      {"two after the boot command", {{"boot app .."}, {"boot app .."}}, {"boot app ..", booting},
       SimMode::application, true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRun r(make_loadfile(12).lines);
    StopRequest stop;
    int fetched[16] = {};
    for (const Request& q : c.requests) {
      if (*q.at == '\0' && q.record == 0) stop.request("SIGTERM");
    }
    r.ui.on_log = [&](const std::string& line) {
      for (const Request& q : c.requests) {
        if (*q.at != '\0' && line_matches(q.at, line)) stop.request("SIGTERM");
      }
    };
    r.ui.on_fetch = [&](int index) {
      // The first fetch of each line is the loadfile check; the second sends it.
      if (index < 0 || index >= 16 || ++fetched[index] != 2) return;
      for (const Request& q : c.requests) {
        if (q.record == index) stop.request("SIGTERM");
      }
    };
    const bool success = c.last_lines.empty();
    EXPECT_EQ(r.go("loadfile/app.srec", &stop), success);

    std::vector<std::string> want = c.last_lines;
    want.push_back(success ? "done: update successful" : "done: update failed");
    if (success) want.insert(want.begin(), "close_com ok");
    const std::vector<std::string> got = tail(r.ui.log, want.size());
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(line_matches(want[i], got.at(i))) << want[i] << " | " << got.at(i);
    if (success) {
      EXPECT_THAT(r.ui.log, ::testing::Contains(warning));
    } else {
      EXPECT_THAT(tail(r.ui.names(), 3),
                  ElementsAre("log done: update failed", "Pos 0", "ShapeFail"));
      EXPECT_EQ(r.ui.at("SaveToFile"), -1);
    }
    // A stop before the erase ends at once, even in a long wait.
    if (!c.erased && *c.requests[0].at != '\0') {
      EXPECT_LE(r.world.clock.now_ms() - r.ui.at("log " + std::string(got.front())), 60);
    }

    r.world.clock.sleep_ms(10000);  // let a restart finish
    r.world.dev.advance(r.world.clock.now_us());
    EXPECT_EQ(r.world.dev.mode(), c.mode);
    const auto& heard = r.world.dev.received_lines();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "ef 5") == 1, c.erased);
    EXPECT_EQ(r.records_received().size(), c.records);
  }
}

}  // namespace
}  // namespace mrx
