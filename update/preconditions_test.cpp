#include "update/preconditions.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/registry_fixtures.h"
#include "tests/support/temp_dir.h"

namespace mrx {
namespace {

TEST(Latency, TooHighOnlyForAConverterEntryAt2msOrMore) {
  struct Case {
    ftdi_info_t info;
    bool refused;
  } cases[] = {
      {{1, 16, 403, 6015, 0}, true},  {{1, 2, 403, 6015, 0}, true},
      {{1, 1, 403, 6015, 0}, false},  {{1, 0, 403, 6015, 0}, false},
      {{0, 0, 0, 0, 2}, false},       {{0, 0, 0, 0, 0}, false},  // unreadable ids: latency 0
      {{1, 16, 403, 6001, 0}, true},  {{1, -1, 403, 6015, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latency_too_high(c.info), c.refused) << c.info.latency << " kind " << c.info.kind;
  }
}

TEST(Latency, WindowsAdviceNamesThePortTwice) {
  Advice a = latency_advice_windows("COM7");
  EXPECT_EQ(a.title, "Bad USB Serial Port 'latency timer' value");
  EXPECT_EQ(a.text,
            "Set COM7 'latency timer' value to 1ms.\nDo this from Windows Device Manager utility.\n"
            "Open Device Manager (run 'devmgmt') and locate 'Ports (COM & LPT).\n"
            "Find COM7 and edit 'latency timer' value.");
}

TEST(Latency, LinuxAdviceNamesTheSysfsFileAndTheCommand) {
  Advice a = latency_advice_linux("/dev/ttyUSB0");
  EXPECT_EQ(a.title, "Bad USB Serial Port 'latency timer' value");
  EXPECT_NE(a.text.find("/dev/ttyUSB0"), std::string::npos);
  EXPECT_NE(a.text.find("echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer\n"),
            std::string::npos)
      << a.text;
}

TEST(Latency, LinuxAdviceQuotesAnOddPortNameForTheShell) {
  Advice a = latency_advice_linux("/dev/tty$(reboot)'x");
  EXPECT_NE(a.text.find("sudo tee '/sys/bus/usb-serial/devices/tty$(reboot)'\\''x/latency_timer'"),
            std::string::npos)
      << a.text;
}

TEST(Latency, NoPortAdvice) {
  Advice a = no_port_advice();
  EXPECT_EQ(a.title, "No USB Serial Port selected");
  EXPECT_EQ(a.text, "No USB Serial Port selected.\nPlug in MRX5 and press 'Scan' button");
}

// The Update button's checks for the port as selected or typed.
TEST(UpdateRefusal, NoPortAndTheLatencyTimerUnderEveryName) {
  using namespace mrx::testing;
  TempDir dir;
  const std::string link = dir.file("by-id-link");
  ASSERT_EQ(symlink("/dev/ttyUSB7", link.c_str()), 0);

  struct Case {
    const char* what;
    std::string selport;
    std::string entry_port;  // the converter entry's PortName; "" none
    uint32_t latency;
    std::optional<std::string> refused_for;  // the name the advice is for
  } cases[] = {
      {"no port", "0", "", 0, std::string("0")},
      {"no converter entry", "COM7", "", 0, std::nullopt},
      {"latency 1", "COM7", "COM7", 1, std::nullopt},
      {"latency 2", "COM7", "COM7", 2, std::string("COM7")},
      {"another port's entry", "COM8", "COM7", 16, std::nullopt},
#ifndef _WIN32
      {"typed as the tty name", "ttyUSB0", "/dev/ttyUSB0", 16, std::string("/dev/ttyUSB0")},
      {"the device path", "/dev/ttyUSB0", "/dev/ttyUSB0", 16, std::string("/dev/ttyUSB0")},
      {"a link to the device", link, "/dev/ttyUSB7", 16, std::string("/dev/ttyUSB7")},
      {"typed, latency fine", "ttyUSB0", "/dev/ttyUSB0", 1, std::nullopt},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRegistry reg;
    if (!c.entry_port.empty()) add_ftdi(reg, "FT1", c.entry_port, c.latency);
    const std::optional<Advice> a = update_refusal(reg, c.selport);
    ASSERT_EQ(a.has_value(), c.refused_for.has_value());
    if (!a) continue;
    const Advice want = *c.refused_for == "0" ? no_port_advice() : latency_advice(*c.refused_for);
    EXPECT_EQ(a->title, want.title);
    EXPECT_EQ(a->text, want.text);
  }
}

TEST(UpdateRefusal, ARegistryErrorReachesTheCaller) {
  MemoryRegistry reg;
  testing::add_ftdi(reg, "FT1", "COM7", 1);
  reg.set_text(testing::ftdi_key("FT1"), "LatencyTimer", "16");
  EXPECT_THROW(update_refusal(reg, "COM7"), RegistryError);
}

}  // namespace
}  // namespace mrx

namespace mrx {
namespace {

TEST(PrepareUpdate, ReadsTheLoadfileAndMakesTheReportFolderReady) {
  testing::TempDir dir;
  namespace fs = std::filesystem;
  ASSERT_TRUE(testing::write_lines(dir.file("fw.srec"), {"S0", "S3"}));
  fs::create_directory(dir.file("folder.srec"));
  const std::string big = dir.file("big.srec");
  ASSERT_TRUE(testing::write_lines(big, {"S0"}));
  fs::resize_file(big, kMaxLoadfileBytes + 1);  // sparse: cheap to make
  std::ofstream(dir.file("afile")) << "x";
  fs::create_directories(dir.file("report2/report"));  // whatever the user keeps there

  struct Case {
    const char* what;
    std::string loadfile;
    std::string reportpath;
    bool ready;
    std::vector<std::string> log;
    bool refused;
  };
  const std::string fw = dir.file("fw.srec");
  const Case cases[] = {
      {"ready", fw, dir.file("report1"), true, {"report folder created: " + dir.file("report1")}, false},
      {"ready again: the folder is there", fw, dir.file("report1"), true, {}, false},
      {"a folder that holds folders", fw, dir.file("report2"), true, {}, false},
      {"no such loadfile", dir.file("none.srec"), dir.file("r"), false, {"no loadfile .."}, false},
      {"a folder as loadfile", dir.file("folder.srec"), dir.file("r"), false, {"no loadfile .."}, false},
      {"too large", big, dir.file("r"), false,
       {"no loadfile ..", "cannot read loadfile " + big + ": larger than 32 MiB, too large for a loadfile"},
       false},
      {"report folder is a file", fw, dir.file("afile"), false,
       {"report folder " + dir.file("afile") + " is not a folder"}, true},
      {"report folder cannot be created", fw, dir.file("missing/report"), false,
       {"report folder " + dir.file("missing/report") +
        " cannot be created: No such file or directory"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdateStart s = prepare_update(c.loadfile, c.reportpath);
    EXPECT_EQ(s.ready, c.ready);
    EXPECT_EQ(s.log, c.log);
    EXPECT_EQ(s.refusal.has_value(), c.refused);
    if (c.refused) {
      EXPECT_NE(s.refusal->text.find(c.log[0].substr(14)), std::string::npos) << s.refusal->text;
    }
    EXPECT_EQ(s.ready ? s.lines.size() : 0u, c.ready ? 2u : 0u);
  }
  EXPECT_FALSE(fs::exists(dir.file("r")));  // no folder made for a loadfile that was refused
  // Nothing is left in the report folder by the test of it.
  EXPECT_TRUE(fs::is_empty(dir.file("report1")));
}

}  // namespace
}  // namespace mrx
