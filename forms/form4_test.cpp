#include "forms/form4.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "sim/sim_device.h"
#include "tests/support/reply_override.h"

namespace mrx {
namespace {

using Lines = std::vector<std::string>;

constexpr double kFt = 0.3048;
constexpr double kFpm = 0.00508;

struct RecordingView : SettingsView {
  void show_list(int, int, const std::string&) override { ++calls; }
  void show_spinner(int, int, int, int) override { ++calls; }
  void show_value(int s, const std::string& text) override { values[s] = text; }
  void show_code(int c, const std::string& text, CodeColour colour) override {
    codes[c] = text;
    colours[c] = colour;
  }
  void show_status(const std::string& text) override { status = text; }
  void show_error(const std::string& text) override { errors.push_back(text); }
  void show_message(const std::string& title, const std::string& text) override {
    messages.push_back(title + ": " + text);
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    questions.push_back(title + ": " + text);
    return answer;
  }
  void close_window() override { ++closes; }
  int calls = 0, closes = 0;
  bool answer = false;
  Lines questions;
  Lines errors, messages;
  std::map<int, std::string> values, codes;
  std::map<int, CodeColour> colours;
  std::string status;
};

// A settings window on the in-process instrument, in virtual time.
struct Window {
  explicit Window(const std::function<void(SimSettings&)>& device = {}) {
    if (device) device(w.dev.settings());
  }
  // The command lines that reached the instrument since the last call.
  Lines sent() {
    const auto& all = w.dev.received_lines();
    Lines out(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    mark = all.size();
    return out;
  }
  SimWorld w;
  testing::ReplyOverride port{w.backend};  // replies the instrument never gives
  Link link{port, w.clock};
  RecordingView view;
  Form4Presenter form{view, link};
  size_t mark = 0;
};

// The 24 gets of an upload, with the echoed set commands after the gets named.
Lines gets_with(const std::map<int, Lines>& echoes = {}) {
  Lines out;
  for (int f = 0; f < kFields; ++f) {
    std::string g = get_command(f);
    out.push_back(g.substr(0, g.size() - 1));
    if (auto it = echoes.find(f); it != echoes.end())
      out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

TEST(Form4, FirstShowReadsEverythingAndEchoesEverySpinnerOnce) {
  Window win;
  win.form.FormShow("SIM");
  Lines want{"md mach"};
  const Lines upload = gets_with({{F_alth, {"sa alth -400"}}, {F_altl, {"sa altl -400"}},
                                  {F_clmb, {"sa clmb 0"}}, {F_desc, {"sa desc 0"}},
                                  {F_topt, {"sa topt 176"}}, {F_dat, {"sf dat 0"}},
                                  {F_resp, {"sv resp 1.2"}}, {F_clmbt, {"sv clmb 50"}},
                                  {F_desct, {"sv desc 50"}}, {F_top1, {"st top 1 2"}},
                                  {F_amb1, {"st amb 1 1"}}, {F_amb2, {"st amb 2 2"}}});
  want.insert(want.end(), upload.begin(), upload.end());
  EXPECT_EQ(win.sent(), want);
  EXPECT_EQ(win.form.status(), "com ok mode ok");
  EXPECT_EQ(win.view.status, "com ok mode ok");
  // What the window shows.
  const std::map<int, std::string> texts = {
      {F_alth, "off"},     {F_altl, "off"},     {F_clmb, "off"},    {F_desc, "off"},
      {F_topt, "off"},     {F_dat, "WGS1984"},  {F_resp, "1.2 sec"}, {F_clmbt, "50 fpm"},
      {F_desct, "50 fpm"}};
  for (const auto& [f, text] : texts) {
    EXPECT_EQ(win.form.value_text(f), text) << field_name(f);
    EXPECT_EQ(win.view.values[f], text) << field_name(f);
  }
  EXPECT_EQ(win.form.spinner(F_alth).maximum, 37);
  EXPECT_EQ(win.form.spinner(F_topt).maximum, 126);
  EXPECT_EQ(win.form.spinner(F_clmbt).position, 2);
  EXPECT_EQ(win.form.list_text(F_frs), "lap/C");
  EXPECT_EQ(win.form.list_text(F_bar), "inHg");
  EXPECT_EQ(win.form.code_text(F_top1), "0002");
  EXPECT_EQ(win.form.code_colour(F_top1), CodeColour::green);
  EXPECT_EQ(win.form.code_colour(F_top2), CodeColour::black);

  // A second upload with nothing changed sends only the gets.
  win.form.Button5Click();
  EXPECT_EQ(win.sent(), gets_with());
  EXPECT_EQ(win.form.status(), "Done");
  win.form.Button1Click();
  EXPECT_EQ(win.view.closes, 1);
  win.form.FormClose();
  EXPECT_FALSE(win.link.is_open());
}

struct Scenario {
  const char* name;
  std::function<void(SimSettings&)> device;  // before the window is shown
  std::function<void(Window&)> act;          // after it is shown
  Lines lines;                               // what reaches the instrument during act
  std::function<void(Window&)> check;
};

TEST(Form4, Scenarios) {
  auto step = [](int s, int delta) {
    return [s, delta](Window& w) { w.form.move_spinner(s, w.form.spinner(s).position + delta); };
  };
  const Scenario scenarios[] = {
      {"feet: ALTH up from off, then down", {},
       [&](Window& w) {
         step(F_alth, +1)(w);
         EXPECT_EQ(w.form.value_text(F_alth), "-300 ft");
         step(F_alth, -1)(w);
       },
       {"sa alth -300", "sa alth -400"},
       [](Window& w) { EXPECT_EQ(w.form.value_text(F_alth), "off"); }},
      {"feet: ALTH up at 3300 ft is clamped and sent again", [](SimSettings& s) { s.alth_m = 3300 * kFt; },
       step(F_alth, +1), {"sa alth 3300"},
       [](Window& w) {
         EXPECT_EQ(w.form.spinner(F_alth).position, 37);
         EXPECT_EQ(w.form.value_text(F_alth), "3300 ft");
       }},
      {"ALTH 1000 ft, ALT to meter", [](SimSettings& s) { s.alth_m = 1000 * kFt; },
       [](Window& w) { w.form.list_pick(F_alt, 1); },
       {"su alt meter", "sa alth 300", "sa alth 300", "sa altl -125"},
       [](Window& w) {
         EXPECT_EQ(w.form.spinner(F_alth).position, 17);
         EXPECT_EQ(w.form.spinner(F_alth).maximum, 45);
         EXPECT_EQ(w.form.value_text(F_alth), "300 m");
         EXPECT_EQ(w.form.value_text(F_altl), "off");
         EXPECT_EQ(w.w.dev.settings().alth_m, 300);
       }},
      {"mps: CLMB to position 25 sends 2.5 in feet", [](SimSettings& s) { s.roc = 1, s.clmb_mps = 2.4; },
       step(F_clmb, +1), {"sa clmb 2.5"},
       [](Window& w) { EXPECT_EQ(w.form.value_text(F_clmb), "2.5 mps"); }},
      {"ROC to mps moves and re-sends four spinners in order",
       [](SimSettings& s) { s.clmb_mps = 100 * kFpm; },
       [](Window& w) { w.form.list_pick(F_roc, 1); },
       {"su roc mps", "sa clmb 0.5", "sa clmb 0.5", "sa desc 0.0", "sv clmb 0.2", "sv desc 0.2"},
       [](Window& w) {
         EXPECT_EQ(w.form.spinner(F_clmb).position, 5);
         EXPECT_EQ(w.form.value_text(F_desct), "0.2 mps");
       }},
      {"the entry in effect sends nothing", {},
       [](Window& w) {
         w.form.list_pick(F_alt, 0);
         w.form.list_pick(F_aut, 2);
         w.form.list_pick(F_aof, 1);
       },
       {}, {}},
      {"after an upload changed a unit the previous entry switches back", {},
       [](Window& w) {
         w.w.dev.settings().alt = 1;
         w.form.Button5Click();
         EXPECT_EQ(w.form.selection(F_alt), 1);
         w.form.list_pick(F_alt, 0);
       },
       [] {
         Lines l = gets_with();
         l.insert(l.end(), {"su alt feet", "sa alth -400", "sa altl -400"});
         return l;
       }(),
       {}},
      {"options send their keywords", {},
       [](Window& w) {
         w.form.list_pick(F_frs, 3);
         w.form.list_pick(F_audio, 1);
         w.form.list_pick(F_aut, 0);
         w.form.list_pick(F_sog, 2);
         w.form.list_pick(F_bar, 1);
         w.form.list_pick(F_frs, 9);  // not an entry
       },
       {"sf frs toffc", "sv audio on", "sf aut off", "su sog kmh", "su bar hpa"},
       [](Window& w) { EXPECT_EQ(w.form.list_text(F_frs), "toff/C"); }},
      {"TOP1: 12 red, 0120 green, 0000 black", {},
       [](Window& w) {
         w.form.code_edited(F_top1, "12");
         EXPECT_EQ(w.form.code_colour(F_top1), CodeColour::red);
         w.form.code_edited(F_top1, "0120");
         EXPECT_EQ(w.form.code_colour(F_top1), CodeColour::green);
         w.form.code_edited(F_top1, "0000");
       },
       {"st top 1 120", "st top 1 0"},
       [](Window& w) {
         EXPECT_EQ(w.form.code_colour(F_top1), CodeColour::black);
         EXPECT_EQ(w.view.colours[F_top1], CodeColour::black);
         EXPECT_EQ(w.form.record()[F_top1], 0);
       }},
      {"code fields take four digits at most", {},
       [](Window& w) {
         w.form.code_edited(F_amb2, "12a45");  // the field keeps 1245
         w.form.code_edited(F_amb2, "1245");   // unchanged: nothing runs
       },
       {"st amb 2 1245"},
       [](Window& w) { EXPECT_EQ(w.form.code_text(F_amb2), "1245"); }},
      {"DAT to 0 shows WGS1984; RESP stays at 1.2 sec", [](SimSettings& s) { s.dat = 1; },
       [&](Window& w) {
         step(F_dat, -1)(w);
         step(F_resp, -1)(w);
       },
       {"sf dat 0", "sv resp 1.2"},
       [](Window& w) {
         EXPECT_EQ(w.form.value_text(F_dat), "WGS1984");
         EXPECT_EQ(w.form.value_text(F_resp), "1.2 sec");
         EXPECT_EQ(w.form.spinner(F_resp).position, 12);
       }},
      {"TEMP to cent with TOPT at 212 F", [](SimSettings& s) { s.topt_c = 100; },
       [](Window& w) { w.form.list_pick(F_temp, 1); }, {"su temp cent", "sa topt 100", "sa topt 100"},
       [](Window& w) {
         EXPECT_EQ(w.form.spinner(F_topt).position, 20);
         EXPECT_EQ(w.form.value_text(F_topt), "100 C");
       }},
      {"TEMP to cent with TOPT at 177 F keeps position 1",
       [](SimSettings& s) { s.topt_c = (177 - 32) / 1.8; },
       [](Window& w) { w.form.list_pick(F_temp, 1); }, {"su temp cent", "sa topt 81"},
       [](Window& w) {
         EXPECT_EQ(w.form.spinner(F_topt).position, 1);
         EXPECT_EQ(w.form.value_text(F_topt), "81 C");
       }},
      {"TOPT back to off sends the lowest value and reads back as off",
       [](SimSettings& s) { s.topt_c = (177 - 32) / 1.8; },
       [&](Window& w) {
         step(F_topt, -1)(w);
         w.form.Button5Click();
       },
       [] {
         Lines l{"sa topt 176"};
         Lines g = gets_with();
         l.insert(l.end(), g.begin(), g.end());
         return l;
       }(),
       [](Window& w) { EXPECT_EQ(w.form.record()[F_topt], 0); }},
      {"upload: off-grid and out-of-range values", {},
       [](Window& w) {
         SimSettings& s = w.w.dev.settings();
         s.alth_m = 4000 * kFt;  // position 44, clamped to 37
         s.altl_m = 450 * kFt;   // position 8 (400 ft)
         s.clmb_mps = 110 * kFpm;  // 110 fpm: position 4
         s.resp_s = 1.5;
         s.clmbt_mps = 0;  // "off", not a threshold's reply: shown at 2, not sent
         s.top[1] = 73;
         w.form.Button5Click();
       },
       gets_with({{F_alth, {"sa alth 3300"}}, {F_altl, {"sa altl 400"}}, {F_clmb, {"sa clmb 100"}},
                  {F_resp, {"sv resp 1.5"}}, {F_top2, {"st top 2 73"}}}),
       [](Window& w) {
         EXPECT_EQ(w.form.spinner(F_alth).position, 37);
         EXPECT_EQ(w.form.value_text(F_alth), "3300 ft");
         EXPECT_EQ(w.form.value_text(F_resp), "1.5 sec");
         EXPECT_EQ(w.form.spinner(F_clmbt).position, 2);
         EXPECT_EQ(w.form.code_text(F_top2), "0073");
         EXPECT_EQ(w.view.codes[F_top2], "0073");
         EXPECT_EQ(w.form.status(), "Done - not understood: gv clmbt \"off\"");
       }},
      {"metric defaults: the texts follow the units", {},
       [](Window& w) { w.form.Button2Click(); },
       [] {
         Lines l{"sd met"};
         Lines g = gets_with();
         l.insert(l.end(), g.begin(), g.end());
         return l;
       }(),
       [](Window& w) {
         EXPECT_EQ(w.form.selection(F_alt), 1);
         EXPECT_EQ(w.form.spinner(F_alth).maximum, 45);
         EXPECT_EQ(w.form.value_text(F_clmbt), "0.2 mps");
       }},
      {"imperial defaults", [](SimSettings& s) { s = metric_defaults(); },
       [](Window& w) { w.form.Button6Click(); },
       [] {
         Lines l{"sd imp"};
         Lines g = gets_with();
         l.insert(l.end(), g.begin(), g.end());
         return l;
       }(),
       [](Window& w) { EXPECT_EQ(w.form.value_text(F_desct), "50 fpm"); }},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    Window win(sc.device);
    win.form.FormShow("SIM");
    win.sent();
    sc.act(win);
    EXPECT_EQ(win.sent(), sc.lines);
    if (sc.check) sc.check(win);
  }
}

TEST(Form4, WithoutAPortNothingReachesAnyPort) {
  Window win;
  win.form.FormShow("SIM");  // a first showing fills the controls
  win.form.FormClose();
  win.sent();
  const int opens = win.w.backend.opens();
  win.form.FormShow("0");
  EXPECT_EQ(win.form.status(), "com fail mode none");
  EXPECT_EQ(win.form.value_text(F_clmbt), "50 fpm");  // kept from the first showing
  EXPECT_EQ(win.form.code_text(F_top1), "0002");
  win.form.move_spinner(F_alth, 1);
  EXPECT_EQ(win.form.status(), "");
  EXPECT_EQ(win.form.value_text(F_alth), "-300 ft");  // the user's choice is shown
  win.form.list_pick(F_alt, 1);
  win.form.code_edited(F_top3, "0042");
  win.form.Button5Click();
  EXPECT_EQ(win.form.status(), "Done - no setting could be read");
  win.form.Button6Click();
  win.form.list_pick(F_aof, 1);  // the upload read "off"
  EXPECT_EQ(win.form.status(), "");
  EXPECT_TRUE(win.sent().empty());
  EXPECT_EQ(win.w.backend.opens(), opens);
  win.form.FormClose();
}

TEST(Form4, NeverShownWindowConvertsFromTheFirstRow) {
  // Spinners start at -1; a unit switch before any upload must not read
  // before the table.
  Window win;
  win.form.FormShow("0");
  win.form.list_pick(F_roc, 1);
  EXPECT_EQ(win.form.spinner(F_clmb).position, 0);
  EXPECT_EQ(win.form.spinner(F_clmbt).position, 2);
  EXPECT_EQ(win.form.value_text(F_clmbt), "0.2 mps");
  win.form.list_pick(F_temp, 0);
  EXPECT_EQ(win.form.spinner(F_topt).position, 0);
}

TEST(Form4, SilentInstrumentReadsAsZeros) {
  Window win;
  win.w.dev.faults().silent = true;
  win.form.FormShow("SIM");
  EXPECT_EQ(win.form.status(), "com ok mode none - no setting could be read");
  EXPECT_EQ(win.form.selection(F_alt), 0);
  EXPECT_EQ(win.form.value_text(F_resp), "1.2 sec");
  EXPECT_EQ(win.form.value_text(F_clmbt), "50 fpm");
  EXPECT_EQ(win.form.value_text(F_dat), "WGS1984");
  EXPECT_EQ(win.form.code_text(F_top1), "0000");
}

TEST(Form4, APortThatNeverStopsSendingEndsTheOpenSequence) {
  // Noise without line ends: every exchange ends empty in bounded time, so
  // the window opens with the silent instrument's status instead of hanging.
  Window win;
  win.w.dev.faults().babble = 0;
  win.form.FormShow("SIM");
  EXPECT_EQ(win.form.status(), "com ok mode none - no setting could be read");
  EXPECT_EQ(win.form.selection(F_alt), 0);
  EXPECT_LT(win.w.clock.now_us(), int64_t{120'000'000});
}

std::string temp_path(const char* name) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mrx-form4-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return (dir / name).string();
}

TEST(Form4, SaveThenLoadIntoAnotherInstrument) {
  Window a([](SimSettings& s) {
    s.alth_m = 1000 * kFt;
    s.clmb_mps = 2.5;
    s.roc = 1;
    s.topt_c = 100;
    s.top[2] = 42;
    s.dat = 17;
    s.frs = 3;
  });
  a.form.FormShow("SIM");
  const std::string path = temp_path("a.json");
  std::string error;
  ASSERT_TRUE(a.form.Save(path, error)) << error;

  Window b([](SimSettings& s) { s = metric_defaults(); });
  b.form.FormShow("SIM");
  b.sent();
  const LoadOutcome out = b.form.Load(path);
  ASSERT_TRUE(out.read) << out.error;
  EXPECT_TRUE(out.differences.empty());
  EXPECT_EQ(b.form.values(), a.form.values());
  const Lines sent = b.sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "su alt feet"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "st top 3 42"), sent.end());

  // A refused file sends nothing.
  {
    std::ofstream bad(path);
    bad << "{\"format\": \"mrx5-settings\", \"version\": 1, \"settings\": {\"alt\": 3}}";
  }
  const LoadOutcome refused = b.form.Load(path);
  EXPECT_FALSE(refused.read);
  EXPECT_NE(refused.error.find("alt"), std::string::npos);
  EXPECT_TRUE(b.sent().empty());

  // An instrument that accepts the commands but keeps its values.
  ASSERT_TRUE(a.form.Save(path, error)) << error;
  Window c([](SimSettings& s) { s = metric_defaults(); });
  c.form.FormShow("SIM");
  c.w.dev.faults().stale_settings = true;
  const LoadOutcome stale = c.form.Load(path);
  ASSERT_TRUE(stale.read);
  ASSERT_FALSE(stale.differences.empty());
  EXPECT_EQ(stale.differences[0].field, F_alt);
  EXPECT_EQ(difference_text(stale.differences[0]), "alt: wanted feet, the instrument holds meter");
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(Form4, WindowFileResultsGoToTheViewsBoxes) {
  Window a;
  a.form.FormShow("SIM");
  const std::string path = temp_path("w.json");
  EXPECT_EQ(a.form.SaveToFile(path), "");
  EXPECT_EQ(a.form.status(), "saved " + path);
  EXPECT_TRUE(a.view.errors.empty());

  // Taken whole: the status says so, no box.
  const LoadOutcome ok = a.form.LoadFromFile(path);
  EXPECT_TRUE(ok.read && ok.differences.empty());
  EXPECT_EQ(a.form.status(), "loaded " + path);
  EXPECT_TRUE(a.view.errors.empty() && a.view.messages.empty());

  // Not taken whole: the message box lists the differences.
  a.form.list_pick(F_alt, 1);
  a.w.dev.faults().stale_settings = true;
  a.form.LoadFromFile(path);
  ASSERT_EQ(a.view.messages.size(), 1u);
  EXPECT_EQ(a.view.messages[0].rfind("LoadFromFile: The MRX5 does not hold", 0), 0u)
      << a.view.messages[0];

  // Refused: the error box, nothing sent.
  a.sent();
  a.form.LoadFromFile(path + ".none");
  ASSERT_EQ(a.view.errors.size(), 1u);
  EXPECT_NE(a.view.errors[0].find("cannot read"), std::string::npos) << a.view.errors[0];
  EXPECT_TRUE(a.sent().empty());
  // A save that cannot be written.
  a.form.SaveToFile(path + ".d/none/x.json");
  ASSERT_EQ(a.view.errors.size(), 2u);
  EXPECT_NE(a.view.errors[1].find("cannot write"), std::string::npos) << a.view.errors[1];

  // Without a port nothing loads.
  Window b;
  b.form.LoadFromFile(path);
  ASSERT_EQ(b.view.errors.size(), 1u);
  EXPECT_NE(b.view.errors[0].find("not open"), std::string::npos);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

Lines sets_in(const Lines& lines) {
  Lines out;
  for (const std::string& l : lines)
    if (l.size() > 1 && l[0] == 's' && l[1] != 'n') out.push_back(l);
  return out;
}

// A setting without a reply is shown as an empty reply reads, never sent back
// (the instrument keeps what it has) until the user changes it; Save refuses
// while one is unread.
TEST(Form4, SettingsThatCouldNotBeReadAreNotWrittenBack) {
  Window win([](SimSettings& s) {
    s.alth_m = 1000 * kFt;
    s.top[0] = 7;
  });
  win.port.replies = {{"ga alth", ""}, {"ga altl", ""}, {"gt top 1", "\r"}};
  win.form.FormShow("SIM");
  const Lines sent = win.sent();
  for (const std::string& l : sent)
    EXPECT_TRUE(l.rfind("sa alth", 0) && l.rfind("sa altl", 0) && l.rfind("st top 1", 0)) << l;
  EXPECT_EQ(win.form.value_text(F_alth), "off");
  EXPECT_EQ(win.form.value_text(F_altl), "off");
  EXPECT_EQ(win.form.code_text(F_top1), "0000");
  EXPECT_EQ(win.form.status(),
            "com ok mode ok - not understood: ga alth (no reply), ga altl (no reply) and 1 more");

  const std::string path = temp_path("unread.json");
  std::string error;
  EXPECT_FALSE(win.form.Save(path, error));
  EXPECT_NE(error.find("(alth, altl, top1)"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));

  // A unit switch moves them on screen only.
  win.form.list_pick(F_alt, 1);
  EXPECT_EQ(sets_in(win.sent()), (Lines{"su alt meter"}));
  EXPECT_EQ(win.form.value_text(F_alth), "off");
  // The user's own step is sent.
  win.form.move_spinner(F_alth, win.form.spinner(F_alth).position + 1);
  EXPECT_EQ(sets_in(win.sent()), (Lines{"sa alth -100"}));
  EXPECT_EQ(win.w.dev.settings().alth_m, -100);
  // An upload that reads everything lifts the refusal.
  win.port.replies.clear();
  win.form.Button5Click();
  EXPECT_EQ(win.form.status(), "Done");
  EXPECT_TRUE(win.form.Save(path, error)) << error;
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// Replies that are not the setting's words or plain numbers: the window keeps
// the reading rule (a list's first entry) and its status says what came.
TEST(Form4, StatusNamesTheRepliesItDidNotUnderstand) {
  struct Case {
    const char* command;
    std::string reply;
    const char* status;
  };
  const Case cases[] = {
      {"gu alt", "METER\r", "Done - not understood: gu alt \"METER\""},
      {"gu alt", std::string("\0meter\r", 7), "Done - not understood: gu alt \"\\x00meter\""},
      {"gv resp", "1e1\r", "Done - not understood: gv resp \"1e1\""},
      {"ga alth", "\x1b]0;title\a\r", "Done - not understood: ga alth \"\\x1b]0;title\\x07\""},
  };
  for (const Case& c : cases) {
    Window win([](SimSettings& s) { s.alt = 1; });
    win.form.FormShow("SIM");
    win.sent();
    win.port.replies = {{c.command, c.reply}};
    win.form.Button5Click();
    EXPECT_EQ(win.form.status(), c.status) << c.command;
    EXPECT_TRUE(sets_in(win.sent()).empty()) << c.command;
  }
  Window win([](SimSettings& s) { s.alt = 1; });
  win.port.replies = {{"gu alt", "METER\r"}};
  win.form.FormShow("SIM");
  EXPECT_EQ(win.form.selection(F_alt), 0);  // the first entry, as the seed reads it
}

TEST(Form4, SaveNeedsAnInstrumentThatGivesItsIdentity) {
  const std::string path = temp_path("s.json");
  std::string error;
  Window none;
  none.form.FormShow("0");
  EXPECT_FALSE(none.form.Save(path, error));
  EXPECT_NE(error.find("not open"), std::string::npos) << error;

  Window boot;
  boot.form.FormShow("SIM");
  boot.port.replies = {{"sn", "?\r"}};
  EXPECT_FALSE(boot.form.Save(path, error));
  EXPECT_NE(error.find("did not give its serial number (\"sn\": \"?\")"), std::string::npos) << error;
  boot.port.replies = {{"sn", ""}};
  EXPECT_FALSE(boot.form.Save(path, error));
  EXPECT_NE(error.find("no reply"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
  // The target is checked before the instrument is asked.
  boot.sent();
  EXPECT_FALSE(boot.form.Save(path + ".d/x/y.json", error));
  EXPECT_TRUE(boot.sent().empty());
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(Form4, LoadAsksBeforeTakingAnotherInstrumentsFile) {
  Window a([](SimSettings& s) { s.top[3] = 1234; });
  a.form.FormShow("SIM");
  const std::string path = temp_path("a.json");
  std::string error;
  ASSERT_TRUE(a.form.Save(path, error)) << error;

  Window b;
  b.form.FormShow("SIM");
  b.port.replies = {{"sn", "MRX5-000001\r"}};
  b.sent();
  LoadOutcome out = b.form.LoadFromFile(path);
  EXPECT_FALSE(out.read);
  ASSERT_EQ(b.view.questions.size(), 1u);
  EXPECT_NE(b.view.questions[0].find("\"MRX5-020417\"; the instrument on the port is \"MRX5-000001\""),
            std::string::npos)
      << b.view.questions[0];
  EXPECT_TRUE(b.view.errors.empty());
  EXPECT_TRUE(sets_in(b.sent()).empty());
  b.view.answer = true;
  out = b.form.LoadFromFile(path);
  EXPECT_TRUE(out.read && out.differences.empty());
  EXPECT_EQ(b.w.dev.settings().top[3], 1234);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// The status bar shows one line, whatever the text holds (here a file name
// with a line feed in it).
TEST(Form4, StatusTextIsOneLine) {
  Window win;
  win.form.FormShow("SIM");
  const std::string path = temp_path("one\ntwo.json");
  EXPECT_EQ(win.form.SaveToFile(path), "");
  EXPECT_EQ(win.form.status(), "saved " + path.substr(0, path.find('\n')));
  EXPECT_EQ(win.view.status, win.form.status());
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

}  // namespace
}  // namespace mrx
