#include "update/doctor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mrx {
namespace {

// An FTDI instrument port on Linux with nothing in the way.
DoctorFacts clear_port() {
  DoctorFacts f;
  f.platform = "Linux";
  f.ports = {"/dev/ttyUSB0"};
  f.port = "/dev/ttyUSB0";
  f.port_listed = true;
  f.node_checked = true;
  f.node_exists = true;
  f.node_usable = true;
  f.node_path = "/dev/ttyUSB0";
  f.node_group = "dialout";
  f.user = "pilot";
  f.rules_file = "/usr/lib/udev/rules.d/70-mrx5.rules";
  f.uaccess = true;
  f.modemmanager = false;
  f.brltty = false;
  f.latency = {1, 1, 403, 6015, 0};
  f.holders.emplace();
  return f;
}

std::vector<DoctorFinding> problems(const DoctorFacts& f) {
  std::vector<DoctorFinding> out;
  for (const auto& x : diagnose(f)) {
    if (x.kind == DoctorFinding::Problem) out.push_back(x);
  }
  return out;
}

TEST(Doctor, ClearPortHasNothingInTheWay) {
  const auto findings = diagnose(clear_port());
  EXPECT_TRUE(nothing_in_the_way(findings));
  std::vector<std::string> oks;
  for (const auto& x : findings) oks.push_back(x.text);
  EXPECT_EQ(oks, (std::vector<std::string>{
                     "port /dev/ttyUSB0 (the first the scan lists)",
                     "/dev/ttyUSB0 is readable and writable by pilot",
                     "the FTDI latency timer of /dev/ttyUSB0 is 1 ms",
                     "no other process holds /dev/ttyUSB0"}));
}

TEST(Doctor, SeveralPortsWithOneNamedIsANote) {
  DoctorFacts f = clear_port();
  f.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
  f.port_given = true;
  const auto findings = diagnose(f);
  EXPECT_TRUE(nothing_in_the_way(findings));
  EXPECT_EQ(findings.front().kind, DoctorFinding::Note);
  EXPECT_NE(findings.front().text.find("2 instrument ports are listed"), std::string::npos);
}

struct Case {
  const char* name;
  std::function<void(DoctorFacts&)> change;
  const char* text;  // a part of the one problem's text
  const char* fix;   // a part of its fix
};

TEST(Doctor, EachObstacleIsOneProblemWithItsFix) {
  const std::vector<Case> cases = {
      {"no port",
       [](DoctorFacts& f) {
         f.ports.clear();
         f.port.clear();
       },
       "no instrument port found", "plug in the MRX5"},
      {"no port, close devices",
       [](DoctorFacts& f) {
         f.ports.clear();
         f.port.clear();
         f.close_devices = {{0x0403, 0x6001, "FT232R USB UART"}, {0x36AF, 0x0200, ""}};
       },
       "other product ids: 0403:6001 (FT232R USB UART) 36af:0200", "plug in the instrument itself"},
      {"several instrument ports, none named",
       [](DoctorFacts& f) { f.ports = {"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyACM0"}; },
       "2 instrument ports are listed (/dev/ttyUSB0, /dev/ttyACM0); without --port",
       "name one with --port, e.g. mrxcli update --port /dev/ttyUSB0 FILE"},
      {"node missing", [](DoctorFacts& f) { f.node_exists = false; }, "/dev/ttyUSB0 does not exist",
       "mrxcli ports"},
      {"no rules, other group",
       [](DoctorFacts& f) {
         f.node_usable = false;
         f.rules_file.clear();
         f.uaccess = false;
       },
       "not readable and writable by pilot (group dialout); the udev rules 70-mrx5.rules are not "
       "installed",
       "sudo cp packaging/70-mrx5.rules /etc/udev/rules.d/ && sudo udevadm control --reload && "
       "sudo udevadm trigger --action=add --subsystem-match=tty; or join the group: sudo usermod "
       "-aG dialout pilot (then log in again)"},
      {"rules, no tag",
       [](DoctorFacts& f) {
         f.node_usable = false;
         f.uaccess = false;
         f.in_group = true;
       },
       "rules are in /usr/lib/udev/rules.d/70-mrx5.rules but the node has no uaccess tag",
       "sudo udevadm trigger --action=add /dev/ttyUSB0"},
      {"tagged, not this session",
       [](DoctorFacts& f) {
         f.node_usable = false;
         f.node_group = "root";
       },
       "uaccess gives the port only to the user of the active local session",
       "log in at this PC's own screen"},
      {"ModemManager",
       [](DoctorFacts& f) { f.modemmanager = true; }, "ModemManager is running and not told to "
       "ignore /dev/ttyUSB0", "sudo systemctl stop ModemManager"},
      {"brltty",
       [](DoctorFacts& f) {
         f.brltty = true;
         f.ftdi = {{0x0403, 0x6015, ""}};
       },
       "brltty is running and claims FTDI devices", "sudo systemctl mask brltty-udev.service"},
      {"latency 16",
       [](DoctorFacts& f) { f.latency.latency = 16; },
       "latency timer of /dev/ttyUSB0 is 16 ms; an update needs 1 ms",
       "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"},
      {"latency 2 without rules",
       [](DoctorFacts& f) {
         f.latency.latency = 2;
         f.rules_file.clear();
       },
       "is 2 ms", "latency_timer; to keep it for every plug-in, install the mrx5-tools package"},
      {"latency on Windows",
       [](DoctorFacts& f) {
         f = DoctorFacts{};
         f.platform = "Windows";
         f.ports = {"COM7"};
         f.port = "COM7";
         f.latency = {1, 16, 403, 6015, 0};
       },
       "latency timer of COM7 is 16 ms", "Device Manager (devmgmt): Ports (COM & LPT), COM7"},
      {"held", [](DoctorFacts& f) { f.holders->push_back({4242, "minicom"}); },
       "/dev/ttyUSB0 is held by minicom (process 4242)", "close minicom, or: kill 4242"},
      {"held, process unknown",
       [](DoctorFacts& f) { f.holders->push_back({0, "another program"}); },
       "/dev/ttyUSB0 is held by another program", "close the program that has /dev/ttyUSB0 open"},
      {"scan error", [](DoctorFacts& f) { f.scan_error = "LatencyTimer is not a number"; },
       "the port scan failed: LatencyTimer is not a number", "mrxcli ports --verbose"},
      // What only the claim tried shows: a lock held, a stale or foreign
      // exclusive flag, a node that is no serial port.
      {"claimed by an update",
       [](DoctorFacts& f) {
         f.claim_tried = true;
         f.claim_error = "/dev/ttyUSB0 is in use by mrxcli (process 77)";
       },
       "/dev/ttyUSB0 is in use by mrxcli (process 77)", "wait until that program ends"},
      {"held exclusively",
       [](DoctorFacts& f) {
         f.claim_tried = true;
         f.claim_error = "/dev/ttyUSB0 is held exclusively by another program";
       },
       "held exclusively", "plugged in again"},
      {"no serial port",
       [](DoctorFacts& f) {
         f.claim_tried = true;
         f.claim_error = "/dev/zero is not a serial port (a device that is not a terminal)";
       },
       "/dev/zero is not a serial port", "mrxcli ports lists them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoctorFacts f = clear_port();
    c.change(f);
    const auto found = problems(f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].text.find(c.text), std::string::npos) << found[0].text;
    EXPECT_NE(found[0].fix.find(c.fix), std::string::npos) << found[0].fix;
    EXPECT_FALSE(nothing_in_the_way(diagnose(f)));
  }
}

TEST(Doctor, WhatIsNoObstacle) {
  const std::vector<std::pair<const char*, std::function<void(DoctorFacts&)>>> cases = {
      {"ModemManager told to ignore", [](DoctorFacts& f) {
         f.modemmanager = true;
         f.mm_ignores = true;
       }},
      {"brltty without an FTDI device", [](DoctorFacts& f) { f.brltty = true; }},
      {"latency 0", [](DoctorFacts& f) { f.latency.latency = 0; }},
      {"no converter entry", [](DoctorFacts& f) { f.latency = {0, 0, 0, 0, 2}; }},
      {"ModemManager and brltty unknown", [](DoctorFacts& f) {
         f.modemmanager.reset();
         f.brltty.reset();
       }},
      {"holders not checked", [](DoctorFacts& f) { f.holders.reset(); }},
      {"claimed and opened", [](DoctorFacts& f) { f.claim_tried = true; }},
      {"given port the scan lists by another name", [](DoctorFacts& f) {
         f.port = "ttyUSB0";
         f.port_given = true;
       }},
      {"given port the scan does not list", [](DoctorFacts& f) {
         f.port = "/dev/ttyS0";
         f.port_given = true;
         f.port_listed = false;
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    DoctorFacts f = clear_port();
    change(f);
    EXPECT_TRUE(nothing_in_the_way(diagnose(f)));
  }
}

TEST(Doctor, NoPortSkipsThePortChecks) {
  DoctorFacts f = clear_port();
  f.ports.clear();
  f.port.clear();
  f.modemmanager = true;
  f.latency.latency = 16;
  f.holders->push_back({1, "x"});
  const auto found = problems(f);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "no instrument port found");
}

TEST(Doctor, ChecksThePlatformCannotMakeAreNotes) {
  DoctorFacts f;
  f.platform = "Windows";
  f.ports = {"COM5"};
  f.port = "COM5";
  f.unavailable = {"ModemManager"};
  const auto findings = diagnose(f);
  EXPECT_TRUE(nothing_in_the_way(findings));
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.back().kind, DoctorFinding::Note);
  EXPECT_EQ(findings.back().text, "ModemManager: not available on Windows");
}

TEST(Doctor, SaysCannotTellWhereItCannotSeeTheProcesses) {
  struct Case {
    const char* name;
    std::function<void(DoctorFacts&)> change;
    DoctorFinding::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"all seen", [](DoctorFacts&) {}, DoctorFinding::Ok, "no other process holds /dev/ttyUSB0"},
      {"other users' processes hidden", [](DoctorFacts& f) { f.holders_partial = true; },
       DoctorFinding::Note,
       "no process of this user holds /dev/ttyUSB0; whether one of another user does cannot be "
       "told, since their processes cannot be seen (root can)"},
      {"no /proc",
       [](DoctorFacts& f) {
         f.holders.reset();
         f.proc_unreadable = true;
       },
       DoctorFinding::Note,
       "cannot tell whether another process holds /dev/ttyUSB0: /proc cannot be read here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoctorFacts f = clear_port();
    c.change(f);
    const auto findings = diagnose(f);
    const DoctorFinding& last = findings.back();
    EXPECT_EQ(last.kind, c.kind);
    EXPECT_EQ(last.text, c.text);
    if (c.kind == DoctorFinding::Ok) continue;
    for (const auto& x : findings) {
      EXPECT_EQ(x.text.find("no other process"), std::string::npos) << "said what it cannot see";
    }
  }
}

}  // namespace
}  // namespace mrx
