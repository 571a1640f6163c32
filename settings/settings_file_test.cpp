#include "settings/settings_file.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace mrx {
namespace {

// Every setting away from its start value, in metric units.
SettingsValues sample() {
  SettingsValues v{};
  const int32_t values[kFields] = {1, 1, 1, 1, 2, 17, 3, 25, 100, 20, 1, 3, 0,
                                   17, 15, 1, 2, 23, 120, 73, 0, 9999, 1, 2};
  for (int f = 0; f < kFields; ++f) v[static_cast<size_t>(f)] = values[f];
  return v;
}

std::string file_text(const std::string& settings_body,
                      const std::string& head = R"("format": "mrx5-settings", "version": 1,)") {
  return "{\n" + head + "\n\"settings\": {" + settings_body + "}\n}\n";
}

std::string body_of(const SettingsValues& v) {
  const std::string j = settings_json(v);
  return j.substr(1, j.size() - 2);
}

TEST(SettingsFile, RoundTripKeepsEverySetting) {
  SettingsFile f;
  f.values = sample();
  f.sn = "MRX5-020417";
  f.vr = "MRX5 app 3.14";
  f.saved = "2026-12-24T04:44:55Z";
  SettingsFile back;
  std::string error;
  ASSERT_TRUE(parse_settings_file(settings_file_text(f), back, error)) << error;
  EXPECT_EQ(back.values, f.values);
  EXPECT_EQ(back.sn, f.sn);
  EXPECT_EQ(back.vr, f.vr);
  EXPECT_EQ(back.saved, f.saved);
  // In imperial units too, and at every position of every alarm.
  for (int unit = 0; unit <= 1; ++unit) {
    SettingsValues v = sample();
    for (int u = F_alt; u <= F_temp; ++u) v[static_cast<size_t>(u)] = unit;
    for (int f : {F_alth, F_clmb, F_topt, F_clmbt, F_resp, F_dat}) {
      for (int p = spinner_min(f); p <= spinner_max(f, units_of(v)); ++p) {
        v[static_cast<size_t>(f)] = p;
        SettingsFile one;
        one.values = v;
        ASSERT_TRUE(parse_settings_file(settings_file_text(one), back, error)) << error;
        ASSERT_EQ(back.values[static_cast<size_t>(f)], p) << field_name(f) << " unit " << unit;
      }
    }
  }
}

TEST(SettingsFile, JsonValuesAreKeywordsAndNumbersInTheUnit) {
  EXPECT_EQ(settings_json(sample()),
            R"({"alt":"meter","roc":"mps","bar":"hpa","temp":"cent","sog":"kmh","alth":300,)"
            R"("altl":-50,"clmb":2.5,"desc":10.0,"topt":100,"aut":"static","frs":"toffc",)"
            R"("aof":"off","dat":17,"resp":1.5,"audio":"on","clmbt":0.2,"desct":2.3,"top1":120,)"
            R"("top2":73,"top3":0,"top4":9999,"amb1":1,"amb2":2})");
}

TEST(SettingsFile, RefusedFilesNameTheLineOrTheSetting) {
  const std::string good = body_of(sample());
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string b = good;
    b.replace(b.find(from), from.size(), to);
    return file_text(b);
  };
  struct Case {
    std::string text;
    const char* message;  // a part of the error
  };
  const Case cases[] = {
      {"{\n\"format\": \"mrx5-settings\",\n\"version\": 1,\n\"settings\": {,}\n}", "line 4, column"},
      {"", "line 1"},
      {"[1, 2]", "not a JSON object"},
      {file_text(good, R"("format": "other", "version": 1,)"), "\"format\" must be \"mrx5-settings\""},
      {file_text(good, R"("version": 1,)"), "\"format\""},
      {file_text(good, R"("format": "mrx5-settings", "version": 2,)"), "\"version\" 2 is not supported"},
      {file_text(good, R"("format": "mrx5-settings", "version": "1",)"), "\"version\""},
      {file_text(good, R"("format": "mrx5-settings",)"), "\"version\" is missing"},
      {"{\"format\": \"mrx5-settings\", \"version\": 1}", "\"settings\" is missing"},
      {replace("\"alth\":300,", ""), "setting alth is missing"},
      {replace("\"alth\":300", "\"alth\":300,\"altx\":1"), "unknown setting 'altx'"},
      {replace("\"alth\":300", "\"alth\":310"), "alth: '310' is not allowed; allowed: off or -125..1000 m in steps of 25"},
      {replace("\"alth\":300", "\"alth\":1025"), "alth: '1025'"},
      {replace("\"alth\":300", "\"alth\":\"300\""), "alth: '300'"},
      {replace("\"alth\":300", "\"alth\":null"), "alth: neither a word nor a number"},
      {replace("\"clmb\":2.5", "\"clmb\":2.55"), "clmb: '2.55'"},
      {replace("\"clmbt\":0.2", "\"clmbt\":0.1"), "clmbt: '0.1' is not allowed; allowed: 0.2..10.0 mps"},
      {replace("\"clmbt\":0.2", "\"clmbt\":\"off\""), "clmbt: 'off'"},
      {replace("\"topt\":100", "\"topt\":151"), "topt: '151' is not allowed; allowed: off or 80..150 C"},
      {replace("\"alt\":\"meter\"", "\"alt\":\"metre\""), "alt: 'metre' is not allowed; allowed: feet, meter"},
      {replace("\"frs\":\"toffc\"", "\"frs\":\"toff/C\""), "frs: 'toff/C'"},
      {replace("\"dat\":17", "\"dat\":223"), "dat: '223'"},
      {replace("\"dat\":17", "\"dat\":17.0"), "dat: '17.0'"},
      {replace("\"resp\":1.5", "\"resp\":1.1"), "resp: '1.1'"},
      {replace("\"top1\":120", "\"top1\":10000"), "top1: '10000'"},
      {replace("\"top1\":120", "\"top1\":-1"), "top1: '-1'"},
      {replace("\"alth\":300", "\"alth\":1e300"), "alth:"},
      {replace("\"alth\":300", "\"alth\":1e400"), "not JSON (number overflow"},
      {std::string(kMaxSettingsFile + 1, ' '), "too large"},
      {replace("\"alth\":300", "\"alth\":300,\"alth\":310"), "the key \"alth\" is given twice"},
      {file_text(good, R"("format": "mrx5-settings", "format": "x", "version": 1,)"),
       "the key \"format\" is given twice"},
      {file_text(good, R"("format": "mrx5-settings", "version": [[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]],)"),
       "nested more than 16 levels"},
      {replace("\"alth\":300", "\"alth\":\"" + std::string(5000, 'y') + "\""),
       "alth: 'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy...' is not allowed"},
      {replace("\"alth\":300", "\"al\\u001bth\":300"), "unknown setting 'al\\x1bth'"},
  };
  for (const Case& c : cases) {
    SettingsFile out;
    std::string error;
    EXPECT_FALSE(parse_settings_file(c.text, out, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << "error: " << error << "\nwant: " << c.message;
  }
}

TEST(SettingsFile, ValuesOnTheGridOfTheFilesOwnUnits) {
  // The same numbers are right in feet and wrong in metres.
  SettingsValues v = sample();
  v[F_alt] = 0;
  v[F_alth] = 14;  // 1000 ft
  SettingsFile f;
  f.values = v;
  SettingsFile back;
  std::string error;
  ASSERT_TRUE(parse_settings_file(settings_file_text(f), back, error)) << error;
  EXPECT_EQ(back.values[F_alth], 14);
  EXPECT_NE(settings_file_text(f).find("\"alth\": 1000"), std::string::npos);
  // -400 ft is on the grid and is position 0, as "off" is.
  UserValue lowest = user_value_from_text("-400");
  int32_t p = -1;
  ASSERT_TRUE(parse_user_value(F_alth, lowest, units_of(v), p, error));
  EXPECT_EQ(p, 0);
}

TEST(SettingsFile, CommandLineValues) {
  struct Case {
    int field;
    const char* text;
    bool ok;
    int32_t value;
  };
  SettingsValues metric = sample();
  const SettingsRecord m = units_of(metric);
  const Case cases[] = {
      {F_alt, "feet", true, 0},   {F_alt, "1", false, 0},      {F_alth, "off", true, 0},
      {F_alth, "300", true, 17},  {F_alth, "300.0", false, 0}, {F_alth, "abc", false, 0},
      {F_clmb, "2.5", true, 25},  {F_clmb, "2.50", true, 25},  {F_clmb, "3", true, 30},
      {F_clmb, "-0.1", false, 0}, {F_clmb, "10.1", false, 0},  {F_clmb, "2.5.1", false, 0},
      {F_resp, "6", true, 60},    {F_resp, "1.25", false, 0},  {F_top1, "0120", true, 120},
      {F_top1, "off", true, 0},   {F_dat, "+5", true, 5},      {F_dat, "", false, 0},
      {F_topt, "off", true, 0},   {F_topt, "80", true, 0},     {F_topt, "79", false, 0},
  };
  for (const Case& c : cases) {
    int32_t out = -99;
    std::string error;
    EXPECT_EQ(parse_user_value(c.field, user_value_from_text(c.text), m, out, error), c.ok)
        << field_name(c.field) << "=" << c.text << ": " << error;
    if (c.ok) EXPECT_EQ(out, c.value) << field_name(c.field) << "=" << c.text;
    else EXPECT_NE(error.find(field_name(c.field)), std::string::npos) << error;
  }
}

// The deep file that once overflowed the stack: 200,000 brackets, under the
// size limit; refused with a short message.
TEST(SettingsFile, DeepNestingIsRefusedShortly) {
  const std::string deep = "{\"format\": \"mrx5-settings\", \"version\": " + std::string(200000, '[') +
                           std::string(200000, ']') + "}";
  ASSERT_LT(deep.size(), kMaxSettingsFile);
  SettingsFile out;
  std::string error;
  EXPECT_FALSE(parse_settings_file(deep, out, error));
  EXPECT_LT(error.size(), 100u) << error;
}

TEST(SettingsFile, OnlyRegularFilesAreRead) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mrx-settings-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  SettingsFile back;
  std::string error;
  EXPECT_FALSE(read_settings_file(dir.string(), back, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  fs::remove_all(dir);
}

TEST(SettingsFile, TheWriterChecksTheTargetFirstAndNeverWritesWhatWouldNotReadBack) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mrx-settings-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::string error;
  {
    SettingsFileWriter w;
    EXPECT_FALSE(w.begin("", error));
    EXPECT_EQ(error, "no file name given");
    EXPECT_FALSE(w.begin((dir / "none" / "a.json").string(), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
  }
  const std::string path = (dir / "a.json").string();
  {
    // A spinner never set (-1) is not a value the reader takes.
    SettingsFileWriter w;
    ASSERT_TRUE(w.begin(path, error)) << error;
    SettingsFile f;
    f.values = sample();
    f.values[F_dat] = -1;
    EXPECT_FALSE(w.finish(f, error));
    EXPECT_NE(error.find("would not read back (setting dat: '-1'"), std::string::npos) << error;
  }
  // Nothing is left behind: neither the target nor a temporary file.
  EXPECT_TRUE(fs::is_empty(dir));
  {
    SettingsFileWriter w;
    ASSERT_TRUE(w.begin(path, error)) << error;
    SettingsFile f;
    f.values = sample();
    ASSERT_TRUE(w.finish(f, error)) << error;
  }
  SettingsFile back;
  ASSERT_TRUE(read_settings_file(path, back, error)) << error;
  EXPECT_EQ(back.values, sample());
  fs::remove_all(dir);
}

TEST(SettingsFile, WrittenThroughATemporaryName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mrx-settings-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::string path = (dir / "a.json").string();
  {
    std::ofstream old(path);
    old << "old";
  }
  SettingsFile f;
  f.values = sample();
  std::string error;
  ASSERT_TRUE(write_settings_file(path, f, error)) << error;
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  SettingsFile back;
  ASSERT_TRUE(read_settings_file(path, back, error)) << error;
  EXPECT_EQ(back.values, f.values);
  EXPECT_FALSE(write_settings_file((dir / "missing" / "b.json").string(), f, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
  EXPECT_FALSE(read_settings_file((dir / "none.json").string(), back, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mrx
