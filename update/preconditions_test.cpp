#include "update/preconditions.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mrx
