#include "settings/upload.h"

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "sim/sim_device.h"
#include "tests/support/reply_override.h"

namespace mrx {
namespace {

constexpr double kFt = 0.3048;

TEST(ReadAll, SendsOnlyTheGetsAndClampsToTheSpinnerRanges) {
  SimWorld w;
  SimSettings& s = w.dev.settings();
  s.alth_m = 4000 * kFt;  // 44 -> 37
  s.altl_m = 450 * kFt;   // 8
  s.resp_s = 0.5;         // 5 -> 12
  s.dat = 17;
  s.top[1] = 73;
  Link link(w.backend, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  SettingsRecord set = initial_record();
  SettingsValues v{};
  std::string error;
  ASSERT_TRUE(read_all(link, set, v, error)) << error;
  ASSERT_EQ(w.dev.received_lines().size(), 24u);
  for (int f = 0; f < kFields; ++f) EXPECT_EQ(w.dev.received_lines()[f] + "\r", get_command(f));
  EXPECT_EQ(v[F_alt], 0);
  EXPECT_EQ(v[F_alth], 37);
  EXPECT_EQ(set[F_alth], 44);  // the record keeps what was read
  EXPECT_EQ(v[F_altl], 8);
  EXPECT_EQ(v[F_clmbt], 2);
  EXPECT_EQ(v[F_resp], 12);
  EXPECT_EQ(v[F_dat], 17);
  EXPECT_EQ(v[F_top2], 73);
  EXPECT_EQ(shown_text(F_top2, v), "0073");
  EXPECT_EQ(shown_text(F_alth, v), "3300 ft");
}

TEST(ReadAll, ASilentInstrumentIsAnErrorNotZeros) {
  SimWorld w;
  w.dev.faults().silent = true;
  Link link(w.backend, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  std::string error;
  EXPECT_FALSE(enter_machine_mode(link, error));
  EXPECT_EQ(error, "the instrument did not answer \"md mach\"");
  SettingsRecord set = initial_record();
  SettingsValues v{};
  EXPECT_FALSE(read_all(link, set, v, error));
  EXPECT_EQ(error, "the instrument did not answer \"gu alt\" (alt)");
  EXPECT_EQ(w.dev.received_lines().size(), 2u);  // it stops at the first silence
}

TEST(ReadAll, APortThatNeverStopsSendingFailsInBoundedTime) {
  // A floating line or another device: the mode command and the first get
  // fail with empty replies instead of reading noise for ever.
  InstrumentOptions o;
  o.faults.babble = 0;
  SimWorld w(o);
  Link link(w.backend, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  std::string error;
  EXPECT_FALSE(enter_machine_mode(link, error));
  EXPECT_EQ(error, "the instrument sent noise without a line end after \"md mach\"");
  SettingsRecord set = initial_record();
  SettingsValues v{};
  EXPECT_FALSE(read_all(link, set, v, error));
  EXPECT_EQ(error, "the instrument sent noise without a line end after \"gu alt\" (alt)");
  EXPECT_LT(w.clock.now_us(), int64_t{10'000'000});
}

// The command line takes no guess: a reply that is not the setting's word or
// a plain number ends the reading at that get, naming the command and what
// came (escaped, cut short).
TEST(ReadAll, RepliesThatAreNotUnderstoodNameTheCommandAndTheReply) {
  struct Case {
    const char* command;
    std::string reply;
    const char* error;
  };
  const Case cases[] = {
      {"gu alt", "METER\r", "answered \"gu alt\" with \"METER\", not one of feet, meter (alt)"},
      {"gu alt", "fe", "answered \"gu alt\" with \"fe\", not one of feet, meter (alt)"},  // half
      {"gu roc", std::string("\0mps\r", 5), "answered \"gu roc\" with \"\\x00mps\", not one of fpm, mps"},
      {"ga alth", "12abc\r", "with \"12abc\", not off or a whole number (alth)"},
      {"ga clmb", "2.5\r", "with \"2.5\", not off or a whole number (clmb)"},  // fpm
      {"gv resp", "1e1\r", "with \"1e1\", not a decimal number (resp)"},
      {"gv clmbt", "off\r", "with \"off\", not a whole number (clmbt)"},
      {"gt top 1", std::string(300, 'x') + "\r",
       "with \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\", not off or a whole number (top1)"},
      {"gf dat", "", "the instrument did not answer \"gf dat\" (dat)"},
  };
  for (const Case& c : cases) {
    SimWorld w;
    testing::ReplyOverride port(w.backend);
    port.replies = {{c.command, c.reply}};
    Link link(port, w.clock);
    ASSERT_EQ(link.OpenCom("SIM"), 1);
    SettingsRecord set = initial_record();
    SettingsValues v{};
    std::string error;
    EXPECT_FALSE(read_all(link, set, v, error)) << c.command;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The gets before the one that failed reached the instrument, nothing after.
    int failed = 0;
    while (get_command(failed) != std::string(c.command) + "\r") ++failed;
    EXPECT_EQ(w.dev.received_lines().size(), static_cast<size_t>(failed)) << c.command;
  }
  // A mode reply led by a NUL is not an answer either; the message shows it.
  SimWorld w;
  testing::ReplyOverride port(w.backend);
  port.replies = {{"md mach", std::string("\0ok\r", 4)}};
  Link link(port, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  std::string error;
  EXPECT_FALSE(enter_machine_mode(link, error));
  EXPECT_EQ(error, "the instrument answered \"md mach\" with \"\\x00ok\"");
  // The reply as numbers read it would have been taken: 1e1 as 1.0 s.
  EXPECT_EQ(read_tenths("1e1"), 10);
}

TEST(ReadAll, MetricDefaultsInTheirUnits) {
  InstrumentOptions o;
  o.settings = metric_defaults();
  SimWorld w(o);
  Link link(w.backend, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  SettingsRecord set = initial_record();
  SettingsValues v{};
  std::string error;
  ASSERT_TRUE(read_all(link, set, v, error)) << error;
  EXPECT_EQ(settings_json(v),
            R"({"alt":"meter","roc":"mps","bar":"hpa","temp":"cent","sog":"kmh","alth":"off",)"
            R"("altl":"off","clmb":"off","desc":"off","topt":"off","aut":"timeout","frs":"lapc",)"
            R"("aof":"on","dat":0,"resp":1.2,"audio":"off","clmbt":0.2,"desct":0.2,"top1":2,)"
            R"("top2":0,"top3":0,"top4":0,"amb1":1,"amb2":2})");
}

TEST(Instrument, StaleSettingsFaultAnswersOkAndKeepsTheValue) {
  SimFaults f;
  std::string error;
  ASSERT_TRUE(parse_fault("stale-settings", f, error)) << error;
  EXPECT_TRUE(f.stale_settings);
  EXPECT_FALSE(parse_fault("stale-settings=1", f, error));
  InstrumentOptions o;
  o.faults = f;
  SimWorld w(o);
  Link link(w.backend, w.clock);
  ASSERT_EQ(link.OpenCom("SIM"), 1);
  EXPECT_STREQ(link.mrx_cmd("su alt meter\r", kSetWait), "ok");
  EXPECT_STREQ(link.mrx_cmd("sa alth 1000\r", kSetWait), "ok");
  EXPECT_STREQ(link.mrx_cmd("gu alt\r", kGetWait), "feet");
  EXPECT_STREQ(link.mrx_cmd("ga alth\r", kGetWait), "off");
  // Defaults are not settings commands: they still apply.
  EXPECT_STREQ(link.mrx_cmd("sd met\r", kDefaultsWait), "ok");
  EXPECT_STREQ(link.mrx_cmd("gu alt\r", kGetWait), "meter");
}

}  // namespace
}  // namespace mrx
