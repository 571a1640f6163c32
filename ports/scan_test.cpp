#include "ports/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ports/registry_memory.h"

namespace mrx {
namespace {

const char* kFtdiCom7 =
    "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6015+FT1234A\\0000\\Device Parameters\\]\n"
    "\"PortName\"=\"COM7\"\n"
    "\"LatencyTimer\"=dword:16\n";

struct ScanCase {
  const char* name;
  std::string fixture;
  std::vector<std::string> list;
  std::string text;
  std::string selport;
  bool update;
};

std::string serialcomm(std::initializer_list<const char*> ports) {
  std::string s = "[HARDWARE\\DEVICEMAP\\SERIALCOMM\\]\n";
  int n = 0;
  for (const char* p : ports) s += "\"\\\\Device\\\\Serial" + std::to_string(n++) + "\"=\"" + p + "\"\n";
  return s;
}

std::string usb(const std::string& key, const std::string& instance, const std::string& port) {
  return "[SYSTEM\\CurrentControlSet\\Enum\\USB\\" + key + "\\" + instance +
         "\\Device Parameters\\]\n\"PortName\"=\"" + port + "\"\n";
}

std::string ftdi(const std::string& entry, const std::string& port, const std::string& latency) {
  return "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\" + entry +
         "\\0000\\Device Parameters\\]\n\"PortName\"=\"" + port + "\"\n\"LatencyTimer\"=" + latency +
         "\n";
}

// Every case starts with the selector text "OLD", selport "OLD" and Update
// disabled, as after an earlier scan.
const ScanCase kCases[] = {
    {"serialcomm_without_values", "[HARDWARE\\DEVICEMAP\\SERIALCOMM\\]\n", {}, "", "0", false},
    {"ftdi_converter_on_com7", serialcomm({"COM7"}) + kFtdiCom7, {"COM7"}, "COM7", "COM7", true},
    {"ftdi_latency_does_not_matter_to_the_scan",
     serialcomm({"COM7"}) + ftdi("VID_0403+PID_6015+X", "COM7", "dword:1"), {"COM7"}, "COM7", "COM7",
     true},
    {"two_instruments_sorted_as_text",
     serialcomm({"COM3", "COM12"}) + usb("VID_36AF&PID_0101&MI_00", "6&1&0&0000", "COM12") +
         usb("VID_8765&PID_1111", "SN1", "COM3"),
     {"COM12", "COM3"}, "COM12", "COM12", true},
    {"other_ftdi_product_not_listed",
     serialcomm({"COM4"}) + ftdi("VID_0403+PID_6001+A1", "COM4", "dword:1"), {}, "", "", true},
    // The ids are compared for equality: one above either is not the converter.
    {"ftdi_product_one_above_not_listed",
     serialcomm({"COM4"}) + ftdi("VID_0403+PID_6016+A1", "COM4", "dword:1"), {}, "", "", true},
    {"ftdi_vendor_one_above_not_listed",
     serialcomm({"COM4"}) + ftdi("VID_0404+PID_6015+A1", "COM4", "dword:1"), {}, "", "", true},
    {"device_key_in_other_letter_case_not_accepted",
     serialcomm({"COM5"}) + usb("VID_36af&PID_0100", "1", "COM5"), {}, "", "", true},
    {"interface_other_than_0_not_accepted",
     serialcomm({"COM5"}) + usb("VID_36AF&PID_0100&MI_01", "1", "COM5"), {}, "", "", true},
    {"accepted_by_both_tests_listed_twice",
     serialcomm({"COM7"}) + kFtdiCom7 + usb("VID_36AF&PID_0100", "1", "COM7"), {"COM7", "COM7"},
     "COM7", "COM7", true},
    {"ports_present_none_accepted", serialcomm({"COM1", "COM2"}), {}, "", "", true},
    {"ftdi_vid_not_digits", serialcomm({"COM7"}) + ftdi("VID_04B4+PID_6015+X", "COM7", "dword:1"),
     {}, "", "", true},
    {"ftdi_pid_read_up_to_letter_is_601",
     serialcomm({"COM7"}) + ftdi("VID_0403+PID_601C+X", "COM7", "dword:1"), {}, "", "", true},
    {"ftdi_port_name_other_case",
     serialcomm({"COM7"}) + ftdi("VID_0403+PID_6015+X", "com7", "dword:1"), {}, "", "", true},
    {"usb_port_name_other_case", serialcomm({"COM7"}) + usb("VID_36AF&PID_0100", "1", "com7"), {},
     "", "", true},
    {"usb_match_in_a_later_instance",
     serialcomm({"COM9"}) + usb("VID_8765&PID_1256", "A", "COM8") +
         usb("VID_8765&PID_1256", "B", "COM9"),
     {"COM9"}, "COM9", "COM9", true},
    {"usb_instance_without_port_name",
     serialcomm({"COM9"}) +
         "[SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_8765&PID_1256\\A\\Device Parameters\\]\n"
         "\"SymbolicName\"=\"COM9\"\n",
     {}, "", "", true},
    {"usb_instance_without_device_parameters",
     serialcomm({"COM9"}) + "[SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_8765&PID_1256\\A]\n", {}, "",
     "", true},
    {"latency_timer_absent_means_no_ftdi_entry",
     serialcomm({"COM7"}) +
         "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6015+X\\0000\\Device Parameters]\n"
         "\"PortName\"=\"COM7\"\n",
     {}, "", "", true},
    {"only_listed_ports_are_candidates",
     serialcomm({"COM1"}) + kFtdiCom7 + usb("VID_36AF&PID_0100", "1", "COM8"), {}, "", "", true},
    {"mixed_ftdi_and_usb",
     serialcomm({"COM7", "COM20", "COM1"}) + kFtdiCom7 + usb("VID_36AF&PID_0100&MI_00", "1", "COM20"),
     {"COM20", "COM7"}, "COM20", "COM20", true},
};

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, ListTextSelportAndUpdate) {
  const ScanCase& c = GetParam();
  MemoryRegistry reg = MemoryRegistry::parse(c.fixture, c.name);
  PortList list;
  list.add("STALE");
  list.set_text("OLD");
  std::string selport = "OLD";
  bool update = false;
  scan_ports(reg, list, selport, update);
  EXPECT_EQ(list.items(), c.list);
  EXPECT_EQ(list.text(), c.text);
  EXPECT_EQ(selport, c.selport);
  EXPECT_EQ(update, c.update);
  EXPECT_EQ(list.selected_index(), c.list.empty() ? -1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scan, MissingSerialCommKeyKeepsTextAndUpdateState) {
  MemoryRegistry reg = MemoryRegistry::parse(kFtdiCom7);
  for (bool before : {false, true}) {
    PortList list;
    list.add("COM7");
    list.select(0);
    std::string selport = "COM7";
    bool update = before;
    scan_ports(reg, list, selport, update);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.text(), "COM7");
    EXPECT_EQ(selport, "0");
    EXPECT_EQ(update, before);
  }
}

TEST(Scan, RescanRebuildsTheListAndSelectsTheFirstEntry) {
  MemoryRegistry reg = MemoryRegistry::parse(
      serialcomm({"COM3", "COM12"}) + usb("VID_36AF&PID_0101&MI_00", "1", "COM12") +
      usb("VID_8765&PID_1111", "SN1", "COM3"));
  PortList list;
  std::string selport;
  bool update = false;
  scan_ports(reg, list, selport, update);
  ListPortSelector sel(list, selport);
  sel.select(1);
  sel.set_selport(sel.text());
  ASSERT_EQ(selport, "COM3");
  scan_ports(reg, list, selport, update);
  EXPECT_EQ(list.items(), (std::vector<std::string>{"COM12", "COM3"}));
  EXPECT_EQ(list.selected_index(), 0);
  EXPECT_EQ(selport, "COM12");
}

// A view that fails on the n-th integer read, as a registry changed under a
// running scan would.
class FailingDwordView : public MemoryRegistry {
 public:
  FailingDwordView(MemoryRegistry reg, int fail_at)
      : MemoryRegistry(std::move(reg)), fail_at_(fail_at) {}
  std::optional<uint32_t> read_dword(const std::string& p, const std::string& n) override {
    if (++calls_ == fail_at_) throw RegistryError("Invalid data type for '" + n + "'");
    return MemoryRegistry::read_dword(p, n);
  }

 private:
  int fail_at_;
  int calls_ = 0;
};

TEST(Scan, RegistryErrorEndsTheScanKeepingWhatWasListed) {
  // The second candidate's FTDI lookup fails.
  FailingDwordView view(MemoryRegistry::parse(serialcomm({"COM3", "COM7"}) + kFtdiCom7 +
                                              usb("VID_8765&PID_1111", "SN1", "COM3")),
                        2);
  PortList list;
  list.set_text("OLD");
  std::string selport = "OLD";
  bool update = false;
  EXPECT_THROW(scan_ports(view, list, selport, update), RegistryError);
  EXPECT_EQ(list.items(), std::vector<std::string>{"COM3"});
  EXPECT_EQ(list.text(), "OLD");
  EXPECT_EQ(selport, "OLD");
  EXPECT_FALSE(update);
}

TEST(Scan, LatencyTimerOfAnotherTypeIsARegistryError) {
  MemoryRegistry reg = MemoryRegistry::parse(
      serialcomm({"COM7"}) + ftdi("VID_0403+PID_6015+X", "COM7", "\"16\""));
  PortList list;
  std::string selport = "COM1";
  bool update = true;
  try {
    scan_ports(reg, list, selport, update);
    FAIL() << "no error";
  } catch (const RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("LatencyTimer"), std::string::npos) << e.what();
  }
  EXPECT_EQ(selport, "COM1");
  EXPECT_TRUE(update);
}

TEST(Scan, VerboseNotesSayWhyEachPortWasOrWasNotTaken) {
  MemoryRegistry reg = MemoryRegistry::parse(
      serialcomm({"COM7", "COM4"}) + kFtdiCom7 + ftdi("VID_0403+PID_6001+B", "COM4", "dword:1"));
  std::string notes;
  PortList list;
  std::string selport;
  bool update = false;
  scan_ports(reg, list, selport, update, [&](const std::string& s) { notes += s + "\n"; });
  EXPECT_NE(notes.find("found 1 latency 16 vid 403 pid 6015 kind 0: taken"), std::string::npos)
      << notes;
  EXPECT_NE(notes.find("vid 403 pid 6001 kind 0: not taken"), std::string::npos) << notes;
  EXPECT_NE(notes.find("no USB key"), std::string::npos) << notes;
}

// A value in a device instance key (the key above "Device Parameters").
std::string instance_value(const std::string& bus_key, const std::string& name,
                           const std::string& value) {
  return "[SYSTEM\\CurrentControlSet\\Enum\\" + bus_key + "\\]\n\"" + name + "\"=\"" + value +
         "\"\n";
}

TEST(Scan, EachPortCarriesWhereItSits) {
  struct Case {
    const char* name;
    std::string fixture;
    std::vector<std::pair<std::string, PortIdentity>> want;
  };
  const Case cases[] = {
      {"nothing known: unknown fields",
       serialcomm({"COM3"}) + usb("VID_8765&PID_1111&MI_00", "6&1&0&0000", "COM3"),
       {{"COM3", {}}}},
      {"interface: its location path; the device's serial from its instance name",
       serialcomm({"COM3"}) + usb("VID_36AF&PID_0100&MI_00", "6&1&0&0000", "COM3") +
           instance_value("USB\\VID_36AF&PID_0100&MI_00\\6&1&0&0000", "LocationPaths",
                          "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)") +
           usb("VID_36AF&PID_0100", "MRX5-0001", "COM3"),
       {{"COM3", {"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)", "MRX5-0001"}}}},
      {"location information when there is no location path; a made-up instance name is no serial",
       serialcomm({"COM3"}) + usb("VID_8765&PID_1256", "5&2b3c&0&2", "COM3") +
           instance_value("USB\\VID_8765&PID_1256\\5&2b3c&0&2", "LocationInformation",
                          "Port_#0002.Hub_#0001"),
       {{"COM3", {"Port_#0002.Hub_#0001", ""}}}},
      {"FTDI: serial without its channel letter, location from the converter's USB entry",
       serialcomm({"COM7"}) + kFtdiCom7 +
           instance_value("USB\\VID_0403&PID_6015\\FT1234", "LocationInformation",
                          "Port_#0003.Hub_#0001"),
       {{"COM7", {"Port_#0003.Hub_#0001", "FT1234"}}}},
      {"FTDI: the converter instance's own location first",
       serialcomm({"COM7"}) + kFtdiCom7 +
           instance_value("FTDIBUS\\VID_0403+PID_6015+FT1234A\\0000", "LocationPaths", "here") +
           instance_value("USB\\VID_0403&PID_6015\\FT1234", "LocationPaths", "there"),
       {{"COM7", {"here", "FT1234"}}}},
      {"listed by both tests: the same place twice",
       serialcomm({"COM7"}) + kFtdiCom7 + usb("VID_36AF&PID_0101", "SN9", "COM7") +
           instance_value("USB\\VID_36AF&PID_0101\\SN9", "LocationPaths", "p1"),
       {{"COM7", {"", "FT1234"}}, {"COM7", {"p1", "SN9"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRegistry reg = MemoryRegistry::parse(c.fixture);
    PortList list;
    std::string selport;
    bool update = false;
    scan_ports(reg, list, selport, update);
    ASSERT_EQ(list.count(), static_cast<int>(c.want.size()));
    for (int i = 0; i < list.count(); ++i) {
      EXPECT_EQ(list.at(i), c.want[static_cast<size_t>(i)].first);
      EXPECT_EQ(list.identity_at(i).location, c.want[static_cast<size_t>(i)].second.location) << i;
      EXPECT_EQ(list.identity_at(i).serial, c.want[static_cast<size_t>(i)].second.serial) << i;
    }
  }
}

TEST(Scan, WhereAPortSitsSurvivesTheFixtureWriter) {
  // What a view shows, written out and read back, scans to the same places.
  MemoryRegistry reg = MemoryRegistry::parse(
      serialcomm({"COM7", "COM3"}) + kFtdiCom7 +
      instance_value("FTDIBUS\\VID_0403+PID_6015+FT1234A\\0000", "LocationPaths", "A#1") +
      usb("VID_36AF&PID_0100&MI_00", "6&1&0&0000", "COM3") +
      instance_value("USB\\VID_36AF&PID_0100&MI_00\\6&1&0&0000", "LocationPaths", "B#2"));
  MemoryRegistry again = MemoryRegistry::parse(
      write_registry_fixture(reg, {kSerialCommKey, kUsbEnumKey, kFtdiBusKey}));
  for (MemoryRegistry* r : {&reg, &again}) {
    PortList list;
    std::string selport;
    bool update = false;
    scan_ports(*r, list, selport, update);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.identity_at(0), (PortIdentity{"B#2", ""}));
    EXPECT_EQ(list.identity_at(1), (PortIdentity{"A#1", "FT1234"}));
  }
}

}  // namespace
}  // namespace mrx
