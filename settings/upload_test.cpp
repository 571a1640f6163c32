#include "settings/upload.h"

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "sim/sim_device.h"

namespace mrx {
namespace {

constexpr double kFt = 0.3048;

TEST(ReadAll, SendsOnlyTheGetsAndClampsToTheSpinnerRanges) {
  SimWorld w;
  SimSettings& s = w.dev.settings();
  s.alth_m = 4000 * kFt;  // 44 -> 37
  s.altl_m = 450 * kFt;   // 8
  s.clmbt_mps = 0;        // "off" -> 0 -> 2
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
  SettingsRecord set = initial_record();
  SettingsValues v{};
  EXPECT_FALSE(read_all(link, set, v, error));
  EXPECT_EQ(error, "the instrument did not answer \"gu alt\" (alt)");
  EXPECT_LT(w.clock.now_us(), int64_t{10'000'000});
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
