#include "ports/usb_ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

namespace mrx {
namespace {

using IdSet = std::set<std::pair<int, int>>;

TEST(UsbIds, WhatTheToolTakes) {
  struct Id {
    uint16_t vid, pid;
    bool vendor, accepted;
  };
  for (const auto& c : std::vector<Id>{{0x36AF, 0x0100, true, true},
                                       {0x36AF, 0x0101, true, true},
                                       {0x8765, 0x1111, true, true},
                                       {0x8765, 0x1256, true, true},
                                       {0x0403, 0x6015, true, true},
                                       {0x0403, 0x6001, true, false},
                                       {0x36AF, 0x0102, true, false},
                                       {0x1234, 0x0100, false, false}}) {
    SCOPED_TRACE(usb_id_text({c.vid, c.pid}));
    EXPECT_EQ(is_instrument_vendor(c.vid), c.vendor);
    EXPECT_EQ(is_instrument_usb_id(c.vid, c.pid), c.accepted);
  }
  EXPECT_EQ(usb_digits_as_decimal(0x0403), 403);
  EXPECT_EQ(usb_digits_as_decimal(0x6015), 6015);
}

TEST(UsbIds, DeviceKeysAreTheDeviceAndItsInterfaceZero) {
  for (const auto& [key, want] : std::vector<std::pair<std::string, bool>>{
           {"VID_36AF&PID_0100", true},
           {"VID_36AF&PID_0100&MI_00", true},
           {"VID_8765&PID_1256&MI_00", true},
           {"VID_36AF&PID_0100&MI_01", false},
           {"VID_36af&PID_0100", false},
           {"VID_36AF&PID_0100&MI_00x", false},
           {"VID_36AF&PID_0102", false},
           {"VID_0403&PID_6015", false},  // the converter is found through FTDIBUS
           {"", false}}) {
    EXPECT_EQ(is_instrument_usb_key(key), want) << key;
  }
}

IdSet instrument_ids(bool with_converter) {
  IdSet s;
  for (const auto& id : kInstrumentUsbIds) s.insert({id.vid, id.pid});
  if (with_converter) s.insert({kFtdiConverterUsbId.vid, kFtdiConverterUsbId.pid});
  return s;
}

std::string read_source(const std::string& name) {
  std::ifstream in(std::string(MRX_SOURCE_DIR) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The ids the udev rules name, per subsystem: the vendor and each product of
// an ATTR(S){idProduct}=="a|b" alternation.
std::map<std::string, IdSet> rule_ids(const std::string& rules) {
  std::map<std::string, IdSet> out;
  const std::regex line_re(
      R"re(SUBSYSTEM=="([a-z-]+)".*ATTRS?\{idVendor\}=="([0-9a-f]{4})", ATTRS?\{idProduct\}=="([0-9a-f|]+)")re");
  std::istringstream in(rules);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.empty() || line[0] == '#' || !std::regex_search(line, m, line_re)) continue;
    const int vid = std::stoi(m[2], nullptr, 16);
    std::istringstream products(m[3]);
    std::string pid;
    while (std::getline(products, pid, '|')) out[m[1]].insert({vid, std::stoi(pid, nullptr, 16)});
  }
  return out;
}

TEST(UsbIds, TheUdevRulesCoverExactlyTheList) {
  auto ids = rule_ids(read_source("packaging/70-mrx5.rules"));
  EXPECT_EQ(ids["tty"], instrument_ids(true));
  EXPECT_EQ(ids["usb"], instrument_ids(true));
  EXPECT_EQ(ids["usb-serial"], (IdSet{{kFtdiConverterUsbId.vid, kFtdiConverterUsbId.pid}}));
  EXPECT_EQ(ids.size(), 3u);
}

TEST(UsbIds, TheMetadataNamesTheInstrumentsOwnIds) {
  const std::string xml = read_source("packaging/org.mrx5.mrxtool.metainfo.xml");
  const std::regex re(R"re(<modalias>usb:v([0-9A-F]{4})p([0-9A-F]{4})d\*</modalias>)re");
  IdSet ids;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it) {
    ids.insert({std::stoi((*it)[1], nullptr, 16), std::stoi((*it)[2], nullptr, 16)});
  }
  // Not the converter: a generic FTDI chip is no reason to offer this tool.
  EXPECT_EQ(ids, instrument_ids(false));
}

}  // namespace
}  // namespace mrx
