// The link's framing and timing, exact to the millisecond, over a scripted
// device in virtual time.
#include "serial/link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mrx {
namespace {

class TestClock : public Clock {
 public:
  void sleep_ms(int ms) override {
    if (ms > 0) now += ms;
  }
  int64_t now_ms() override { return now; }
  int64_t now = 0;
};

// What one port does: bytes that arrive at given virtual times, what was
// written, and an optional responder that schedules bytes after each write.
struct Script {
  explicit Script(TestClock& c) : clock(c) {}
  TestClock& clock;
  std::deque<std::pair<int64_t, uint8_t>> incoming;  // sorted by time
  std::string written;
  std::vector<int64_t> write_times;
  std::function<void(Script&, const std::string&)> on_write;
  int reads = 0;
  std::optional<int64_t> vanish_at;  // reads fail from then on
  bool fail_writes = false;          // a write that times out
  bool open = false;

  // Schedules text to arrive from time t, one byte every gap ms.
  void arrive(int64_t t, const std::string& text, int gap = 0) {
    for (char ch : text) {
      incoming.emplace_back(t, static_cast<uint8_t>(ch));
      t += gap;
    }
    std::stable_sort(incoming.begin(), incoming.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::string pending() const {
    std::string s;
    for (auto& [t, b] : incoming) s += static_cast<char>(b);
    return s;
  }
};

class ScriptedDevice : public SerialDevice {
 public:
  explicit ScriptedDevice(Script& s) : s_(s) { s_.open = true; }
  ~ScriptedDevice() override { s_.open = false; }

  // n bytes, or 25 ms after the read began, with what came.
  int read(uint8_t* buf, size_t n) override {
    ++s_.reads;
    if (gone()) return -1;
    const int64_t deadline = s_.clock.now + kReadTimeoutMs;
    size_t got = 0;
    while (got < n && !s_.incoming.empty() && s_.incoming.front().first <= deadline) {
      if (s_.vanish_at && s_.incoming.front().first >= *s_.vanish_at) break;
      s_.clock.now = std::max(s_.clock.now, s_.incoming.front().first);
      buf[got++] = s_.incoming.front().second;
      s_.incoming.pop_front();
    }
    if (got < n) s_.clock.now = deadline;
    if (got == 0 && gone()) return -1;
    return static_cast<int>(got);
  }

  bool write(const uint8_t* data, size_t n) override {
    if (gone() || s_.fail_writes) return false;
    std::string text(reinterpret_cast<const char*>(data), n);
    s_.written += text;
    s_.write_times.push_back(s_.clock.now);
    if (s_.on_write) s_.on_write(s_, text);
    return true;
  }

 private:
  bool gone() const { return s_.vanish_at && s_.clock.now >= *s_.vanish_at; }
  Script& s_;
};

// A claim that stays in `held` while it lives.
class SetClaim : public PortClaim {
 public:
  SetClaim(std::set<std::string>& held, std::string name) : held_(held), name_(std::move(name)) {
    held_.insert(name_);
  }
  ~SetClaim() override { held_.erase(name_); }

 private:
  std::set<std::string>& held_;
  std::string name_;
};

class ScriptedBackend : public SerialBackend {
 public:
  std::unique_ptr<PortClaim> claim(const std::string& name) override {
    if (claimed.count(name)) return nullptr;
    return std::make_unique<SetClaim>(claimed, name);
  }
  std::set<std::string> claimed;

  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    opened.push_back(name);
    for (auto& [n, s] : ports)
      if (s->open) opened_while_held = true;
    auto it = ports.find(name);
    if (it == ports.end() || it->second->open) return nullptr;
    return std::make_unique<ScriptedDevice>(*it->second);
  }
  std::map<std::string, std::unique_ptr<Script>> ports;
  std::vector<std::string> opened;
  bool opened_while_held = false;
};

// A fresh link over one scripted port "COM1", for each case of a table.
struct OnePort {
  TestClock clock;
  ScriptedBackend backend;
  Script& port = add();
  Link link{backend, clock};

 private:
  Script& add() {
    auto& s = backend.ports["COM1"];
    s = std::make_unique<Script>(clock);
    return *s;
  }
};

class LinkTest : public ::testing::Test {
 protected:
  Script& port(const std::string& name) {
    auto& s = backend.ports[name];
    if (!s) s = std::make_unique<Script>(clock);
    return *s;
  }
  // A port whose instrument answers every command with reply, delay ms after it.
  Script& answering(const std::string& name, const std::string& reply, int delay = 1) {
    Script& s = port(name);
    s.on_write = [reply, delay](Script& sc, const std::string&) {
      sc.arrive(sc.clock.now + delay, reply);
    };
    return s;
  }

  TestClock clock;
  ScriptedBackend backend;
  Link link{backend, clock};
};

// ---- mrx_cmd: framing ----

struct FramingCase {
  const char* name;
  std::string reply;  // arrives 1 ms after the 10 ms pause, one byte a ms
  std::string expected;
  std::string left_over;  // still waiting after mrx_cmd
};

TEST_F(LinkTest, ReplyFraming) {
  const FramingCase cases[] = {
      {"ok then CR", "ok\r", "ok", ""},
      {"LF before", "\nok\r", "ok", ""},
      {"LF anywhere", "o\nk\n\r", "ok", ""},
      {"bootloader line end LF CR", "ok\n\r", "ok", ""},
      {"CR ends at once", "ok\rnext\r", "ok", "next\r"},
      {"empty line", "\r", "", ""},
      {"no CR: ends after the allowance", "ok", "ok", ""},
      {"question mark", "?\r", "?", ""},
      {"other bytes kept", "a b\tc\x01\r", "a b\tc\x01", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnePort one;
    Script* s = &one.port;
    Link& l = one.link;
    const std::string reply = c.reply;
    s->on_write = [reply](Script& sc, const std::string&) {
      sc.arrive(sc.clock.now + 11, reply, 1);
    };
    ASSERT_EQ(l.OpenCom("COM1"), 1);
    const char* r = l.mrx_cmd("ver\r", 2);
    EXPECT_EQ(r, l.cmd_reply);
    EXPECT_EQ(std::string(r), c.expected);
    EXPECT_EQ(s->pending(), c.left_over);
    EXPECT_EQ(s->written, "ver\r");  // nothing added to the command
  }
}

TEST_F(LinkTest, ReplyIsZeroedEachTimeAndCappedAt255Characters) {
  Script& s = port("COM1");
  std::string next;
  s.on_write = [&next](Script& sc, const std::string&) { sc.arrive(sc.clock.now + 1, next); };
  ASSERT_EQ(link.OpenCom("COM1"), 1);

  next = std::string(300, 'x') + "\r";
  std::memset(link.rec_ack, 'A', sizeof link.rec_ack);
  std::string r = link.mrx_cmd("a\r", 2);
  EXPECT_EQ(r, std::string(255, 'x'));  // further characters dropped
  EXPECT_EQ(link.cmd_reply[255], '\0');
  EXPECT_EQ(std::string(link.rec_ack, 8), std::string(8, 'A'));  // nothing past the buffer
  EXPECT_EQ(s.pending(), "");  // read up to its CR, so the next reply is not polluted

  next = "ok\r";
  r = link.mrx_cmd("b\r", 2);
  EXPECT_EQ(r, "ok");
  for (size_t i = 2; i < sizeof link.cmd_reply; ++i) ASSERT_EQ(link.cmd_reply[i], '\0') << i;
}

TEST_F(LinkTest, StaleBytesAreDrainedBeforeTheCommand) {
  Script& s = answering("COM1", "new\r", 1);
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  s.arrive(0, "stale\r\nold reply\r", 2);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "new");
  ASSERT_EQ(s.write_times.size(), 1u);
  // 17 bytes at 2 ms apart, then one empty 25 ms read, then the write.
  EXPECT_EQ(s.write_times[0], 32 + 25);
}

// ---- mrx_cmd: timing in virtual time ----

TEST_F(LinkTest, SilentInstrumentCostsDrainPauseAndWaitPlusOneReads) {
  struct Case {
    int wait;
    int effective;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{0, 1}, Case{-5, 1}, Case{200, 200}}) {
    SCOPED_TRACE(c.wait);
    Script& s = port("COM1");
    ASSERT_EQ(link.OpenCom("COM1"), 1);
    s.reads = 0;
    const int64_t t0 = clock.now;
    EXPECT_STREQ(link.mrx_cmd("ver\r", c.wait), "");
    // One drain time-out, the 10 ms pause, then effective + 1 empty reads.
    EXPECT_EQ(clock.now - t0, 25 + 10 + 25 * (c.effective + 1));
    EXPECT_EQ(s.reads, 1 + c.effective + 1);
    link.CloseCom();
  }
}

TEST_F(LinkTest, ReplyEndsAtTheEmptyReadNumberedWaitPlusOne) {
  // The reply starts `start` ms after the 10 ms pause; read k covers
  // [25(k-1), 25k) of that span.
  struct Case {
    int wait;
    int start;
    const char* expected;
  };
  const Case cases[] = {
      {1, 5, "ok"},    // inside read 1
      {1, 30, "ok"},   // inside read 2: one empty read counted, the allowance holds
      {1, 55, ""},     // read 2 was the empty read numbered 2: the reply had ended
      {2, 55, "ok"},   // read 3
      {2, 80, ""},     // read 4
      {0, 30, "ok"},   // 0 behaves as 1
      {0, 55, ""},
      {-5, 30, "ok"},
      {-5, 55, ""},
      {200, 25 * 200 + 5, "ok"},  // about 5 s for the erase commands
      {200, 25 * 201 + 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wait " << c.wait << " start " << c.start);
    Script& s = port("COM1");
    const int start = c.start;
    s.incoming.clear();
    s.on_write = [start](Script& sc, const std::string&) {
      sc.arrive(sc.clock.now + 10 + start, "ok\r");
    };
    ASSERT_EQ(link.OpenCom("COM1"), 1);
    EXPECT_STREQ(link.mrx_cmd("ef 1\r", c.wait), c.expected);
    link.CloseCom();
  }
}

TEST_F(LinkTest, EmptyReadsAreCountedOverTheWholeReply) {
  // wait 2: one empty read before each byte; the third empty read ends the
  // reply although no gap was longer than one read.
  Script& s = port("COM1");
  s.on_write = [](Script& sc, const std::string&) {
    const int64_t t = sc.clock.now + 10;
    sc.arrive(t + 30, "o");
    sc.arrive(t + 60, "k");
    sc.arrive(t + 90, "x\r");
  };
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "ok");
  EXPECT_EQ(s.pending(), "x\r");
}

TEST_F(LinkTest, CommandWithoutPortReturnsEmptyAtOnce) {
  const int64_t t0 = clock.now;
  EXPECT_STREQ(link.mrx_cmd("ver\r", 200), "");
  EXPECT_EQ(clock.now - t0, 10);  // only the pause: reads fail at once
  EXPECT_EQ(link.rec_cmd("sr S0030000FC\r"), 1);
}

TEST_F(LinkTest, DeviceThatVanishesEndsTheReplyWithoutHanging) {
  Script& s = port("COM1");
  s.on_write = [](Script& sc, const std::string&) {
    sc.arrive(sc.clock.now + 11, "par");
    sc.vanish_at = sc.clock.now + 13;
    sc.arrive(sc.clock.now + 14, "tial\r");
  };
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 200), "par");
  EXPECT_LT(clock.now, 200);
  EXPECT_EQ(link.rec_cmd("sr x\r"), 1);
  EXPECT_STREQ(link.mrx_cmd("ver\r", 200), "");
}

// ---- bounds: a port that never stops sending ----

TEST_F(LinkTest, PortThatNeverFallsSilentFailsTheExchangeInBoundedTime) {
  struct Case {
    const char* name;
    int count;        // bytes of noise (no CR, no LF)
    int gap;          // ms between them
    bool before;      // already arriving before the command, else only after it
    int wait;
    bool sent;        // whether the command went out
    int64_t max_ms;   // the exchange is over by then
  };
  const Case cases[] = {
      // The drain gives up after 4096 bytes or after 1 s.
      {"flood before the command", 20000, 0, true, 2, false, 0},
      {"trickle before the command", 400, 20, true, 2, false, kDrainMaxMs + 20},
      // The reply gives up after 4096 bytes or twice its allowance plus 1 s.
      {"flood instead of a reply", 20000, 0, false, 2, true, 60},
      {"trickle instead of a reply", 400, 20, false, 2, true, 60 + reply_max_ms(2) + 20},
      {"trickle instead of an erase reply", 800, 20, false, 200, true,
       60 + reply_max_ms(200) + 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnePort one;
    Script* s = &one.port;
    Link& l = one.link;
    const TestClock& clk = one.clock;
    const std::string noise(static_cast<size_t>(c.count), '\x7e');
    if (c.before) {
      s->arrive(0, noise, c.gap);
    } else {
      const int gap = c.gap;
      s->on_write = [noise, gap](Script& sc, const std::string&) {
        sc.arrive(sc.clock.now + 11, noise, gap);
      };
    }
    ASSERT_EQ(l.OpenCom("COM1"), 1);
    EXPECT_STREQ(l.mrx_cmd("ef 5\r", c.wait), "");
    EXPECT_EQ(s->written, c.sent ? "ef 5\r" : "");
    EXPECT_LE(clk.now, c.max_ms);
    for (size_t i = 0; i < sizeof l.cmd_reply; ++i) ASSERT_EQ(l.cmd_reply[i], '\0') << i;
  }
}

TEST_F(LinkTest, BoundsLeaveRoomForARealInstrument) {
  // 4096 stale bytes are drained and the command still goes out; a reply
  // that starts at the end of its allowance and takes 4000 bytes is read.
  Script& s = port("COM1");
  s.arrive(0, std::string(kDrainMaxBytes, 'x'));
  s.on_write = [](Script& sc, const std::string&) {
    sc.arrive(sc.clock.now + 10 + 25 * 200 + 5, std::string(4000, 'y') + "\r", 0);
  };
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_EQ(std::string(link.mrx_cmd("si crc auto\r", 200)), std::string(255, 'y'));
  EXPECT_EQ(s.written, "si crc auto\r");
  // One byte more is noise.
  s.arrive(clock.now, std::string(kDrainMaxBytes + 1, 'x'));
  s.written.clear();
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "");
  EXPECT_EQ(s.written, "");
}

TEST_F(LinkTest, RecordDrainIsBoundedToo) {
  Script& s = port("COM1");
  s.on_write = [](Script& sc, const std::string&) {
    sc.arrive(sc.clock.now + 1, std::string(20000, '\x7e'));
  };
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_EQ(link.rec_cmd("sr S1\r"), 1);
  EXPECT_LE(clock.now, 10);
  // What the drain gave up on is still there for the next command's drain,
  // which gives up as well.
  EXPECT_STREQ(link.mrx_cmd("ver\r", 2), "");
}

TEST_F(LinkTest, WriteThatFailsEndsTheExchangeAtOnce) {
  Script& s = answering("COM1", "ok\r");
  s.fail_writes = true;
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  s.reads = 0;
  EXPECT_STREQ(link.mrx_cmd("ef 5\r", 200), "");
  EXPECT_EQ(s.reads, 1);  // the drain only: no reply is waited for
  EXPECT_EQ(clock.now, 25);
  s.reads = 0;
  EXPECT_EQ(link.rec_cmd("sr S1\r"), 1);
  EXPECT_EQ(s.reads, 0);
}

// ---- rec_cmd ----

TEST_F(LinkTest, RecordAcknowledgements) {
  struct Case {
    const char* name;
    std::string ack;
    int gap;  // ms between the acknowledgement's bytes
    int result;
    std::string in_ack;  // what the one read brought
    std::string left_over;
    bool babbled = false;  // the drain after it ran out its bounds
  };
  const Case cases[] = {
      {"exact", "ok\n\r", 0, 0, "ok\n\r", ""},
      {"trickling in within 25 ms", "ok\n\r", 7, 0, "ok\n\r", ""},
      {"CR and LF swapped", "ok\r\n", 0, 1, "ok\r\n", ""},
      {"ok alone", "ok", 0, 1, "ok", ""},
      {"ok CR", "ok\r", 0, 1, "ok\r", ""},
      {"upper case", "OK\n\r", 0, 1, "OK\n\r", ""},
      {"too slow: last byte after 25 ms", "ok\n\r", 9, 1, "ok\n", ""},
      {"nak then more", "er\n\rrest of a message\r", 1, 1, "er\n\r", ""},
      {"no drain after success", "ok\n\rnext", 0, 0, "ok\n\r", "next"},
      {"nothing", "", 0, 1, "", ""},
      {"noise past the drain's 4096 bytes", std::string(5000, 'x'), 0, 1, "xxxx",
       std::string(5000 - 4 - 4097, 'x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script& s = port("COM1");
    s.incoming.clear();
    s.written.clear();
    const Case cc = c;
    s.on_write = [cc](Script& sc, const std::string&) {
      sc.arrive(sc.clock.now + 1, cc.ack, cc.gap);
    };
    ASSERT_EQ(link.OpenCom("COM1"), 1);
    std::memset(link.rec_ack, 'Z', sizeof link.rec_ack);
    EXPECT_EQ(link.rec_cmd("sr S1130000\r"), c.result);
    EXPECT_EQ(s.written, "sr S1130000\r");
    EXPECT_EQ(s.pending(), c.left_over);
    // At most 4 bytes, always terminated.
    EXPECT_EQ(std::memcmp(link.rec_ack + 4, "\0\0\0\0", 4), 0);
    EXPECT_EQ(std::string(link.rec_ack), c.in_ack);
    EXPECT_EQ(link.rec_babbled(), c.babbled);
    link.CloseCom();
  }
}

TEST_F(LinkTest, RecordHasNoDrainBeforeAndCostsOneReadWhenAcknowledged) {
  Script& s = answering("COM1", "ok\n\r", 2);
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  s.arrive(0, "stale");  // waiting before the record: read as the acknowledgement
  s.reads = 0;
  EXPECT_EQ(link.rec_cmd("sr S1\r"), 1);
  EXPECT_EQ(s.write_times, std::vector<int64_t>{0});
  s.incoming.clear();

  s.reads = 0;
  const int64_t t0 = clock.now;
  EXPECT_EQ(link.rec_cmd("sr S1\r"), 0);
  EXPECT_EQ(s.reads, 1);
  EXPECT_EQ(clock.now - t0, 2);
}

// ---- OpenCom / CloseCom ----

TEST_F(LinkTest, OpenAndCloseResults) {
  port("COM1");
  EXPECT_FALSE(link.is_open());
  EXPECT_EQ(link.CloseCom(), 0);
  EXPECT_EQ(link.OpenCom("COM9"), 0);  // absent
  EXPECT_FALSE(link.is_open());
  EXPECT_EQ(link.CloseCom(), 0);
  EXPECT_EQ(link.OpenCom("0"), 0);
  EXPECT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_TRUE(link.is_open());
  EXPECT_TRUE(port("COM1").open);
  EXPECT_EQ(link.CloseCom(), 1);
  EXPECT_FALSE(port("COM1").open);
  EXPECT_EQ(link.CloseCom(), 0);
}

TEST_F(LinkTest, OpenComOnAHeldPortClosesItFirst) {
  port("COM1");
  port("COM2");
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  // The same port again: it would be busy if the old handle were kept.
  EXPECT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_EQ(link.OpenCom("COM2"), 1);
  EXPECT_FALSE(port("COM1").open);
  EXPECT_FALSE(backend.opened_while_held);
  // A failed open still releases the old port and leaves the link without one.
  EXPECT_EQ(link.OpenCom("COM7"), 0);
  EXPECT_FALSE(port("COM2").open);
  EXPECT_EQ(link.CloseCom(), 0);
}

TEST_F(LinkTest, DestroyingTheLinkClosesItsPort) {
  port("COM1");
  {
    Link other(backend, clock);
    ASSERT_EQ(other.OpenCom("COM1"), 1);
  }
  EXPECT_FALSE(port("COM1").open);
}

TEST_F(LinkTest, PortClaims) {
  port("COM1");
  port("COM2");
  Link other(backend, clock);

  // Without a hold the claim lives as long as the open port.
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_EQ(backend.claimed, std::set<std::string>{"COM1"});
  EXPECT_EQ(other.OpenCom("COM1"), 0) << "claimed by the first link";
  EXPECT_EQ(backend.opened.size(), 1u) << "a claimed port is not even opened";
  EXPECT_EQ(link.CloseCom(), 1);
  EXPECT_TRUE(backend.claimed.empty());
  EXPECT_EQ(link.OpenCom("COM9"), 0);  // absent: no claim is kept
  EXPECT_TRUE(backend.claimed.empty());

  // Held (an update): across CloseCom, a failed open and a reopen.
  link.hold_claims(true);
  ASSERT_EQ(link.OpenCom("COM1"), 1);
  EXPECT_EQ(link.CloseCom(), 1);
  EXPECT_EQ(other.OpenCom("COM1"), 0) << "the gap while the instrument restarts";
  EXPECT_EQ(link.OpenCom("COM9"), 0);
  EXPECT_EQ(link.OpenCom("COM1"), 1) << "the holder opens it again";
  EXPECT_EQ(backend.claimed, (std::set<std::string>{"COM1", "COM9"}));
  EXPECT_TRUE(link.holds_claim("COM1"));
  // The end of the hold releases all but the port still open.
  ASSERT_EQ(link.OpenCom("COM2"), 1);
  link.hold_claims(false);
  EXPECT_EQ(backend.claimed, std::set<std::string>{"COM2"});
  EXPECT_EQ(other.OpenCom("COM1"), 1);
  EXPECT_EQ(link.CloseCom(), 1);
  EXPECT_EQ(backend.claimed, std::set<std::string>{"COM1"});
}

// ---- open_port ----

class FakeSelector : public PortSelector {
 public:
  FakeSelector(std::vector<std::string> items, int selected, std::string text, std::string sel)
      : items(std::move(items)), selected(selected), text_(std::move(text)), sel(std::move(sel)) {}
  std::string text() override { return text_; }
  int selected_index() override { return selected; }
  int count() override { return static_cast<int>(items.size()); }
  void select(int index) override {
    if (index < 0 || index >= count()) return;
    selected = index;
    text_ = items[static_cast<size_t>(index)];
  }
  std::string selport() override { return sel; }
  void set_selport(const std::string& port) override { sel = port; }
  std::string entry(int index) override {
    return index >= 0 && index < count() ? items[static_cast<size_t>(index)] : std::string();
  }
  PortIdentity identity(int) override { return {}; }
  void set_text(const std::string& text) override {
    text_ = text;
    selected = -1;
  }

  std::vector<std::string> items;
  int selected;
  std::string text_;
  std::string sel;
};

TEST_F(LinkTest, OpenPortFindsTheInstrument) {
  Script& s = answering("COM3", "ok\r");
  FakeSelector ports({"COM1", "COM3"}, 1, "COM3", "COM3");
  EXPECT_EQ(link.open_port(ports), 0);
  EXPECT_TRUE(link.is_open());
  EXPECT_EQ(s.written, op_mach_command() + "balle\r");
  EXPECT_EQ(ports.sel, "COM3");
  EXPECT_EQ(ports.selected, 1);
}

TEST_F(LinkTest, OpenPortWithoutAnswerMovesTheSelection) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
    int selected;
    std::string text;
    std::string selport;
    int want_selected;
    std::string want_selport;
  };
  const Case cases[] = {
      {"next entry", {"COM1", "COM3", "COM5"}, 0, "COM1", "COM1", 1, "COM3"},
      {"last entry wraps to the first", {"COM1", "COM3", "COM5"}, 2, "COM5", "COM5", 0, "COM1"},
      {"none selected: the first", {"COM1", "COM3"}, -1, "COM3", "COM3", 0, "COM1"},
      {"one entry: itself", {"COM3"}, 0, "COM3", "COM3", 0, "COM3"},
      {"empty list: unchanged", {}, -1, "COM3", "COM3", -1, "COM3"},
      {"text differs from selport: unchanged", {"COM1", "COM3"}, 0, "COM1", "COM3", 0, "COM3"},
      {"selport 0 on an empty list", {}, -1, "0", "0", -1, "0"},
  };
  port("COM1");  // silent
  port("COM3");
  port("COM5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSelector ports(c.items, c.selected, c.text, c.selport);
    EXPECT_EQ(link.open_port(ports), 1);
    EXPECT_FALSE(link.is_open());
    EXPECT_EQ(ports.selected, c.want_selected);
    EXPECT_EQ(ports.sel, c.want_selport);
  }
}

TEST_F(LinkTest, OpenPortNeedsANonEmptyAnswerToBalle) {
  Script& s = port("COM1");
  // Answers the mode command only.
  s.on_write = [](Script& sc, const std::string& cmd) {
    if (cmd.rfind("op ", 0) == 0) sc.arrive(sc.clock.now + 1, "ok\r");
  };
  FakeSelector ports({"COM1", "COM2"}, 0, "COM1", "COM1");
  EXPECT_EQ(link.open_port(ports), 1);
  EXPECT_FALSE(s.open);
  EXPECT_EQ(ports.sel, "COM2");

  // Any text answers.
  s.on_write = [](Script& sc, const std::string& cmd) {
    if (cmd == "balle\r") sc.arrive(sc.clock.now + 1, "?\r");
  };
  ports.sel = ports.text_ = "COM1";
  ports.selected = 0;
  EXPECT_EQ(link.open_port(ports), 0);
  EXPECT_TRUE(s.open);
}

TEST_F(LinkTest, OpenPortOnAPortThatCannotBeOpenedSendsNothing) {
  FakeSelector ports({"COM1", "COM2"}, 0, "COM1", "COM1");
  const int64_t t0 = clock.now;
  EXPECT_EQ(link.open_port(ports), 1);
  EXPECT_EQ(backend.opened, std::vector<std::string>{"COM1"});
  EXPECT_EQ(clock.now, t0);
  EXPECT_EQ(ports.sel, "COM2");
}

// ---- access code ----

class AccessCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = getenv("MRX5_ACCESS_CODE")) saved_ = v;
  }
  void TearDown() override {
    if (saved_)
      setenv("MRX5_ACCESS_CODE", saved_->c_str(), 1);
    else
      unsetenv("MRX5_ACCESS_CODE");
  }
  std::optional<std::string> saved_;
};

TEST_F(AccessCodeTest, ComesFromTheEnvironmentWithTheDefaultOtherwise) {
  unsetenv("MRX5_ACCESS_CODE");
  EXPECT_EQ(access_code(), "HoppaLopp");
  EXPECT_EQ(op_mach_command(), "op HoppaLopp mach\r");
  EXPECT_EQ(access_code_problem(), "");
  setenv("MRX5_ACCESS_CODE", "Zq7-secret", 1);
  EXPECT_EQ(access_code(), "Zq7-secret");
  EXPECT_EQ(op_mach_command(), "op Zq7-secret mach\r");

  OnePort one;
  FakeSelector ports({"COM1"}, 0, "COM1", "COM1");
  one.link.open_port(ports);
  EXPECT_EQ(one.port.written.substr(0, 19), "op Zq7-secret mach\r");
}

TEST_F(AccessCodeTest, CodesThatCannotBeSentAreRefusedAndNeverSent) {
  struct Case {
    const char* name;
    std::string code;
    const char* reason;  // part of the message
  };
  const Case cases[] = {
      {"set but empty", "", "empty"},
      {"space", "Hoppa Lopp", "space"},
      {"leading space", " HoppaLopp", "space"},
      {"CR", "Hoppa\rbl", "control character"},
      {"LF", "Hoppa\nLopp", "control character"},
      {"tab", "Hoppa\tLopp", "control character"},
      {"DEL", "Hoppa\x7f", "control character"},
      {"outside ASCII", "Hopp\xc3\xa5", "outside ASCII"},
      {"too long", std::string(kAccessCodeMax + 1, 'x'), "too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("MRX5_ACCESS_CODE", c.code.c_str(), 1);
    const std::string problem = access_code_problem();
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    if (!c.code.empty()) {
      EXPECT_EQ(problem.find(c.code), std::string::npos) << "shows the code";
    }
    EXPECT_EQ(op_mach_command(), "");

    OnePort one;
    FakeSelector ports({"COM1", "COM2"}, 0, "COM1", "COM1");
    EXPECT_EQ(one.link.open_port(ports), 1);
    EXPECT_TRUE(one.backend.opened.empty()) << "the port is not even opened";
  }
  // The longest code that fits is sent whole.
  setenv("MRX5_ACCESS_CODE", std::string(kAccessCodeMax, 'x').c_str(), 1);
  EXPECT_EQ(access_code_problem(), "");
  EXPECT_EQ(op_mach_command().size() + 1, 1024u);
}

TEST_F(AccessCodeTest, TracesHideTheCodeByExactMatchOnly) {
  struct Case {
    const char* code;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"HoppaLopp", "op HoppaLopp mach", "op ***** mach"},
      {"HoppaLopp", "HoppaLopp", "*****"},
      {"HoppaLopp", "op HoppaLopp HoppaLopp", "op ***** *****"},
      {"HoppaLopp", "op HoppaLoppX mach", "op HoppaLoppX mach"},
      {"HoppaLopp", "ok", "ok"},
      {"a", "a bad mach", "***** bad mach"},  // a short code masks only itself
      {"ma", "op ma mach", "op ***** mach"},
      {"x", "", ""},
      {"x", "  x  ", "  *****  "},
  };
  for (const auto& c : cases) {
    setenv("MRX5_ACCESS_CODE", c.code, 1);
    EXPECT_EQ(hide_access_code(c.text), c.shown) << c.code << " in '" << c.text << "'";
  }
}

}  // namespace
}  // namespace mrx
