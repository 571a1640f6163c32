#include "settings/commands.h"

#include <gtest/gtest.h>

namespace mrx {
namespace {

TEST(Reading, IntegersAndTenths) {
  struct Case {
    const char* reply;
    int32_t integer, tenths;
  };
  const Case cases[] = {
      {"450", 450, 4500},   {"-400", -400, -4000}, {"2.5", 2, 25},     {"2.3", 2, 23},
      {"0.7", 0, 7},        {"1.59", 1, 15},       {"-0.5", 0, -5},    {"+12", 12, 120},
      {" 73", 73, 730},     {"73abc", 73, 730},    {"off", 0, 0},      {"", 0, 0},
      {".5", 0, 5},         {"-", 0, 0},           {"5.", 5, 50},      {"1e3", 1, 10},
      {"99999999999999999999", 1000000000, 1000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_integer(c.reply), c.integer) << c.reply;
    EXPECT_EQ(read_tenths(c.reply), c.tenths) << c.reply;
  }
}

TEST(Reading, KeywordsAreExactAndCaseSensitive) {
  struct Case {
    int field;
    const char* reply;
    int index;
  };
  const Case cases[] = {
      {F_alt, "meter", 1}, {F_alt, "METER", 0},  {F_alt, "meter ", 0}, {F_alt, "", 0},
      {F_roc, "mps", 1},   {F_bar, "hpa", 1},    {F_temp, "cent", 1},  {F_sog, "mph", 3},
      {F_sog, "kmh", 2},   {F_sog, "?", 0},      {F_aut, "timeout", 2}, {F_frs, "toffc", 3},
      {F_frs, "lapc", 4},  {F_frs, "lap/C", 0},  {F_aof, "on", 1},     {F_audio, "On", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(read_keyword(c.field, c.reply), c.index) << c.reply;
}

SettingsRecord units(int alt, int roc, int temp) {
  SettingsRecord r = initial_record();
  r[F_alt] = alt;
  r[F_roc] = roc;
  r[F_temp] = temp;
  return r;
}

TEST(Reading, PositionsOfValuesRead) {
  const SettingsRecord ft = units(0, 0, 0), m = units(1, 1, 1);
  struct Case {
    int field;
    const char* reply;
    const SettingsRecord* u;
    int32_t position;
  };
  const Case cases[] = {
      {F_alth, "-400", &ft, 0}, {F_alth, "-125", &m, 0},  {F_alth, "450", &ft, 8},
      {F_alth, "4000", &ft, 44}, {F_altl, "off", &ft, 0}, {F_alth, "-450", &ft, 0},
      {F_alth, "-500", &ft, -1}, {F_alth, "310", &m, 17},
      {F_clmb, "2.5", &m, 25},  {F_clmb, "110", &ft, 4},  {F_desc, "off", &m, 0},
      {F_clmbt, "off", &ft, 0}, {F_desct, "0.2", &m, 2},  {F_clmbt, "50", &ft, 2},
      {F_topt, "100", &m, 20},  {F_topt, "212", &ft, 36}, {F_topt, "off", &m, 0},
      {F_resp, "1.5", &ft, 15}, {F_dat, "17", &ft, 17},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply_position(c.field, c.reply, *c.u), c.position)
        << field_name(c.field) << " " << c.reply;
}

TEST(Reading, RepliesUnderstoodAsTheyStand) {
  const SettingsRecord ft = units(0, 0, 0), m = units(1, 1, 1);
  struct Case {
    int field;
    const char* reply;
    const SettingsRecord* u;
    bool understood;
  };
  const Case cases[] = {
      {F_alt, "meter", &ft, true},   {F_alt, "METER", &ft, false}, {F_alt, "", &ft, false},
      {F_sog, "kmh", &ft, true},     {F_frs, "lap/C", &ft, false}, {F_alth, "off", &ft, true},
      {F_alth, "-400", &ft, true},   {F_alth, "+12", &ft, true},   {F_alth, "450.0", &ft, false},
      {F_alth, "1e3", &ft, false},   {F_alth, " 73", &ft, false},  {F_alth, "73 ", &ft, false},
      {F_alth, "-", &ft, false},     {F_clmb, "2.5", &m, true},    {F_clmb, "2.5", &ft, false},
      {F_clmb, "2.", &m, false},     {F_clmb, ".5", &m, false},    {F_clmb, "2.57", &m, true},
      {F_resp, "1.5", &ft, true},    {F_resp, "1e1", &ft, false},  {F_resp, "12", &ft, true},
      {F_clmbt, "off", &ft, false},  {F_clmbt, "50", &ft, true},   {F_dat, "17", &ft, true},
      {F_dat, "off", &ft, false},    {F_top1, "off", &ft, true},   {F_top1, "0073", &ft, true},
      {F_topt, "off", &m, true},     {F_topt, "100", &m, true},    {F_topt, "100.5", &m, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply_understood(c.field, c.reply, *c.u), c.understood)
        << field_name(c.field) << " \"" << c.reply << "\"";
  EXPECT_EQ(expected_reply(F_alt, ft), "one of feet, meter");
  EXPECT_EQ(expected_reply(F_clmb, m), "off or a decimal number");
  EXPECT_EQ(expected_reply(F_desct, ft), "a whole number");
}

TEST(Reading, RepliesIntoTheRecord) {
  SettingsRecord set = initial_record();
  // Units read first are used by the conversions of the same upload.
  read_reply(F_alt, "feet", set);
  read_reply(F_temp, "fahr", set);
  EXPECT_EQ(read_reply(F_alth, "1000", set), 14);
  EXPECT_EQ(set[F_alth], 14);
  // topt keeps the degrees, the position is returned.
  EXPECT_EQ(read_reply(F_topt, "212", set), 36);
  EXPECT_EQ(set[F_topt], 212);
  EXPECT_EQ(read_reply(F_topt, "off", set), 0);
  EXPECT_EQ(set[F_topt], 0);
  EXPECT_EQ(read_reply(F_top2, "73", set), 73);
  EXPECT_EQ(read_reply(F_top3, "off", set), 0);
  EXPECT_EQ(read_reply(F_amb1, "", set), 0);
}

TEST(Commands, GetCommandsInUploadOrder) {
  const char* want[kFields] = {
      "gu alt\r",  "gu roc\r",   "gu bar\r",    "gu temp\r",   "gu sog\r",    "ga alth\r",
      "ga altl\r", "ga clmb\r",  "ga desc\r",   "ga topt\r",   "gf aut\r",    "gf frs\r",
      "gf aof\r",  "gf dat\r",   "gv resp\r",   "gv audio\r",  "gv clmbt\r",  "gv desct\r",
      "gt top 1\r", "gt top 2\r", "gt top 3\r", "gt top 4\r", "gt amb 1\r", "gt amb 2\r"};
  for (int f = 0; f < kFields; ++f) EXPECT_EQ(get_command(f), want[f]);
}

TEST(Commands, SpinnerTextsAndCommands) {
  const SettingsRecord ft = units(0, 0, 0), m = units(1, 1, 1);
  SettingsRecord none = ft;
  none[F_alt] = -1;
  struct Case {
    int field, p;
    const SettingsRecord* u;
    const char* text;
    const char* command;
  };
  const Case cases[] = {
      {F_alth, 0, &ft, "off", "sa alth -400\r"},     {F_alth, 0, &m, "off", "sa alth -125\r"},
      {F_alth, 1, &ft, "-300 ft", "sa alth -300\r"}, {F_alth, 37, &ft, "3300 ft", "sa alth 3300\r"},
      {F_altl, 17, &m, "300 m", "sa altl 300\r"},    {F_alth, 5, &none, "0 ?", "sa alth 0\r"},
      {F_clmb, 0, &ft, "off", "sa clmb 0\r"},        {F_clmb, 0, &m, "off", "sa clmb 0.0\r"},
      {F_clmb, 25, &m, "2.5 mps", "sa clmb 2.5\r"},  {F_desc, 4, &ft, "100 fpm", "sa desc 100\r"},
      {F_topt, 0, &ft, "off", "sa topt 176\r"},      {F_topt, 0, &m, "off", "sa topt 80\r"},
      {F_topt, 36, &ft, "212 F", "sa topt 212\r"},   {F_topt, 20, &m, "100 C", "sa topt 100\r"},
      {F_dat, 0, &ft, "WGS1984", "sf dat 0\r"},     {F_dat, 222, &ft, "222", "sf dat 222\r"},
      {F_resp, 12, &ft, "1.2 sec", "sv resp 1.2\r"}, {F_resp, 60, &ft, "6.0 sec", "sv resp 6.0\r"},
      {F_clmbt, 2, &ft, "50 fpm", "sv clmb 50\r"},    {F_desct, 100, &m, "10.0 mps", "sv desc 10.0\r"},
      {F_clmbt, 23, &m, "2.3 mps", "sv clmb 2.3\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_text(c.field, c.p, *c.u), c.text) << field_name(c.field) << "/" << c.p;
    EXPECT_EQ(set_command(c.field, c.p, *c.u), c.command) << field_name(c.field) << "/" << c.p;
  }
}

TEST(Commands, ListAndCodeCommands) {
  EXPECT_EQ(set_command(F_alt, 1, initial_record()), "su alt meter\r");
  EXPECT_EQ(set_command(F_alt, 0, initial_record()), "su alt feet\r");
  EXPECT_EQ(set_command(F_bar, 1, initial_record()), "su bar hpa\r");
  EXPECT_EQ(set_command(F_sog, 3, initial_record()), "su sog mph\r");
  EXPECT_EQ(set_command(F_sog, 7, initial_record()), "su sog knot\r");
  EXPECT_EQ(set_command(F_frs, 3, initial_record()), "sf frs toffc\r");
  EXPECT_EQ(set_command(F_frs, 4, initial_record()), "sf frs lapc\r");
  EXPECT_EQ(set_command(F_aof, 1, initial_record()), "sf aof on\r");
  EXPECT_EQ(set_command(F_audio, 1, initial_record()), "sv audio on\r");
  EXPECT_EQ(set_command(F_top1, 120, initial_record()), "st top 1 120\r");
  EXPECT_EQ(set_command(F_top4, 0, initial_record()), "st top 4 0\r");
  EXPECT_EQ(set_command(F_amb2, 9999, initial_record()), "st amb 2 9999\r");
}

TEST(Record, StartValues) {
  const SettingsRecord r = initial_record();
  const int32_t want[kFields] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 2, 4, 1, 0, 12, 0, 2, 2, 2, 0, 0, 0, 1, 2};
  for (int f = 0; f < kFields; ++f) EXPECT_EQ(r[f], want[f]) << field_name(f);
  for (int f = 0; f < kFields; ++f) EXPECT_EQ(field_by_name(field_name(f)), f);
  EXPECT_EQ(field_by_name("alth "), -1);
}

}  // namespace
}  // namespace mrx
