#include "ports/port_list.h"

#include <gtest/gtest.h>

namespace mrx {
namespace {

using Items = std::vector<std::string>;

TEST(PortList, KeepsEntriesSortedAsTextWithDuplicates) {
  PortList list;
  for (const char* p : {"COM3", "COM12", "COM7", "COM3", "/dev/ttyUSB0", "COM1"}) list.add(p);
  EXPECT_EQ(list.items(), (Items{"/dev/ttyUSB0", "COM1", "COM12", "COM3", "COM3", "COM7"}));
  EXPECT_EQ(list.count(), 6);
}

TEST(PortList, SelectingSetsTheTextAndAMissingIndexSelectsNothing) {
  PortList list;
  list.add("COM3");
  list.add("COM12");
  EXPECT_EQ(list.selected_index(), -1);
  list.select(1);
  EXPECT_EQ(list.selected_index(), 1);
  EXPECT_EQ(list.text(), "COM3");
  for (int bad : {2, -1, -7, 100}) {
    list.select(1);
    list.select(bad);
    EXPECT_EQ(list.selected_index(), -1) << bad;
    EXPECT_EQ(list.text(), "COM3") << bad;
  }
}

TEST(PortList, SelectionFollowsItsEntryWhenOthersAreAdded) {
  PortList list;
  list.add("COM5");
  list.select(0);
  list.add("COM1");  // sorts before
  list.add("COM9");  // after
  EXPECT_EQ(list.selected_index(), 1);
  EXPECT_EQ(list.at(list.selected_index()), "COM5");
}

TEST(PortList, TypingDeselectsAndClearKeepsTheText) {
  PortList list;
  list.add("COM3");
  list.select(0);
  list.set_text("/dev/ttyS4");
  EXPECT_EQ(list.selected_index(), -1);
  EXPECT_EQ(list.text(), "/dev/ttyS4");
  list.select(0);
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.selected_index(), -1);
  EXPECT_EQ(list.text(), "COM3");
}

TEST(PortList, ChangeHandlerCopiesTheTextIntoSelport) {
  PortList list;
  list.add("COM3");
  list.add("COM12");
  std::string selport = "COM12";
  list.select(1);
  port_text_changed(list, selport, list.text());  // chosen from the list
  EXPECT_EQ(selport, "COM3");
  EXPECT_EQ(list.selected_index(), 1);
  port_text_changed(list, selport, "COM30");  // typed
  EXPECT_EQ(selport, "COM30");
  EXPECT_EQ(list.selected_index(), -1);
}

TEST(ListPortSelector, ActsOnTheListAndSelport) {
  PortList list;
  list.add("COM3");
  list.add("COM12");
  std::string selport = "0";
  ListPortSelector sel(list, selport);
  EXPECT_EQ(sel.count(), 2);
  sel.select(1);
  EXPECT_EQ(sel.selected_index(), 1);
  EXPECT_EQ(sel.text(), "COM3");
  sel.set_selport(sel.text());
  EXPECT_EQ(selport, "COM3");
  EXPECT_EQ(sel.selport(), "COM3");
}

TEST(PortList, WhereAPortSitsStaysWithItsEntry) {
  PortList list;
  list.add("COM5", {"Port_#0005.Hub_#0001", "FT5"});
  list.add("COM12", {"Port_#0012.Hub_#0001", ""});  // sorts before
  list.add("COM5");                                  // the same port from the other test
  EXPECT_EQ(list.items(), (Items{"COM12", "COM5", "COM5"}));
  EXPECT_EQ(list.identity_at(0).location, "Port_#0012.Hub_#0001");
  EXPECT_EQ(list.identity_at(1), (PortIdentity{"Port_#0005.Hub_#0001", "FT5"}));
  EXPECT_FALSE(list.identity_at(2).known());
  EXPECT_EQ(list.find("COM5"), 1);
  EXPECT_EQ(list.find("COM7"), -1);
  EXPECT_EQ(list.distinct_ports(), 2);
  list.clear();
  EXPECT_EQ(list.distinct_ports(), 0);
}

}  // namespace
}  // namespace mrx
