#include "ports/registry_memory.h"
#include "ports/scan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace mrx {
namespace {

using Names = std::vector<std::string>;

const char* kFixture =
    "; a comment\n"
    "# another\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\Enum\\Zeta\\]\r\n"
    "\"PortName\"=\"COM7\"\n"
    "\"LatencyTimer\"=dword:16\n"
    "\"Hex\"=dword:0x10\n"
    "\"Regedit\"=dword:00000010\n"
    "\"Path\"=\"C:\\\\dir \\\"x\\\"\"\n"
    "\"Bytes\"=hex:41,42,00,43\n"
    "@=\"default\"\n"
    "[SYSTEM\\Enum\\Alpha]\n"
    "  \"B\"=\"2\"  \n"
    "\"A\"=\"1\"\n"
    "\"b\"=\"3\"\n"
    "[SYSTEM\\Enum\\Zeta\\Sub]\n";

TEST(MemoryRegistry, ParsesKeysAndValuesInWrittenOrder) {
  MemoryRegistry reg = MemoryRegistry::parse(kFixture);
  EXPECT_EQ(reg.subkeys("SYSTEM\\Enum\\"), (Names{"Zeta", "Alpha"}));
  EXPECT_EQ(reg.subkeys("SYSTEM\\Enum\\Zeta"), (Names{"Sub"}));
  EXPECT_EQ(reg.subkeys("SYSTEM\\Enum\\Zeta\\Sub"), Names{});
  EXPECT_EQ(reg.value_names("SYSTEM\\Enum\\Alpha\\"), (Names{"B", "A"}));  // "b" replaced "B"
  EXPECT_EQ(reg.read_text("SYSTEM\\Enum\\Alpha", "B"), "3");
  EXPECT_EQ(reg.value_names("SYSTEM\\Enum\\Zeta"),
            (Names{"PortName", "LatencyTimer", "Hex", "Regedit", "Path", "Bytes", ""}));
  EXPECT_EQ(reg.read_dword("SYSTEM\\Enum\\Zeta\\", "LatencyTimer"), 16u);
  EXPECT_EQ(reg.read_dword("SYSTEM\\Enum\\Zeta\\", "Hex"), 16u);
  EXPECT_EQ(reg.read_dword("SYSTEM\\Enum\\Zeta\\", "Regedit"), 16u);
  EXPECT_EQ(reg.read_text("SYSTEM\\Enum\\Zeta\\", "Path"), "C:\\dir \"x\"");
  EXPECT_EQ(reg.read_text("SYSTEM\\Enum\\Zeta\\", "Bytes"), "AB");
  EXPECT_EQ(reg.read_text("SYSTEM\\Enum\\Zeta\\", ""), "default");
}

TEST(MemoryRegistry, LooksUpLikeTheRegistry) {
  MemoryRegistry reg = MemoryRegistry::parse(kFixture);
  EXPECT_TRUE(reg.key_exists("SYSTEM\\Enum\\Zeta"));
  EXPECT_TRUE(reg.key_exists("system\\ENUM\\zeta\\"));  // key names ignore letter case
  EXPECT_TRUE(reg.key_exists("SYSTEM"));                // parents exist
  EXPECT_FALSE(reg.key_exists("SYSTEM\\Enum\\Zet"));
  EXPECT_FALSE(reg.key_exists("SYSTEM\\\\Enum"));
  EXPECT_FALSE(reg.key_exists("\\SYSTEM"));
  EXPECT_EQ(reg.read_text("SYSTEM\\Enum\\Zeta", "portname"), "COM7");
  EXPECT_EQ(reg.read_text("SYSTEM\\Enum\\Zeta", "Missing"), std::nullopt);
  EXPECT_EQ(reg.read_dword("SYSTEM\\Enum\\Zeta", "Missing"), std::nullopt);
  EXPECT_EQ(reg.read_dword("SYSTEM\\Nothing", "LatencyTimer"), std::nullopt);
  EXPECT_EQ(reg.subkeys("SYSTEM\\Nothing"), Names{});
  EXPECT_EQ(reg.value_names("SYSTEM\\Nothing"), Names{});
  // Text of any type: a dword reads as its raw bytes.
  EXPECT_EQ(reg.read_text("SYSTEM\\Enum\\Zeta", "LatencyTimer"), "\x10");
}

TEST(MemoryRegistry, IntegerReadOfAnotherTypeThrows) {
  MemoryRegistry reg = MemoryRegistry::parse(kFixture);
  for (const char* name : {"PortName", "Bytes"}) {
    try {
      reg.read_dword("SYSTEM\\Enum\\Zeta\\", name);
      FAIL() << name;
    } catch (const RegistryError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(name), std::string::npos) << msg;
      EXPECT_NE(msg.find("SYSTEM\\Enum\\Zeta"), std::string::npos) << msg;
    }
  }
}

struct BadFixture {
  const char* text;
  const char* where;  // "registry:<line>:"
  const char* says;
};

const BadFixture kBad[] = {
    {"\"PortName\"=\"COM7\"\n", "registry:1:", "before any key"},
    {"[SYSTEM\\A\n", "registry:1:", "closing"},
    {"[SYSTEM\\A]\n\"X\"=dword:abc\n", "registry:2:", "bad dword"},
    {"[SYSTEM\\A]\n\"X\"=dword:4294967296\n", "registry:2:", "out of range"},
    {"[SYSTEM\\A]\n\"X\"=dword:\n", "registry:2:", "dword"},
    {"[SYSTEM\\A]\n\n\"X\"=\"COM7\n", "registry:3:", "unterminated"},
    {"[SYSTEM\\A]\n\"X\"=\"a\\nb\"\n", "registry:2:", "escape"},
    {"[SYSTEM\\A]\n\"X\"=\"a\" junk\n", "registry:2:", "after the closing"},
    {"[SYSTEM\\A]\n\"X\"=sz:COM7\n", "registry:2:", "unknown value data"},
    {"[SYSTEM\\A]\n\"X\" \"COM7\"\n", "registry:2:", "expected '='"},
    {"[SYSTEM\\A]\n\"X\"=hex:4,5\n", "registry:2:", "bad hex"},
    {"[SYSTEM\\A]\n\"X\"=hex:41,\n", "registry:2:", "bad hex"},
    {"[]\n", "registry:1:", "bad key path"},
    {"[SYSTEM\\\\A]\n", "registry:1:", "bad key path"},
    {"[-SYSTEM\\A]\n", "registry:1:", "removal"},
    {"PortName=COM7\n", "registry:1:", "neither"},
};

TEST(MemoryRegistry, MalformedFixturesNameTheLine) {
  for (const auto& c : kBad) {
    try {
      MemoryRegistry::parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const FixtureError& e) {
      const std::string msg = e.what();
      EXPECT_EQ(msg.rfind(c.where, 0), 0u) << msg;
      EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
  }
}

TEST(MemoryRegistry, LoadsAFileAndNamesItInErrors) {
  const std::string dir = testing::TempDir();
  const std::string good = dir + "/good.reg";
  const std::string bad = dir + "/bad.reg";
  std::ofstream(good) << "[HARDWARE\\DEVICEMAP\\SERIALCOMM\\]\n\"\\\\Device\\\\VCP0\"=\"COM7\"\n";
  std::ofstream(bad) << "[HARDWARE]\n\"x\"=\n";
  MemoryRegistry reg = MemoryRegistry::load(good);
  EXPECT_EQ(reg.value_names("HARDWARE\\DEVICEMAP\\SERIALCOMM\\"), Names{"\\Device\\VCP0"});
  try {
    MemoryRegistry::load(bad);
    FAIL();
  } catch (const FixtureError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(bad + ":2:", 0), 0u) << e.what();
  }
  EXPECT_THROW(MemoryRegistry::load(dir + "/missing.reg"), FixtureError);
}

TEST(MemoryRegistry, SettersBuildTheTree) {
  MemoryRegistry reg;
  reg.set_text("A\\B\\", "PortName", "COM1");
  reg.set_dword("A\\B", "LatencyTimer", 1);
  reg.add_key("A\\C");
  EXPECT_EQ(reg.subkeys("A"), (Names{"B", "C"}));
  EXPECT_EQ(reg.read_dword("a\\b", "latencytimer"), 1u);
  EXPECT_THROW(reg.add_key(""), RegistryError);
}

}  // namespace
}  // namespace mrx

namespace mrx {
namespace {

// Mangled fixtures either load or fail with FixtureError naming a line;
// whatever loads can be scanned, failing at most with a RegistryError.
TEST(MemoryRegistry, MangledFixturesFailCleanly) {
  const std::string base = std::string(kFixture) +
                           "[HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"a\"=\"COM7\"\n"
                           "[SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6015+A\\0000\\"
                           "Device Parameters]\n\"PortName\"=\"COM7\"\n\"LatencyTimer\"=dword:1\n";
  const std::string alphabet = "[]\\\"=:,@;#\n\r\t x0aF9dwordhex()-";
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffffff;
  };
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(next() % 6);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = next() % text.size();
      switch (next() % 4) {
        case 0: text.erase(at, 1 + next() % 8); break;
        case 1: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
        case 2: text[at] = static_cast<char>(next() % 256); break;
        default: text.insert(at, text.substr(next() % text.size(), next() % 40)); break;
      }
    }
    try {
      MemoryRegistry reg = MemoryRegistry::parse(text, "f");
      ++loaded;
      PortList list;
      std::string selport;
      bool update = false;
      try {
        scan_ports(reg, list, selport, update);
      } catch (const RegistryError&) {
      }
    } catch (const FixtureError& e) {
      ASSERT_EQ(std::string(e.what()).rfind("f:", 0), 0u) << e.what();
    }
  }
  EXPECT_GT(loaded, 0);
}

TEST(RegistryFixtureWriter, WritesWhatTheParserReadsBack) {
  MemoryRegistry reg;
  const std::string ftdi = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6015+FT1\\0000\\Device Parameters\\";
  reg.set_text("HARDWARE\\DEVICEMAP\\SERIALCOMM\\", "\\Device\\VCP0", "COM7");
  reg.set_text("HARDWARE\\DEVICEMAP\\SERIALCOMM\\", "odd \"name\"", "C:\\x \"y\"");
  reg.set_text(ftdi, "PortName", "COM7");
  reg.set_dword(ftdi, "LatencyTimer", 16);
  reg.set_binary(ftdi, "Other", "16");  // not an integer: written as its text
  reg.add_key("SYSTEM\\CurrentControlSet\\Enum\\USB\\");
  const std::vector<std::string> roots = {"HARDWARE\\DEVICEMAP\\SERIALCOMM\\",
                                          "SYSTEM\\CurrentControlSet\\Enum\\USB\\",
                                          "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\",
                                          "SOFTWARE\\Missing\\"};
  const std::string text = write_registry_fixture(reg, roots);
  EXPECT_EQ(text.find("Missing"), std::string::npos) << text;
  EXPECT_NE(text.find("\"LatencyTimer\"=dword:16\n"), std::string::npos) << text;

  MemoryRegistry back = MemoryRegistry::parse(text, "written");
  EXPECT_EQ(back.read_text("HARDWARE\\DEVICEMAP\\SERIALCOMM\\", "odd \"name\""),
            std::optional<std::string>("C:\\x \"y\""));
  EXPECT_EQ(back.read_dword(ftdi, "LatencyTimer"), std::optional<uint32_t>(16));
  EXPECT_EQ(back.read_text(ftdi, "Other"), std::optional<std::string>("16"));
  EXPECT_TRUE(back.key_exists("SYSTEM\\CurrentControlSet\\Enum\\USB\\"));
  // Written again, the same text: nothing lost or changed on the way.
  EXPECT_EQ(write_registry_fixture(back, roots), text);
}

}  // namespace
}  // namespace mrx
