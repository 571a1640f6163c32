#include "sim/instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "loadfile/test_records.h"
#include "serial/link.h"
#include "tests/support/loadfile_builder.h"

namespace mrx {
namespace {

constexpr int64_t kMs = 1000;

// Talks to the model byte by byte on its own time line.
class Wire {
 public:
  explicit Wire(InstrumentOptions o = {}) : dev(std::move(o)) {}

  void send(std::string_view text) {
    dev.receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), now);
  }
  // Sends text and returns the raw bytes of one reply: up to a line end
  // ("\n\r" or "\r\n"), or whatever came within max_wait.
  std::string ask_raw(std::string_view text, int64_t max_wait = 10'000 * kMs) {
    sent_at = now;
    send(text);
    std::string out;
    const int64_t end = now + max_wait;
    while (now <= end) {
      uint8_t buf[64];
      size_t n = dev.take_output(buf, sizeof buf, now);
      out.append(reinterpret_cast<char*>(buf), n);
      if (n > 0) last_byte_at = now;
      if (out.size() >= 2 && (out.ends_with("\n\r") || out.ends_with("\r\n"))) break;
      auto next = dev.next_event_us();
      if (!next || *next > end) {
        now = end;
        break;
      }
      now = std::max(now, *next);
    }
    return out;
  }
  // The reply text without its line end.
  std::string ask(std::string_view command, int64_t max_wait = 10'000 * kMs) {
    std::string raw = ask_raw(std::string(command) + "\r", max_wait);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
    return raw;
  }
  void wait(int64_t us) {
    now += us;
    dev.advance(now);
  }
  // The time the last reply took, from the command's first byte.
  int64_t took() const { return last_byte_at - sent_at; }

  Instrument dev;
  int64_t now = 0;
  int64_t sent_at = 0;
  int64_t last_byte_at = 0;
};

InstrumentOptions in_bootloader() {
  InstrumentOptions o;
  o.start_mode = SimMode::bootloader;
  return o;
}

std::string op() { return std::string("op ") + kSimAccessCode + " mach"; }

using testing::s3_line;

// A small loadfile as the tool reads it: S0 CRC record, S3 records in two
// separate places (one unaligned), S7.
using testing::Loadfile;

Loadfile small_loadfile() {
  testing::LoadfileSpec fault;
  fault.records = 24;
  fault.byte = [](int i, int k) { return static_cast<uint8_t>(i * 16 + k * 3 + 1); };
  fault.extra = {{0x080A0002u, {0x12, 0x34, 0x56, 0x78}},
                {0x080FFFF0u, std::vector<uint8_t>(16, 0x5A)}};
  fault.s7 = "S70500000000FA";
  Loadfile f = testing::build_loadfile(fault);
  Image image;
  LoadResult r = read_loadfile(f.lines, image, kApplicationWindow);
  EXPECT_EQ(r.status, SR_OK);
  EXPECT_TRUE(loadfile_accepted(r, image_crc(image)));
  return f;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

// Brings a wire that has just sent a restart command past the restart.
void through_restart(Wire& w) {
  w.wait(20 * kMs + 10 * kMs);
  EXPECT_FALSE(w.dev.attached(w.now)) << "the port goes away during a restart";
  w.wait(1'500 * kMs);
  EXPECT_TRUE(w.dev.attached(w.now));
}

TEST(Instrument, WholeUpdateDialogue) {
  Loadfile lf = small_loadfile();
  Wire w;
  // Application.
  EXPECT_EQ(w.ask(op()), "ok");
  EXPECT_EQ(w.ask("balle"), "ok");
  EXPECT_EQ(w.ask("ver"), "?");
  const uint64_t first = w.dev.attachment();
  EXPECT_EQ(w.ask("bl"), "ok");
  through_restart(w);
  EXPECT_NE(w.dev.attachment(), first);
  EXPECT_EQ(w.dev.mode(), SimMode::bootloader);
  EXPECT_EQ(w.dev.restarts(), 1);

  // Bootloader: the access code is needed again after the restart.
  EXPECT_EQ(w.ask("ef 5"), "er");
  EXPECT_EQ(w.ask(op()), "ok");
  EXPECT_EQ(w.ask("md mach"), "ok");
  EXPECT_EQ(w.dev.machine_mode(), "mach");
  EXPECT_EQ(w.ask("ver"), w.dev.options().boot_version);
  for (int n = 5; n <= 11; ++n) {
    EXPECT_EQ(w.ask_raw("ef " + std::to_string(n) + "\r"), "ok\n\r") << n;
    // A few hundred ms, inside the link's 200-read wait of about 5 s.
    EXPECT_GE(w.took(), 200 * kMs);
    EXPECT_LT(w.took(), 4'000 * kMs);
  }
  for (uint32_t a = Instrument::kAppBase; a < Instrument::kFlashBase + Instrument::kFlashSize;
       a += 0x1000)
    ASSERT_EQ(w.dev.flash_at(a), 0xFF) << std::hex << a;
  EXPECT_EQ(w.ask("si crc 00000000"), "ok");
  EXPECT_EQ(w.dev.stored_crc(), 0u);
  // Lines 1 .. N-2, as the update sends them.
  for (size_t j = 1; j + 1 < lf.lines.size(); ++j) {
    ASSERT_EQ(w.ask_raw("sr " + lf.lines[j] + "\r"), "ok\n\r") << lf.lines[j];
    EXPECT_LT(w.took(), 25 * kMs);
  }
  EXPECT_EQ(w.ask("si crc auto"), "ok");
  EXPECT_GE(w.took(), 50 * kMs);
  EXPECT_EQ(w.ask("gi crc"), hex8(lf.crc));
  EXPECT_EQ(w.dev.stored_crc(), lf.crc);
  // The flash holds the loadfile image byte for byte.
  const auto& flash = w.dev.flash();
  EXPECT_TRUE(std::equal(lf.image.begin(), lf.image.end(),
                         flash.begin() + (Instrument::kAppBase - Instrument::kFlashBase)));

  EXPECT_EQ(w.ask("bt"), "ok");
  through_restart(w);
  EXPECT_EQ(w.dev.mode(), SimMode::application);
  EXPECT_EQ(w.ask("ver"), "?");
  EXPECT_EQ(w.ask("sn"), w.dev.options().serial_number);
  EXPECT_EQ(w.ask("vr"), w.dev.options().app_version);
  EXPECT_EQ(w.dev.restarts(), 2);
  EXPECT_EQ(w.dev.records_acknowledged(), lf.lines.size() - 2);
}

TEST(Instrument, CrcOfAnErasedApplicationIsThePublishedBlankValue) {
  Wire w(in_bootloader());
  w.ask(op());
  for (int n = 5; n <= 11; ++n) ASSERT_EQ(w.ask("ef " + std::to_string(n)), "ok");
  EXPECT_EQ(w.ask("si crc auto"), "ok");
  EXPECT_EQ(w.ask("gi crc"), "5F992ED8");
}

TEST(Instrument, Framing) {
  Wire w;
  // LF anywhere is ignored; the reply ends with LF CR.
  EXPECT_EQ(w.ask_raw("\nba\nlle\n\r"), "ok\n\r");
  // A line split over several writes.
  w.send("ve");
  w.wait(5 * kMs);
  EXPECT_EQ(w.ask_raw("r\r"), "?\n\r");
  // An empty line gets no reply.
  EXPECT_EQ(w.ask_raw("\r", 200 * kMs), "");
  // Unknown commands, and known ones with stray words.
  EXPECT_EQ(w.ask("hello"), "?");
  EXPECT_EQ(w.ask("ver 2"), "?");
  // An overlong line is refused as a whole, and the next line works.
  EXPECT_EQ(w.ask(std::string(5000, 'a')), "?");
  EXPECT_LE(w.dev.received_lines().back().size(), 100u);
  EXPECT_EQ(w.ask("balle"), "ok");
  // Replies come within a few ms.
  EXPECT_LT(w.took(), 10 * kMs);
}

TEST(Instrument, RecordsWhatItReceived) {
  Wire w;
  w.ask("balle");
  w.ask("gu alt");
  w.ask(op());
  ASSERT_EQ(w.dev.received_lines().size(), 3u);
  EXPECT_EQ(w.dev.received_lines()[0], "balle");
  EXPECT_EQ(w.dev.received_lines()[1], "gu alt");
  EXPECT_EQ(w.dev.received_lines()[2], op());
}

TEST(Instrument, TraceMasksTheAccessCode) {
  std::vector<std::string> trace;
  Wire w;
  w.dev.set_observer([&](bool in, std::string_view line) {
    trace.push_back((in ? "< " : "> ") + std::string(line));
  });
  w.ask(op());
  w.ask("op wrong mach");
  w.ask("ver");
  EXPECT_EQ(trace, (std::vector<std::string>{"< op ******** mach", "> ok", "< op ******** mach",
                                             "> er", "< ver", "> ?"}));
  EXPECT_EQ(mask_access_code("op  secret  mach"), "op ******** mach");
  EXPECT_EQ(mask_access_code("ver"), "ver");
}

TEST(Instrument, AccessCodeGuardsTheFlash) {
  InstrumentOptions o = in_bootloader();
  o.access_code = "Sesam";
  Wire w(o);
  EXPECT_EQ(w.ask("op Sesam2 mach"), "er");
  EXPECT_EQ(w.ask("ef 5"), "er");
  EXPECT_EQ(w.ask("si crc 00000000"), "er");
  EXPECT_EQ(w.ask("si crc auto"), "er");
  EXPECT_EQ(w.ask_raw("sr " + s3_line(0x08020000, {1, 2, 3, 4}) + "\r"), "er\n\r");
  EXPECT_EQ(w.dev.flash_at(0x08020000), 0x07) << "the old application is untouched";
  EXPECT_EQ(w.ask("op Sesam mach"), "ok");
  EXPECT_TRUE(w.dev.unlocked());
  EXPECT_EQ(w.ask("ef 5"), "ok");
  // A wrong code locks again.
  EXPECT_EQ(w.ask("op sesam mach"), "er");
  EXPECT_EQ(w.ask("ef 6"), "er");
}

TEST(Instrument, FactoryAccessCodeWhateverTheToolIsSetTo) {
  // The model has its own code; mrxsim hands it MRX5_ACCESS_CODE.
  ::setenv("MRX5_ACCESS_CODE", "Env-Code", 1);
  Wire e(in_bootloader());
  ::unsetenv("MRX5_ACCESS_CODE");
  EXPECT_EQ(e.ask("op Env-Code mach"), "er");
  EXPECT_EQ(e.ask("op HoppaLopp mach"), "ok");
}

TEST(Instrument, EraseAreas) {
  struct Case {
    int area;
    uint32_t base, size;
  };
  const Case cases[] = {{5, 0x08020000, 0x20000}, {6, 0x08040000, 0x20000},
                        {10, 0x080C0000, 0x20000}, {11, 0x080E0000, 0x20000}};
  for (const Case& c : cases) {
    Wire w(in_bootloader());
    w.ask(op());
    // Fill the whole application flash first: erase, then program a word at
    // each end of every area.
    for (int n = 5; n <= 11; ++n) ASSERT_EQ(w.ask("ef " + std::to_string(n)), "ok");
    for (int n = 5; n <= 11; ++n) {
      uint32_t b = 0, s = 0;
      ASSERT_TRUE(Instrument::area(n, b, s));
      ASSERT_EQ(w.ask_raw("sr " + s3_line(b, {1, 2, 3, 4}) + "\r"), "ok\n\r");
      ASSERT_EQ(w.ask_raw("sr " + s3_line(b + s - 4, {5, 6, 7, 8}) + "\r"), "ok\n\r");
    }
    EXPECT_EQ(w.ask("ef " + std::to_string(c.area)), "ok");
    EXPECT_EQ(w.dev.flash_at(c.base), 0xFF) << c.area;
    EXPECT_EQ(w.dev.flash_at(c.base + c.size - 1), 0xFF) << c.area;
    if (c.area > 5) {
      EXPECT_EQ(w.dev.flash_at(c.base - 1), 8) << "the area below is kept";
    }
    if (c.base + c.size < 0x08100000) {
      EXPECT_EQ(w.dev.flash_at(c.base + c.size), 1) << "the area above is kept";
    }
  }
  // The bootloader's own areas, unknown areas and non-numbers are refused.
  Wire w(in_bootloader());
  w.ask(op());
  const uint8_t boot_byte = w.dev.flash_at(0x08000000);
  for (const char* bad : {"ef 0", "ef 4", "ef 12", "ef -1", "ef x", "ef 05x"})
    EXPECT_EQ(w.ask(bad), "er") << bad;
  for (const char* bad : {"ef 5 6", "ef"}) EXPECT_EQ(w.ask(bad), "?") << bad;
  EXPECT_EQ(w.dev.flash_at(0x08000000), boot_byte);
}

TEST(Instrument, ProgrammingActsLikeFlash) {
  Wire w(in_bootloader());
  w.ask(op());
  for (int n = 5; n <= 11; ++n) w.ask("ef " + std::to_string(n));
  struct Case {
    std::string record;
    std::string ack;
    const char* why;
  };
  std::string bad_cs = s3_line(0x08030000, {1, 2, 3, 4});
  bad_cs.back() = bad_cs.back() == '0' ? '1' : '0';
  const Case cases[] = {
      {s3_line(0x08020000, {1, 2, 3, 4}), "ok\n\r", "erased bytes"},
      {s3_line(0x08020000, {1, 2, 3, 4}), "er\n\r", "the same bytes again: not erased"},
      {s3_line(0x08020002, {9, 9}), "er\n\r", "overlapping programmed bytes"},
      {s3_line(0x08020004, {9}), "ok\n\r", "the next byte, unaligned length"},
      {s3_line(0x0801FFFC, {1, 2, 3, 4}), "er\n\r", "bootloader area"},
      {s3_line(0x080FFFF0, std::vector<uint8_t>(16, 7)), "ok\n\r", "the last 16 bytes"},
      {s3_line(0x080FFFFC, {1, 2, 3, 4, 5, 6, 7, 8}), "er\n\r", "runs past the end"},
      {s3_line(0x08100000, {1, 2, 3, 4}), "er\n\r", "past the end"},
      {bad_cs, "er\n\r", "checksum"},
      {"S3" + s3_line(0x08030000, {1, 2, 3, 4}).substr(2, 6), "er\n\r", "short"},
      {"S30908030000zz020304CC", "er\n\r", "not hex"},
      {"S1130000000102030405060708090A0B0C0D0E0FA4", "er\n\r", "S1"},
      {"S00D000000004D5258355F992ED8C8", "ok\n\r", "S0 is taken and ignored"},
      {"S70500000000FA", "ok\n\r", "S7 is taken and ignored"},
      {"", "er\n\r", "empty"},
      {s3_line(0x08040000, {0xAA, 0xBB, 0xCC, 0xDD}) + "  ", "ok\n\r", "trailing blanks"},
  };
  for (const Case& c : cases) EXPECT_EQ(w.ask_raw("sr " + c.record + "\r"), c.ack) << c.why;
  EXPECT_EQ(w.dev.flash_at(0x08020000), 1);
  EXPECT_EQ(w.dev.flash_at(0x08020003), 4);
  EXPECT_EQ(w.dev.flash_at(0x08020004), 9);
  EXPECT_EQ(w.dev.flash_at(0x080FFFFF), 7);
  EXPECT_EQ(w.dev.flash_at(0x08040003), 0xDD);
  EXPECT_EQ(w.dev.flash_at(0x08030000), 0xFF);
}

TEST(Instrument, CrcCommands) {
  Wire w(in_bootloader());
  EXPECT_EQ(w.ask("gi crc"), hex8(w.dev.stored_crc()));
  w.ask(op());
  EXPECT_EQ(w.ask("si crc 1234abCD"), "ok");
  EXPECT_EQ(w.ask("gi crc"), "1234ABCD");
  for (const char* bad : {"si crc 1234", "si crc 12345678x", "si crc zzzzzzzz", "si crc"})
    EXPECT_NE(w.ask(bad), "ok") << bad;
  EXPECT_EQ(w.dev.stored_crc(), 0x1234ABCDu);
  EXPECT_EQ(w.ask("gi crc"), "1234ABCD");
}

TEST(Instrument, BootStartsTheApplicationOnlyWithAMatchingCrc) {
  // Untouched flash: the stored CRC matches, "bt" starts the application.
  Wire w(in_bootloader());
  EXPECT_EQ(w.ask("bt"), "ok");
  through_restart(w);
  EXPECT_EQ(w.dev.mode(), SimMode::application);
  // Cleared CRC: the bootloader starts again.
  Wire v(in_bootloader());
  v.ask(op());
  v.ask("si crc 00000000");
  EXPECT_EQ(v.ask("bt"), "ok");
  through_restart(v);
  EXPECT_EQ(v.dev.mode(), SimMode::bootloader);
  EXPECT_EQ(v.ask("ver"), v.dev.options().boot_version);
}

TEST(Instrument, RestartLosesWhatIsSentMeanwhile) {
  Wire w;
  w.ask("bl");
  w.wait(100 * kMs);
  ASSERT_FALSE(w.dev.attached(w.now));
  w.send("ver\r");
  EXPECT_EQ(w.dev.next_event_us().value_or(-1), 20 * kMs + w.last_byte_at + 1'500 * kMs);
  w.wait(1'500 * kMs);
  uint8_t buf[16];
  EXPECT_EQ(w.dev.take_output(buf, sizeof buf, w.now), 0u);
  EXPECT_EQ(w.ask("ver"), w.dev.options().boot_version);
  // "bl" in the bootloader is not a command.
  EXPECT_EQ(w.ask("bl"), "?");
  // Application commands are not known to the bootloader.
  EXPECT_EQ(w.ask("sn"), "?");
  EXPECT_EQ(w.ask("gu alt"), "?");
}

TEST(Instrument, WireTimeAtTheBaudRate) {
  InstrumentOptions o;
  o.baud = 9600;
  Wire w(o);
  // Exact 8N1 wire time of n bytes, to the microsecond.
  auto wire = [](int64_t n) { return (n * 10'000'000 + 4800) / 9600; };
  const int64_t reply = w.dev.options().timing.reply_us;
  // "balle\r" in (6 bytes), "ok\n\r" out (4 bytes), plus the reply time.
  EXPECT_EQ(w.ask_raw("balle\r"), "ok\n\r");
  EXPECT_EQ(w.took(), wire(6) + reply + wire(4));
  // Bytes written in one go still arrive one after the other: the first
  // line is complete when its fourth byte is in, the second after eight.
  w.now += 100 * kMs;
  const int64_t t0 = w.now;
  w.send("ver\rver\r");
  EXPECT_EQ(w.dev.next_event_us().value(), t0 + wire(4));
  w.now = t0 + wire(4);
  w.dev.advance(w.now);
  EXPECT_EQ(w.dev.received_lines().size(), 2u);
  EXPECT_EQ(w.dev.next_event_us().value(), w.now + reply + wire(1));
  // A write while the wire is still busy queues behind it, without drift:
  // 1000 bytes take exactly wire(1000).
  Wire v(o);
  const std::string text(999, 'x');
  for (size_t i = 0; i < text.size(); i += 7) {
    v.send(text.substr(i, 7));
    v.now += 3 * kMs;  // faster than the wire
  }
  ASSERT_LT(v.now, wire(999));
  EXPECT_EQ(v.ask_raw("\r", 100'000 * kMs), "?\n\r");
  EXPECT_EQ(v.last_byte_at, wire(1000) + reply + wire(3));
}

// Settings.

std::string get_all(Wire& w) {
  static const char* gets[] = {"gu alt",  "gu roc",   "gu bar",   "gu temp",  "gu sog",
                               "ga alth", "ga altl",  "ga clmb",  "ga desc",  "ga topt",
                               "gf aut",  "gf frs",   "gf aof",   "gf dat",   "gv resp",
                               "gv audio", "gv clmbt", "gv desct", "gt top 1", "gt top 2",
                               "gt top 3", "gt top 4", "gt amb 1", "gt amb 2"};
  std::string all;
  for (const char* g : gets) all += (all.empty() ? "" : ",") + w.ask(g);
  return all;
}

TEST(Instrument, SettingsDefaults) {
  Wire w;
  EXPECT_EQ(get_all(w), "feet,fpm,ihg,fahr,knot,off,off,off,off,off,timeout,lapc,on,0,1.2,off,"
                        "50,50,2,off,off,off,1,2");
  EXPECT_EQ(w.ask("sd met"), "ok");
  EXPECT_EQ(get_all(w), "meter,mps,hpa,cent,kmh,off,off,off,off,off,timeout,lapc,on,0,1.2,off,"
                        "0.2,0.2,2,off,off,off,1,2");
  EXPECT_EQ(w.ask("sa alth 500"), "ok");
  EXPECT_EQ(w.ask("sd imp"), "ok");
  EXPECT_EQ(w.ask("ga alth"), "off");
  EXPECT_EQ(w.ask("gu alt"), "feet");
}

TEST(Instrument, SettingsSetAndGet) {
  struct Case {
    std::vector<std::string> sets;  // each answered "ok"
    std::string get;
    std::string reply;
  };
  const Case cases[] = {
      {{"su alt meter"}, "gu alt", "meter"},
      {{"su sog mph"}, "gu sog", "mph"},
      {{"su bar hpa"}, "gu bar", "hpa"},
      {{"sa alth 3300"}, "ga alth", "3300"},
      {{"sa alth 3300", "su alt meter"}, "ga alth", "1006"},  // kept in SI, shown in the unit
      {{"sa alth -400"}, "ga alth", "off"},
      {{"sa alth -300"}, "ga alth", "-300"},
      {{"su alt meter", "sa altl -125"}, "ga altl", "off"},
      {{"su alt meter", "sa altl 300"}, "ga altl", "300"},
      {{"su alt meter", "sa altl 300", "su alt feet"}, "ga altl", "984"},
      {{"sa clmb 100"}, "ga clmb", "100"},
      {{"sa clmb 0"}, "ga clmb", "off"},
      {{"su roc mps", "sa desc 2.5"}, "ga desc", "2.5"},
      {{"su roc mps", "sa desc 2.5", "su roc fpm"}, "ga desc", "492"},
      {{"su roc mps", "sa clmb 10.0"}, "ga clmb", "10.0"},
      {{"sa topt 212"}, "ga topt", "212"},
      {{"sa topt 212", "su temp cent"}, "ga topt", "100"},
      {{"su temp cent", "sa topt 81"}, "ga topt", "81"},
      {{"su temp cent", "sa topt 80"}, "ga topt", "off"},
      {{"sa topt 176"}, "ga topt", "off"},
      {{"sa topt 177"}, "ga topt", "177"},
      {{"sa topt 212", "sa topt 0"}, "ga topt", "off"},
      {{"sa topt 212", "sa topt off"}, "ga topt", "off"},
      {{"sf aut static"}, "gf aut", "static"},
      {{"sf frs toffc"}, "gf frs", "toffc"},
      {{"sf aof off"}, "gf aof", "off"},
      {{"sf dat 222"}, "gf dat", "222"},
      {{"sv resp 1.5"}, "gv resp", "1.5"},
      {{"sv resp 6.0"}, "gv resp", "6.0"},
      {{"sv audio on"}, "gv audio", "on"},
      {{"sv clmb 125"}, "gv clmbt", "125"},
      {{"su roc mps", "sv desc 0.7"}, "gv desct", "0.7"},
      {{"su roc mps", "sv desc 0.7"}, "ga desc", "off"},  // the alarm is another setting
      {{"st top 2 73"}, "gt top 2", "73"},
      {{"st top 1 0"}, "gt top 1", "off"},
      {{"st amb 2 9999"}, "gt amb 2", "9999"},
  };
  for (const Case& c : cases) {
    Wire w;
    std::string what;
    for (const std::string& s : c.sets) {
      EXPECT_EQ(w.ask(s), "ok") << s;
      what += s + "; ";
    }
    EXPECT_EQ(w.ask(c.get), c.reply) << what << c.get;
  }
}

TEST(Instrument, SettingsRefuseBadValues) {
  const char* refused[] = {
      "su alt METER", "su alt",        "su sog fast",  "sa alth 3400", "sa alth -401",
      "sa alth 12a",  "sa alth",       "sa clmb 2001", "sa clmb -25",  "sa topt 175",
      "sa topt 303",  "sf aut maybe",  "sf dat 223",   "sf dat 1.5",   "sf dat -1",
      "sv resp 1.1",  "sv resp 6.1",   "sv resp fast", "sv clmbt 50",  "st top 5 1",
      "st top 0 1",   "st amb 3 1",    "st top 1 10000", "st top 1 -1", "st amb 1 x",
      "sa nothing 1", "sv audio loud", "sa clmb nan",  "sa clmb inf",  "sa alth 1e3",
  };
  Wire w;
  const std::string before = get_all(w);
  for (const char* r : refused) EXPECT_EQ(w.ask(r), "er") << r;
  EXPECT_EQ(get_all(w), before);
  // In metres and m/s other ranges hold.
  w.ask("su alt meter");
  w.ask("su roc mps");
  w.ask("su temp cent");
  for (const char* r : {"sa alth 1001", "sa alth -126", "sa clmb 10.1", "sa topt 151", "sa topt 79"})
    EXPECT_EQ(w.ask(r), "er") << r;
  for (const char* r : {"gu", "gu height", "gt top", "gt top 9", "gv clmb", "ga alth 1"})
    EXPECT_EQ(w.ask(r), "?") << r;
}

// Faults.

TEST(InstrumentFaults, Parse) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"silent", true},           {"refuse-erase=7", true},     {"refuse-clear-crc", true},
      {"refuse-set-crc", true},   {"nak-every=3", true},        {"wrong-crc", true},
      {"silent-after-boot", true}, {"back-to-bootloader", true}, {"unplug-after=100", true},
      {"slow-replies", true},     {"refuse-erase", false},      {"refuse-erase=x", false},
      {"nak-every=0", false},     {"nak-every=-2", false},      {"silent=1", false},
      {"loud", false},            {"", false},                  {"unplug-after=", false},
      {"babble", true},           {"babble=40", true},          {"babble=0", false},
      {"babble=", false},         {"crc-not-hex", true},        {"crc-not-hex=1", false},
  };
  for (const Case& c : cases) {
    SimFaults f;
    std::string error;
    EXPECT_EQ(parse_fault(c.text, f, error), c.ok) << c.text;
    EXPECT_EQ(error.empty(), c.ok) << c.text;
  }
  SimFaults f;
  std::string error;
  ASSERT_TRUE(parse_fault("refuse-erase=7", f, error));
  ASSERT_TRUE(parse_fault("nak-every=3", f, error));
  EXPECT_EQ(f.refuse_erase, 7);
  EXPECT_EQ(f.nak_every, 3);
  EXPECT_FALSE(f.silent);
  EXPECT_EQ(f.babble, -1);
  ASSERT_TRUE(parse_fault("babble", f, error));
  EXPECT_EQ(f.babble, 0);
}

TEST(InstrumentFaults, ParserAndHelpComeFromOneTable) {
  // Every fault of the table parses as the help writes it and sets its
  // field, and the help has one entry for it.
  const std::string help = fault_help();
  for (const SimFaultSpec& fault : sim_fault_table()) {
    const std::string shown = std::string(fault.name) + (fault.bare ? "[=N]" : fault.number ? "=N" : "");
    EXPECT_NE(("\n" + help).find("\n  " + shown + " "), std::string::npos) << shown;
    SimFaults f;
    std::string error;
    const std::string text =
        fault.number ? std::string(fault.name) + "=" + std::to_string(fault.lowest + 2) : fault.name;
    ASSERT_TRUE(parse_fault(text, f, error)) << text << ": " << error;
    if (fault.number)
      EXPECT_EQ(f.*fault.number, fault.lowest + 2) << text;
    else
      EXPECT_TRUE(f.*fault.flag) << text;
  }
  // The slow faults' help gives the timing in use.
  SimTiming t;
  t.slow_reply_us = 75'000;
  t.slow_gap_us = 1'500;
  t.slow_ack_gap_us = 7'000;
  const std::string slow = fault_help(t);
  for (const char* want : {"75 ms late", "1.5 ms a byte", "7 ms a byte"})
    EXPECT_NE(slow.find(want), std::string::npos) << want << "\n" << slow;
}

InstrumentOptions faulty(const char* name, SimMode mode = SimMode::bootloader) {
  InstrumentOptions o;
  o.start_mode = mode;
  std::string error;
  EXPECT_TRUE(parse_fault(name, o.faults, error)) << error;
  return o;
}

void erase_all(Wire& w) {
  w.ask(op());
  for (int n = 5; n <= 11; ++n) ASSERT_EQ(w.ask("ef " + std::to_string(n)), "ok");
}

TEST(InstrumentFaults, Silent) {
  Wire w(faulty("silent", SimMode::application));
  EXPECT_EQ(w.ask_raw("balle\r", 2'000 * kMs), "");
  EXPECT_EQ(w.ask_raw("ver\r", 2'000 * kMs), "");
  EXPECT_EQ(w.dev.received_lines().size(), 2u);
}

TEST(InstrumentFaults, RefuseErase) {
  Wire w(faulty("refuse-erase=7"));
  w.ask(op());
  EXPECT_EQ(w.ask("ef 5"), "ok");
  EXPECT_EQ(w.ask("ef 6"), "ok");
  EXPECT_EQ(w.ask("ef 7"), "er");
  EXPECT_EQ(w.ask("ef 8"), "ok");
}

TEST(InstrumentFaults, RefuseClearAndSetCrc) {
  Wire c(faulty("refuse-clear-crc"));
  c.ask(op());
  const uint32_t before = c.dev.stored_crc();
  EXPECT_EQ(c.ask("si crc 00000000"), "er");
  EXPECT_EQ(c.dev.stored_crc(), before);
  EXPECT_EQ(c.ask("si crc auto"), "ok");

  Wire s(faulty("refuse-set-crc"));
  s.ask(op());
  EXPECT_EQ(s.ask("si crc 00000000"), "ok");
  EXPECT_EQ(s.ask("si crc auto"), "er");
  EXPECT_EQ(s.dev.stored_crc(), 0u);
}

TEST(InstrumentFaults, NakEveryNthRecordYetProgramsIt) {
  Wire w(faulty("nak-every=3"));
  erase_all(w);
  std::vector<std::string> acks;
  for (uint32_t i = 0; i < 7; ++i) {
    const std::string record = s3_line(0x08020000 + 4 * i, {uint8_t(i + 1), 0, 0, 0});
    acks.push_back(w.ask_raw("sr " + record + "\r"));
  }
  EXPECT_EQ(acks, (std::vector<std::string>{"ok\n\r", "ok\n\r", "ok\r\n", "ok\n\r", "ok\n\r",
                                            "ok\r\n", "ok\n\r"}));
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(w.dev.flash_at(0x08020000 + 4 * i), i + 1);
}

TEST(InstrumentFaults, WrongCrc) {
  Wire w(faulty("wrong-crc"));
  erase_all(w);
  EXPECT_EQ(w.ask("si crc auto"), "ok");
  EXPECT_NE(w.ask("gi crc"), "5F992ED8");
  // The bootloader itself does not trust it either.
  w.ask("bt");
  through_restart(w);
  EXPECT_EQ(w.dev.mode(), SimMode::bootloader);
}

TEST(InstrumentFaults, SilentAfterBoot) {
  Wire w(faulty("silent-after-boot", SimMode::application));
  EXPECT_EQ(w.ask("ver"), "?") << "silent only after a boot from the bootloader";
  w.ask("bl");
  through_restart(w);
  EXPECT_EQ(w.ask("ver"), w.dev.options().boot_version);
  EXPECT_EQ(w.ask("bt"), "ok");
  through_restart(w);
  EXPECT_EQ(w.dev.mode(), SimMode::application);
  EXPECT_EQ(w.ask_raw("balle\r", 2'000 * kMs), "");
  EXPECT_EQ(w.ask_raw("ver\r", 2'000 * kMs), "");
}

TEST(InstrumentFaults, BackToBootloader) {
  Wire w(faulty("back-to-bootloader"));
  EXPECT_EQ(w.ask("bt"), "ok");
  through_restart(w);
  EXPECT_EQ(w.dev.mode(), SimMode::bootloader);
  EXPECT_EQ(w.ask("ver"), w.dev.options().boot_version);
  EXPECT_EQ(w.dev.restarts(), 1);
}

TEST(InstrumentFaults, UnplugAfterRecords) {
  Wire w(faulty("unplug-after=2"));
  erase_all(w);
  EXPECT_EQ(w.ask_raw("sr " + s3_line(0x08020000, {1, 2, 3, 4}) + "\r"), "ok\n\r");
  EXPECT_EQ(w.ask_raw("sr " + s3_line(0x08020004, {1, 2, 3, 4}) + "\r"), "ok\n\r");
  w.wait(5 * kMs);
  EXPECT_FALSE(w.dev.attached(w.now));
  EXPECT_EQ(w.ask_raw("sr " + s3_line(0x08020008, {1, 2, 3, 4}) + "\r", 100 * kMs), "");
  w.wait(60'000 * kMs);
  EXPECT_FALSE(w.dev.attached(w.now)) << "unplugged for good";
  EXPECT_TRUE(w.dev.unplugged());
  EXPECT_FALSE(w.dev.next_event_us().has_value());
}

TEST(InstrumentFaults, SlowReplies) {
  Wire w(faulty("slow-replies"));
  EXPECT_EQ(w.ask("balle"), "ok");
  EXPECT_GE(w.took(), 60 * kMs);
  // Inside the link's allowance for wait count 2: three 25 ms reads after 10 ms.
  EXPECT_LT(w.took(), 85 * kMs);
  erase_all(w);
  // The acknowledgement trickles in but is whole within one 25 ms read.
  EXPECT_EQ(w.ask_raw("sr " + s3_line(0x08020000, {1, 2, 3, 4}) + "\r"), "ok\n\r");
  EXPECT_GE(w.took(), 10 * kMs);
  EXPECT_LT(w.took(), 25 * kMs);
}

// Bytes the port sends from now for us microseconds, without sending anything.
std::string listen(Wire& w, int64_t us) {
  std::string out;
  const int64_t end = w.now + us;
  while (w.now < end) {
    uint8_t buf[256];
    size_t n = w.dev.take_output(buf, sizeof buf, w.now);
    out.append(reinterpret_cast<char*>(buf), n);
    if (n == sizeof buf) continue;
    auto next = w.dev.next_event_us();
    w.now = next ? std::min(std::max(*next, w.now + 1), end) : end;
  }
  return out;
}

TEST(InstrumentFaults, BabbleNeverStopsAtAboutWireSpeed) {
  for (int baud : {0, 115200, 9600}) {
    SCOPED_TRACE(baud);
    InstrumentOptions o = faulty("babble", SimMode::application);
    o.baud = baud;
    Wire w(o);
    w.now = 5'000'000 * kMs / 1000;  // the time axis need not start at 0
    const std::string noise = listen(w, 100 * kMs);
    // 100 ms of 10-bit bytes: 1152 at 115200 (87 us each without --baud).
    const size_t want = baud == 9600 ? 96 : 1150;
    EXPECT_NEAR(static_cast<double>(noise.size()), static_cast<double>(want), 3.0);
    EXPECT_EQ(noise.find_first_of("\r\n"), std::string::npos);
    EXPECT_GT(std::set<char>(noise.begin(), noise.end()).size(), std::min<size_t>(want, 254) / 2)
        << "noise, not one byte";
    ASSERT_TRUE(w.dev.next_event_us().has_value());
    EXPECT_FALSE(listen(w, 10 * kMs).empty()) << "and it goes on";
  }
}

TEST(InstrumentFaults, BabbleAfterTheNthRecordAndAcrossARestart) {
  Wire w(faulty("babble=2"));
  erase_all(w);
  EXPECT_TRUE(listen(w, 50 * kMs).empty());
  EXPECT_EQ(w.ask_raw("sr " + s3_line(0x08020000, {1, 2, 3, 4}) + "\r"), "ok\n\r");
  // The acknowledgement of the second record is whole; the noise follows it.
  EXPECT_EQ(w.ask_raw("sr " + s3_line(0x08020004, {1, 2, 3, 4}) + "\r").substr(0, 4), "ok\n\r");
  const std::string after = listen(w, 10 * kMs);
  EXPECT_GT(after.size(), 100u);
  EXPECT_EQ(after.find_first_of("\r\n"), std::string::npos);
  // The instrument still works underneath: "bt" restarts it and the noise
  // resumes once the port is back.
  w.send("bt\r");
  through_restart(w);
  EXPECT_GT(listen(w, 10 * kMs).size(), 100u);
}

std::string record_cmd(uint32_t address) {
  return "sr " + s3_line(address, {1, 2, 3, 4}) + "\r";
}

TEST(InstrumentFaults, PowerLossKeepsTheFlashAndPowerUpChecksTheStoredCrc) {
  // Lines: op, 7 erases, clear, one record; the power fails as the second
  // record arrives.
  Wire w(faulty("power-loss=11"));
  erase_all(w);
  EXPECT_EQ(w.ask("si crc 00000000"), "ok");
  EXPECT_EQ(w.ask_raw(record_cmd(0x08020000)), "ok\n\r");
  EXPECT_EQ(w.ask_raw(record_cmd(0x08020004), 50 * kMs), "") << "lost with the power";
  EXPECT_FALSE(w.dev.attached(w.now));
  EXPECT_FALSE(w.dev.powered());
  w.wait(1'500 * kMs);  // the restart time
  EXPECT_TRUE(w.dev.attached(w.now));
  EXPECT_EQ(w.dev.mode(), SimMode::bootloader) << "stored CRC 0 does not match";
  EXPECT_EQ(w.dev.flash_at(0x08020000), 1);
  EXPECT_EQ(w.dev.flash_at(0x08020004), 0xFF);
  EXPECT_FALSE(w.dev.unlocked());

  // An intact application starts at power-up, whatever ran before.
  Wire a(in_bootloader());
  a.dev.power_off(a.now);
  a.wait(60'000 * kMs);
  EXPECT_FALSE(a.dev.attached(a.now)) << "off until powered on";
  a.dev.power_on(a.now);
  EXPECT_TRUE(a.dev.attached(a.now));
  EXPECT_EQ(a.dev.mode(), SimMode::application);
}

TEST(InstrumentFaults, PortRenameAndLongRestart) {
  Wire w(faulty("port-rename=2", SimMode::application));
  EXPECT_EQ(w.ask("balle"), "ok");
  EXPECT_EQ(w.ask_raw("ver\r", 50 * kMs), "");
  EXPECT_FALSE(w.dev.attached(w.now));
  w.wait(1'500 * kMs);
  EXPECT_TRUE(w.dev.attached(w.now));
  EXPECT_EQ(w.dev.renames(), 1);
  EXPECT_EQ(w.dev.mode(), SimMode::application) << "the device ran on";

  Wire l(faulty("long-restart=1", SimMode::application));
  l.ask("bl");
  l.wait(20'000 * kMs);
  EXPECT_FALSE(l.dev.attached(l.now));
  l.wait(10'100 * kMs);
  EXPECT_TRUE(l.dev.attached(l.now));
  EXPECT_EQ(l.dev.mode(), SimMode::bootloader);
}

TEST(InstrumentFaults, AcknowledgementsLostLateAndTwice) {
  struct Case {
    const char* fault;
    std::string first_read;  // within 50 ms
    std::string later;
    int programmed;
  };
  const Case cases[] = {
      {"lose-ack=2", "", "", 1},
      {"late-ack=2", "", "ok\n\r", 1},
      {"dup-ack=2", "ok\n\rok\n\r", "", 1},
      {"mute-after=1", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Wire w(faulty(c.fault));
    erase_all(w);
    EXPECT_EQ(w.ask_raw(record_cmd(0x08020000)), "ok\n\r");
    EXPECT_EQ(w.ask_raw(record_cmd(0x08020004), 50 * kMs), c.first_read);
    EXPECT_EQ(listen(w, 100 * kMs), c.later);
    EXPECT_EQ(w.dev.flash_at(0x08020004), c.programmed ? 1 : 0xFF);
  }
  Wire m(faulty("mute-after=1"));
  erase_all(m);
  m.ask_raw(record_cmd(0x08020000));
  EXPECT_EQ(m.ask_raw("balle\r", 1'000 * kMs), "") << "nothing at all is answered";
}

TEST(InstrumentFaults, FlippedBytesBothWays) {
  // A bit of the record's first hex digit ("sr S3..." byte 5): the checksum
  // no longer holds, the record is refused and nothing is programmed.
  Wire r(faulty("flip-record=1"));
  erase_all(r);
  EXPECT_EQ(r.ask_raw(record_cmd(0x08020000)), "er\n\r");
  EXPECT_EQ(r.dev.flash_at(0x08020000), 0xFF);
  EXPECT_EQ(r.ask_raw(record_cmd(0x08020004)), "ok\n\r") << "only that one";
  // The CR of a record flipped: it runs into the next line.
  InstrumentOptions o = faulty("flip-record=1");
  const std::string rec = record_cmd(0x08020000);
  o.faults.flip_at = rec.size() - 1;
  Wire cr(o);
  erase_all(cr);
  EXPECT_EQ(cr.ask_raw(rec, 50 * kMs), "");
  EXPECT_EQ(cr.ask_raw(record_cmd(0x08020004)), "er\n\r");

  InstrumentOptions p = faulty("flip-reply=2");
  p.faults.flip_at = 0;
  Wire rep(p);
  EXPECT_EQ(rep.ask("balle"), "ok");
  EXPECT_EQ(rep.ask("balle"), "nk");
  EXPECT_EQ(rep.ask("balle"), "ok");
}

TEST(InstrumentFaults, SlowerBabblePaces) {
  struct Case {
    const char* fault;
    size_t bytes_in_200_ms;
  };
  for (const Case& c : {Case{"babble-fast=1", 3225}, Case{"babble-trickle=1", 10}}) {
    SCOPED_TRACE(c.fault);
    Wire w(faulty(c.fault));
    erase_all(w);
    EXPECT_EQ(w.ask_raw(record_cmd(0x08020000)).substr(0, 4), "ok\n\r");
    listen(w, 1 * kMs);
    const std::string noise = listen(w, 200 * kMs);
    EXPECT_NEAR(static_cast<double>(noise.size()), static_cast<double>(c.bytes_in_200_ms), 2.0);
    EXPECT_EQ(noise.find_first_of("\r\n"), std::string::npos);
  }
}

TEST(InstrumentFaults, StallStopsReading) {
  Wire w(faulty("stall=2", SimMode::application));
  EXPECT_EQ(w.ask("balle"), "ok");
  EXPECT_TRUE(w.dev.reading());
  EXPECT_EQ(w.ask_raw("balle\r", 50 * kMs), "");
  EXPECT_FALSE(w.dev.reading());
  EXPECT_EQ(w.ask_raw("balle\r", 50 * kMs), "");
  // A power cycle ends it.
  w.dev.power_off(w.now);
  w.dev.power_on(w.now);
  EXPECT_EQ(w.ask("balle"), "ok");
}

TEST(InstrumentFaults, CrcAndIdentityRepliesAndRefusedAccess) {
  struct Case {
    const char* fault;
    SimMode mode;
    const char* command;
    std::string reply;
  };
  const Case cases[] = {
      {"crc-garbage", SimMode::bootloader, "gi crc", "\x8f%Zq\xe3!\x01k"},
      {"crc-short", SimMode::bootloader, "gi crc", "0"},  // first five digits, below
      {"crc-wrong-reply", SimMode::bootloader, "gi crc", ""},
      {"id-garbage", SimMode::application, "sn", "\xfe\x01#\x7f\xc3\x9f\x1b[2J\x08\xff"},
      {"id-garbage", SimMode::application, "vr", "\xfe\x01#\x7f\xc3\x9f\x1b[2J\x08\xff"},
      {"id-silent", SimMode::application, "sn", ""},
      {"refuse-access", SimMode::bootloader, "op HoppaLopp mach", "er"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " " + c.command);
    Wire plain(in_bootloader());
    const std::string right = plain.ask("gi crc");
    Wire w(faulty(c.fault, c.mode));
    const std::string got = w.ask(c.command, 200 * kMs);
    if (std::string(c.fault) == "crc-short")
      EXPECT_EQ(got, right.substr(0, 5));
    else if (std::string(c.fault) == "crc-wrong-reply")
      EXPECT_TRUE(got.size() == 8 && got != right) << got;
    else
      EXPECT_EQ(got, c.reply);
  }
  Wire w(faulty("refuse-access"));
  w.ask(op());
  EXPECT_FALSE(w.dev.unlocked());
  EXPECT_EQ(w.ask("ef 5"), "er");
}

TEST(InstrumentFaults, PowerCutDuringAFlashOperationLeavesItHalfDone) {
  // During the erase of area 5 (400 ms): its first part erased, the rest
  // as it was.
  InstrumentOptions e = faulty("power-loss=5");
  e.faults.cut_after_us = 200 * kMs;
  Wire w(e);
  w.ask(op());
  EXPECT_EQ(w.ask("ef 5"), "ok");
  EXPECT_EQ(w.ask_raw(record_cmd(0x08020000)), "ok\n\r");
  EXPECT_EQ(w.ask_raw(record_cmd(0x0803FFF0)), "ok\n\r");
  w.send("ef 5\r");
  w.wait(300 * kMs);
  EXPECT_FALSE(w.dev.powered());
  EXPECT_EQ(w.dev.flash_at(0x08020000), 0xFF) << "the area's start is erased";
  EXPECT_EQ(w.dev.flash_at(0x0803FFF0), 1) << "its end is not";

  // During "si crc auto" (100 ms): the CRC is not stored; at power-up the
  // bootloader runs although the flash is whole.
  InstrumentOptions c = faulty("power-loss=3");
  c.faults.cut_after_us = 50 * kMs;
  c.faults.power_off_us = 0;
  Wire k(c);
  k.ask(op());
  EXPECT_EQ(k.ask("si crc 00000000"), "ok");
  k.send("si crc auto\r");
  k.wait(100 * kMs);
  EXPECT_EQ(k.dev.stored_crc(), 0u);
  EXPECT_EQ(k.dev.mode(), SimMode::bootloader);

  // After its reply it is done.
  InstrumentOptions d = faulty("power-loss=3");
  d.faults.cut_after_us = 150 * kMs;
  d.faults.power_off_us = 0;
  Wire done(d);
  done.ask(op());
  done.ask("si crc 00000000");
  done.send("si crc auto\r");
  done.wait(200 * kMs);
  EXPECT_EQ(done.dev.stored_crc(), done.dev.flash_crc());
  EXPECT_EQ(done.dev.mode(), SimMode::application);
}

}  // namespace
}  // namespace mrx
