// The update keeps to its own instrument: two simulated instruments on one
// virtual clock, whose ports get new node names at every restart, with the
// other instrument listed first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/port_list.h"
#include "serial/link.h"
#include "sim/sim_device.h"
#include "tests/support/loadfile_builder.h"
#include "update/sequence.h"

namespace mrx {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

testing::Loadfile make_loadfile(int records) {
  testing::LoadfileSpec recipe;
  recipe.records = records;
  recipe.byte = [](int k, int i) { return static_cast<uint8_t>(k * 13 + i * 5 + 3); };
  recipe.s7 = "S70500000000FA";
  return testing::build_loadfile(recipe);
}

// One instrument on the bench: where it sits and the node name it has now.
struct Unit {
  Unit(VirtualClock& clock, InstrumentOptions options, std::string name, PortIdentity id)
      : dev(std::move(options)), backend(dev, clock, name), identity(std::move(id)) {}
  Instrument dev;
  SimBackend backend;
  PortIdentity identity;
  uint64_t seen_attachment = 0;
  bool listed = true;  // false: the scan never lists it (a named port)
  bool hidden = false;  // the scan does not list it (gone from the bus)
};

// Two instruments, A and B, and a scan that lists the ports present now.
// A port that comes back after a restart gets the next free node number
// (ttyUSB0 becomes ttyUSB2), as the kernel gives it.
class Bench : public UpdateBindings, public SerialBackend {
 public:
  Bench(std::vector<std::string> loadfile, PortIdentity id_a, PortIdentity id_b,
        InstrumentOptions a_options = {}, InstrumentOptions b_options = {})
      : lines(std::move(loadfile)) {
    b_options.serial_number = "MRX5-000B";
    a_options.serial_number = "MRX5-000A";
    // B gets the lower node name: it is listed first.
    b = std::make_unique<Unit>(clock, std::move(b_options), "/dev/ttyUSB0", std::move(id_b));
    a = std::make_unique<Unit>(clock, std::move(a_options), "/dev/ttyUSB1", std::move(id_a));
    next_node = 2;
    rescan();
  }

  void rescan() {
    list.clear();
    for (Unit* u : {a.get(), b.get()}) {
      if (!u->dev.attached(clock.now_us())) continue;
      if (u->dev.attachment() != u->seen_attachment) {
        u->seen_attachment = u->dev.attachment();
        if (u->listed && scans > 0) u->backend.set_port("/dev/ttyUSB" + std::to_string(next_node++));
      }
      if (u->listed && !u->hidden) list.add(u->backend.port(), u->identity);
    }
    if (list.count() == 0) list.set_text("");
    list.select(0);
    selport = list.text();
  }

  // The user's choice of the instrument's port, as the window's selector
  // or --port makes it.
  void choose(const Unit& u) {
    const int i = list.find(u.backend.port());
    if (i >= 0) {
      list.select(i);
    } else {
      list.set_text(u.backend.port());
    }
    selport = u.backend.port();
  }

  bool run() {
    Link link(*this, clock);
    return run_update(*this, link, selector, "app.srec");
  }

  // SerialBackend: the port of whichever instrument has that name now.
  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    for (Unit* u : {a.get(), b.get()}) {
      if (u->backend.port() == name) return u->backend.open(name);
    }
    return nullptr;
  }

  // Every claim asked for: the port and the location it was asked with.
  std::unique_ptr<PortClaim> claim_device(const std::string& name, const std::string& location,
                                          std::string&) override {
    claims.push_back(name + " at " + location);
    return std::make_unique<PortClaim>();
  }

  // UpdateBindings.
  void ShapeHide() override {}
  void RichEdit1Add(const std::string& line) override { log.push_back(line); }
  int RichEdit2Count() override { return static_cast<int>(lines.size()); }
  std::string RichEdit2String(int index) override { return lines.at(static_cast<size_t>(index)); }
  void ProgressBar1Max(int) override {}
  void ProgressBar1Pos(int) override {}
  void ButtonEnable() override {}
  void ScanPorts() override {
    ++scans;
    if (on_scan) on_scan(scans);
    rescan();
  }
  void SaveToFile() override {}
  void ShapeSuccess() override {}
  void ShapeFail() override {}

  VirtualClock clock;
  std::unique_ptr<Unit> a;
  std::unique_ptr<Unit> b;
  int next_node = 0;
  std::vector<std::string> claims;
  std::vector<std::string> lines;
  std::vector<std::string> log;
  int scans = 0;
  std::function<void(int scan)> on_scan;
  PortList list;
  std::string selport;
  ListPortSelector selector{list, selport};
};

bool flash_untouched(const Instrument& dev) {
  return dev.received_lines().empty() && dev.mode() == SimMode::application &&
         dev.records_acknowledged() == 0;
}

const PortIdentity kPlaceA{"pci-0000:00:14.0-usb-0:2:1.0", ""};
const PortIdentity kPlaceB{"pci-0000:00:14.0-usb-0:1:1.0", ""};

TEST(UpdateIdentity, EachUpdateEndsOnTheInstrumentItStartedOn) {
  struct Case {
    const char* name;
    PortIdentity a, b;
  };
  const Case cases[] = {
      {"by USB location", kPlaceA, kPlaceB},
      {"by the converter's serial number", {"", "FT00A"}, {"", "FT00B"}},
      {"location first, the same converter serial", {"1-2:1.0", "FT00"}, {"1-1:1.0", "FT00"}},
  };
  const testing::Loadfile f = make_loadfile(14);
  for (const Case& c : cases) {
    for (bool update_a : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (update_a ? ", A" : ", B"));
      Bench bench(f.lines, c.a, c.b);
      Unit& mine = update_a ? *bench.a : *bench.b;
      Unit& other = update_a ? *bench.b : *bench.a;
      bench.choose(mine);
      ASSERT_TRUE(bench.run()) << ::testing::PrintToString(bench.log);
      EXPECT_EQ(bench.log.back(), "done: update successful");
      EXPECT_THAT(bench.log, Contains("serial number: " + mine.dev.options().serial_number));
      EXPECT_EQ(mine.dev.stored_crc(), f.crc);
      EXPECT_EQ(mine.dev.mode(), SimMode::application);
      EXPECT_EQ(mine.dev.restarts(), 2);
      EXPECT_TRUE(flash_untouched(other.dev));
      // Both restarts gave it a new name.
      EXPECT_NE(mine.backend.port(), update_a ? "/dev/ttyUSB1" : "/dev/ttyUSB0");
      // The port claims follow it there by its location (the held claim
      // covers its new names).
      for (const std::string& claim : bench.claims) {
        EXPECT_THAT(claim, ::testing::EndsWith(" at " + mine.identity.location));
      }
      EXPECT_EQ(bench.claims.size(), mine.identity.location.empty() ? 3u : 1u)
          << ::testing::PrintToString(bench.claims);
    }
  }
}

TEST(UpdateIdentity, TheSameLinesAsWithOneInstrument) {
  // A's log, with B beside it, line for line as the log of A alone.
  const testing::Loadfile f = make_loadfile(6);
  Bench two(f.lines, kPlaceA, kPlaceB);
  two.choose(*two.a);
  ASSERT_TRUE(two.run());
  Bench one(f.lines, kPlaceA, kPlaceB);
  one.b->listed = false;
  one.rescan();
  ASSERT_TRUE(one.run());
  EXPECT_EQ(two.log, one.log);
  EXPECT_EQ(two.a->dev.received_lines(), one.a->dev.received_lines());
  // Nothing is asked of the application beyond what it was asked before.
  EXPECT_EQ(std::count(one.a->dev.received_lines().begin(), one.a->dev.received_lines().end(), "sn"),
            1);
}

TEST(UpdateIdentity, WhatCannotBeToldApartIsNeverTouched) {
  // Stops that keep B's flash as it was; the lines the log ends with.
  struct Case {
    const char* name;
    PortIdentity a, b;
    std::function<void(Bench&)> arrange;
    std::vector<std::string> ends_with;
    bool a_programmed;
  };
  const std::vector<Case> cases = {
      {"no identity, several ports: stops before the erase",
       {},
       {},
       nullptr,
       {"several instrument ports (/dev/ttyUSB0, /dev/ttyUSB2) and nothing tells which one is "
        "the instrument sent to its bootloader: no other instrument is used",
        "open_com fail", "failed open com", "done: update failed"},
       false},
      {"A's location gone after bl, B listed: stops before the erase",
       kPlaceA,
       kPlaceB,
       [](Bench& b) { b.on_scan = [&b](int) { b.a->hidden = true; }; },
       {"no port at location pci-0000:00:14.0-usb-0:2:1.0 among /dev/ttyUSB0: the instrument "
        "sent to its bootloader is not there, no other is used",
        "open_com fail", "failed open com", "done: update failed"},
       false},
      {"two ports at A's location: stops",
       kPlaceA,
       kPlaceA,
       nullptr,
       {"several ports at location pci-0000:00:14.0-usb-0:2:1.0 (/dev/ttyUSB0, /dev/ttyUSB2): "
        "no other instrument is used",
        "open_com fail", "failed open com", "done: update failed"},
       false},
      {"no identity, after bt only B answers: its serial number tells",
       {},
       {},
       [](Bench& b) {
         b.b->hidden = true;  // only A is listed at the start and after bl
         b.rescan();
         b.on_scan = [&b](int scan) {
           if (scan >= 2) {  // after bt: A gone, B there
             b.a->hidden = true;
             b.b->hidden = false;
           }
         };
       },
       {"serial number: MRX5-000B",
        "serial number MRX5-000B is not that of the instrument sent to its bootloader "
        "(MRX5-000A): nothing more is sent to it",
        "close_com ok", "done: update failed"},
       true},
  };
  const testing::Loadfile f = make_loadfile(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(f.lines, c.a, c.b);
    if (c.arrange) c.arrange(bench);
    bench.choose(*bench.a);
    EXPECT_FALSE(bench.run());
    ASSERT_GE(bench.log.size(), c.ends_with.size());
    EXPECT_EQ(std::vector<std::string>(bench.log.end() - static_cast<std::ptrdiff_t>(c.ends_with.size()),
                                       bench.log.end()),
              c.ends_with)
        << ::testing::PrintToString(bench.log);
    const auto& to_b = bench.b->dev.received_lines();
    for (const char* never : {"ef 5", "si crc 00000000", "si crc auto", "sd imp", "bl", "bt"})
      EXPECT_THAT(to_b, Not(Contains(never))) << never;
    EXPECT_EQ(bench.b->dev.records_acknowledged(), 0u);
    EXPECT_EQ(bench.b->dev.mode(), SimMode::application);
    EXPECT_EQ(bench.a->dev.stored_crc() == f.crc, c.a_programmed);
    if (!c.a_programmed) {
      EXPECT_THAT(bench.log, Not(Contains(HasSubstr("erase_flash"))));
    }
  }
}

TEST(UpdateIdentity, APortNamedOutsideTheListStaysThatPort) {
  // A typed port (or --port) that the scan does not list, while the scan
  // lists B: the update stays on the named port across both restarts.
  const testing::Loadfile f = make_loadfile(5);
  Bench bench(f.lines, {}, kPlaceB);
  bench.a->listed = false;
  bench.a->backend.set_port("/tmp/mrx5");
  bench.rescan();
  bench.choose(*bench.a);
  ASSERT_TRUE(bench.run()) << ::testing::PrintToString(bench.log);
  EXPECT_EQ(bench.a->dev.stored_crc(), f.crc);
  EXPECT_TRUE(flash_untouched(bench.b->dev));
  EXPECT_EQ(bench.selport, "/tmp/mrx5");
  EXPECT_EQ(bench.list.text(), "/tmp/mrx5");
}

}  // namespace
}  // namespace mrx
