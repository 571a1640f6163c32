#include "ports/ftdi.h"

#include <gtest/gtest.h>

#include "ports/registry_memory.h"
#include "tests/support/printers.h"

namespace mrx {
namespace {

std::string entry(const std::string& name, const std::string& port, const std::string& latency) {
  std::string s = "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\" + name + "\\0000\\Device Parameters\\]\n";
  if (!port.empty()) s += "\"PortName\"=\"" + port + "\"\n";
  if (!latency.empty()) s += "\"LatencyTimer\"=" + latency + "\n";
  return s;
}

struct FtdiCase {
  const char* name;
  std::string fixture;
  ftdi_info_t want;  // found, latency, vid, pid, kind
};

const ftdi_info_t kStart{0, 0, 0, 0, 2};
const ftdi_info_t kUnreadableIds{0, 0, 0, 0, 0};

const FtdiCase kCases[] = {
    {"no_ftdi_driver", "[SYSTEM\\CurrentControlSet\\Enum\\USB]\n", kStart},
    {"ftdibus_without_entries", "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS]\n", kStart},
    {"latency_16", entry("VID_0403+PID_6015+FT1234A", "COM7", "dword:16"), {1, 16, 403, 6015, 0}},
    {"latency_1", entry("VID_0403+PID_6015+FT1234A", "COM7", "dword:1"), {1, 1, 403, 6015, 0}},
    {"latency_0", entry("VID_0403+PID_6015+FT1234A", "COM7", "dword:0"), {1, 0, 403, 6015, 0}},
    {"latency_read_as_signed", entry("VID_0403+PID_6015+A", "COM7", "dword:0xffffffff"),
     {1, -1, 403, 6015, 0}},
    {"vid_not_all_digits", entry("VID_04B4+PID_6015+X", "COM7", "dword:16"), kUnreadableIds},
    {"pid_letter_after_three_digits", entry("VID_0403+PID_601C+X", "COM7", "dword:16"),
     {1, 16, 403, 601, 0}},
    {"vid_of_five_digits", entry("VID_04031+PID_6015", "COM7", "dword:16"), kUnreadableIds},
    {"short_numbers", entry("VID_403+PID_6015", "COM7", "dword:3"), {1, 3, 403, 6015, 0}},
    {"pid_missing", entry("VID_0403+6015", "COM7", "dword:3"), kUnreadableIds},
    {"pid_without_digits", entry("VID_0403+PID_X", "COM7", "dword:3"), kUnreadableIds},
    {"port_name_other_case", entry("VID_0403+PID_6015+X", "com7", "dword:16"), kStart},
    {"other_port", entry("VID_0403+PID_6015+X", "COM70", "dword:16"), kStart},
    {"entry_without_latency", entry("VID_0403+PID_6015+X", "COM7", ""), kStart},
    {"entry_without_port_name", entry("VID_0403+PID_6015+X", "", "dword:16"), kStart},
    {"entry_without_instance_0000",
     "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6015+X\\0001\\Device Parameters]\n"
     "\"PortName\"=\"COM7\"\n\"LatencyTimer\"=dword:16\n",
     kStart},
    {"two_entries_last_wins",
     entry("VID_0403+PID_6015+A", "COM7", "dword:16") + entry("VID_0403+PID_6001+B", "COM7", "dword:1"),
     {1, 1, 403, 6001, 0}},
    {"later_match_with_unreadable_ids_clears",
     entry("VID_0403+PID_6015+A", "COM7", "dword:16") + entry("VID_04B4+PID_6015+B", "COM7", "dword:1"),
     kUnreadableIds},
    {"non_matching_entries_after_the_match_change_nothing",
     entry("VID_0403+PID_6015+A", "COM7", "dword:16") + entry("VID_0403+PID_6001+B", "COM8", "dword:1"),
     {1, 16, 403, 6015, 0}},
    {"port_name_of_binary_type_still_read",
     "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6015+A\\0000\\Device Parameters]\n"
     "\"PortName\"=hex:43,4f,4d,37,00\n\"LatencyTimer\"=dword:2\n",
     {1, 2, 403, 6015, 0}},
};

class FtdiTable : public testing::TestWithParam<FtdiCase> {};

TEST_P(FtdiTable, Lookup) {
  const FtdiCase& c = GetParam();
  MemoryRegistry reg = MemoryRegistry::parse(c.fixture, c.name);
  ftdi_info_t got = ftdi_info(reg, "COM7");
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, FtdiTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ftdi, EveryLatencyTimerIsReadEvenOfOtherPorts) {
  // The entry for COM8 is not COM7's, but its text LatencyTimer still fails.
  MemoryRegistry reg = MemoryRegistry::parse(entry("VID_0403+PID_6015+A", "COM7", "dword:1") +
                                             entry("VID_0403+PID_6015+B", "COM8", "\"16\""));
  EXPECT_THROW(ftdi_info(reg, "COM7"), RegistryError);
  EXPECT_THROW(ftdi_info(reg, "COM99"), RegistryError);
}

TEST(Ftdi, LatencyTimerOfBinaryTypeIsARegistryError) {
  MemoryRegistry reg = MemoryRegistry::parse(entry("VID_0403+PID_6015+A", "COM7", "hex:10,00,00,00"));
  EXPECT_THROW(ftdi_info(reg, "COM7"), RegistryError);
}

}  // namespace
}  // namespace mrx
