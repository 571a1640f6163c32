// The update window's behaviour over a recording view: start-up, the scan
// and the selector, the Update button's checks, whole updates against the
// in-process instrument, Reports, Print, Import, CreateS0, closing.
#include "forms/form1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forms/form1_layout.h"
#include "ports/scan.h"
#include "sim/sim_device.h"
#include "tests/support/loadfile_builder.h"
#include "tests/support/registry_fixtures.h"
#include "tests/support/temp_dir.h"
#include "update/preconditions.h"

namespace mrx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace mrx::testing;
namespace fs = std::filesystem;

// Keeps what the presenter showed and answers its questions from queues.
class RecordingView : public Form1View {
 public:
  void set_text(Form1Control c, const std::string& text) override { texts[c] = text; }
  void set_enabled(Form1Control c, bool e) override {
    enabled[c] = e;
    if (c == Form1Control::Button5 && e) update_enabled_after.push_back(log.empty() ? "" : log.back());
  }
  void log_clear() override { log.clear(); }
  void log_add(const std::string& line) override { log.push_back(line); }
  void log_load(const std::vector<std::string>& lines) override { log = lines; }
  void log_focus() override {
    ++focus;
    focus_at.push_back(log.size());
  }
  void progress_max(int m) override { max = m; }
  void progress_pos(int p) override { pos = p; }
  void indicator(Indicator s) override { shape = s; }
  void show_ports(const std::vector<std::string>& items, int selected,
                  const std::string& text) override {
    port_items = items;
    port_selected = selected;
    port_text = text;
  }
  void message(const std::string& title, const std::string& text) override {
    messages.push_back({title, text});
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    questions.push_back({title, text});
    if (yes_no_answers.empty()) return false;
    const bool a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
  }
  void error(const std::string& text) override { errors.push_back(text); }
  std::optional<std::string> open_file(const FileDialogSetup& d) override {
    dialogs.push_back(d);
    if (file_answers.empty()) return std::nullopt;
    std::optional<std::string> a = file_answers.front();
    file_answers.pop_front();
    return a;
  }
  bool print_log(const std::string& job_name) override {
    print_jobs.push_back(job_name);
    return print_answer;
  }
  std::string print_failure() override { return print_failure_text; }
  void repaint() override { ++repaints; }
  void show_settings() override { ++settings_shown; }
  void start_update(const UpdateJob& j) override { job.emplace(j); }

  // Runs the handed-over update here, each binding landing on the window at
  // once, as the worker's synchronised calls do; then its end.
  bool run_worker(Form1& f) {
    EXPECT_TRUE(job.has_value());
    if (!job) return false;
    const bool ok = job->run(job->window_bindings, job->window_ports);
    job.reset();
    f.update_finished();
    return ok;
  }

  std::map<Form1Control, std::string> texts;
  std::map<Form1Control, bool> enabled;
  std::vector<std::string> update_enabled_after;  // the log's last line when Update came on
  std::vector<std::string> log;
  int focus = 0, max = -1, pos = -1, repaints = 0, settings_shown = 0;
  Indicator shape = Indicator::success;
  std::vector<std::string> port_items;
  int port_selected = -2;
  std::string port_text;
  std::vector<std::pair<std::string, std::string>> messages, questions;
  std::vector<std::string> errors;
  std::vector<FileDialogSetup> dialogs;
  std::deque<std::optional<std::string>> file_answers;  // nullopt cancels
  std::deque<bool> yes_no_answers;
  bool print_answer = false;
  std::string print_failure_text;
  std::vector<std::string> print_jobs;
  std::vector<size_t> focus_at;  // the log's length at each focus
  std::optional<UpdateJob> job;
};

class TestEnv : public FormEnv {
 public:
  explicit TestEnv(InstrumentOptions o = {}) : world(std::move(o)) {}
  std::unique_ptr<RegistryView> open_registry() override {
    ++registry_opens;
    return std::make_unique<RegistryRef>(registry);
  }
  SerialBackend& serial() override { return world.backend; }
  Clock& clock() override { return world.clock; }
  UtcTime utc() override { return {2024, 3, 7, 9, 5, 3}; }

  SimWorld world;
  MemoryRegistry registry;
  int registry_opens = 0;
};

// A window in a fresh working folder: made and shown by start().
struct Window {
  explicit Window(InstrumentOptions o = {}) : env(std::move(o)) {}
  Form1& start() {
    form.emplace(env, view);
    form->FormCreate();
    form->FormShow();
    return *form;
  }
  bool controls_enabled() const {
    for (Form1Control c : {Form1Control::Button1, Form1Control::Button2, Form1Control::Button5,
                           Form1Control::ComboBox1})
      if (!form->enabled(c) || !view.enabled.at(c)) return false;
    return true;
  }
  std::string write_loadfile(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = dir.file("loadfile/" + name);
    EXPECT_TRUE(write_lines(path, lines));
    return path;
  }
  WorkDir dir;
  TestEnv env;
  RecordingView view;
  std::optional<Form1> form;
};

TEST(Form1Startup, ControlsTextsAndFirstStates) {
  Window w;
  Form1& f = w.start();
  using C = Form1Control;
  EXPECT_EQ(w.view.texts[C::Button2], "Scan Port");
  EXPECT_EQ(w.view.texts[C::Button5], "Update");
  EXPECT_EQ(w.view.texts[C::Button1], "Reports");
  for (C c : {C::Button1, C::Button2, C::ComboBox1, C::Report1, C::Import1, C::CreateS01,
              C::Setup1})
    EXPECT_TRUE(w.view.enabled.at(c)) << static_cast<int>(c);
  EXPECT_EQ(w.view.max, 100);
  EXPECT_EQ(w.view.pos, 0);
  EXPECT_EQ(f.loadfile_lines(), std::vector<std::string>{""});  // one empty line
  // The three dialogs.
  struct Dialog {
    const FileDialogSetup& d;
    const char *title, *filter, *suffix;
  } dialogs[] = {
      {f.OpenDialog1, "Select MRX5 Loadfile for update (.srec)", "S-Record files (*.srec)", "srec"},
      {f.OpenDialog2, "Select MRX5 Report file (.txt)", "Report files (*.txt)", ""},
      {f.OpenDialog3, "Select MRX5 Loadfile for import (.srec)", "S-Record files (*.srec)", "srec"},
  };
  for (const Dialog& d : dialogs) {
    EXPECT_EQ(d.d.title, d.title);
    EXPECT_EQ(d.d.filter, d.filter);
    EXPECT_EQ(d.d.suffix, d.suffix);
  }
}

TEST(Form1Startup, WithoutPortsAndFoldersFromTheCurrentFolder) {
  for (bool serialcomm_key : {false, true}) {
    SCOPED_TRACE(serialcomm_key ? "SERIALCOMM key without values" : "no SERIALCOMM key");
    Window w;
    if (serialcomm_key) w.env.registry.add_key("HARDWARE\\DEVICEMAP\\SERIALCOMM\\");
    Form1& f = w.start();
    EXPECT_EQ(f.selport, "0");
    EXPECT_TRUE(w.view.port_items.empty());
    EXPECT_EQ(w.view.port_text, "");
    EXPECT_FALSE(w.view.enabled.at(Form1Control::Button5));
    EXPECT_EQ(w.view.shape, Indicator::hidden);
    EXPECT_TRUE(w.view.log.empty());
    EXPECT_TRUE(w.view.errors.empty());

    const std::string base = w.dir.path();
    EXPECT_EQ(f.reportpath, base + "/report");
    EXPECT_EQ(f.loadfilepath, base + "/loadfile");
    EXPECT_EQ(f.loadfile, base + "/loadfile");
    EXPECT_EQ(f.OpenDialog2.directory, base + "/report");
    EXPECT_EQ(f.OpenDialog1.directory, base + "/loadfile");
    EXPECT_EQ(f.OpenDialog3.directory, "");
    // Shown again (restored from the task bar): no second scan.
    const int opens = w.env.registry_opens;
    f.FormShow();
    EXPECT_EQ(w.env.registry_opens, opens);
  }
}

TEST(Form1Scan, ListsInstrumentPortsAndKeepsUpdateAsTheRulesSay) {
  Window w;
  add_serialcomm(w.env.registry, "\\Device\\USBSER000", "COM3");
  add_serialcomm(w.env.registry, "\\Device\\USBSER001", "COM12");
  add_serialcomm(w.env.registry, "\\Device\\Serial0", "COM1");
  add_usb(w.env.registry, "VID_8765&PID_1111", "COM3");
  add_usb(w.env.registry, "VID_36AF&PID_0101&MI_00", "COM12");
  Form1& f = w.start();
  EXPECT_THAT(w.view.port_items, ElementsAre("COM12", "COM3"));
  EXPECT_EQ(w.view.port_selected, 0);
  EXPECT_EQ(w.view.port_text, "COM12");
  EXPECT_EQ(f.selport, "COM12");
  EXPECT_TRUE(w.view.enabled.at(Form1Control::Button5));

  // No SERIALCOMM key: the list empties, selport is "0", Update and the
  // selector's text stay as they were.
  w.env.registry = MemoryRegistry();
  f.Button2Click();
  EXPECT_TRUE(w.view.port_items.empty());
  EXPECT_EQ(f.selport, "0");
  EXPECT_TRUE(w.view.enabled.at(Form1Control::Button5));
  EXPECT_EQ(w.view.port_text, "COM12");

  // An empty SERIALCOMM key disables Update.
  w.env.registry.add_key("HARDWARE\\DEVICEMAP\\SERIALCOMM\\");
  f.Button2Click();
  EXPECT_EQ(f.selport, "0");
  EXPECT_FALSE(w.view.enabled.at(Form1Control::Button5));

  // The end of an update enables Update; a scan without the key leaves it so.
  f.ButtonEnable();
  w.env.registry = MemoryRegistry();
  f.Button2Click();
  EXPECT_TRUE(w.view.enabled.at(Form1Control::Button5));

  // While the controls are held, a scan that enables Update keeps it off
  // until ButtonEnable.
  plug_instrument(w.env.registry, "COM7");
  f.ButtonDisable();
  f.Button2Click();
  EXPECT_EQ(f.selport, "COM7");
  EXPECT_FALSE(w.view.enabled.at(Form1Control::Button5));
  f.ButtonEnable();
  EXPECT_TRUE(w.view.enabled.at(Form1Control::Button5));
}

TEST(Form1Scan, ARegistryErrorShowsTheErrorBoxAndTheWindowGoesOn) {
  Window w;
  add_serialcomm(w.env.registry, "\\Device\\VCP0", "COM7");
  add_ftdi(w.env.registry, "FT1234A", "COM7", 1);
  Form1& f = w.start();
  EXPECT_EQ(f.selport, "COM7");

  // A LatencyTimer that is not an integer: the lookup raises the registry error.
  w.env.registry.set_text(ftdi_key("FT1234A"), "LatencyTimer", "16");
  f.Button2Click();
  ASSERT_EQ(w.view.errors.size(), 1u);
  EXPECT_THAT(w.view.errors[0], HasSubstr("LatencyTimer"));
  EXPECT_EQ(f.selport, "COM7");  // not updated by the failed scan
  EXPECT_TRUE(w.view.enabled.at(Form1Control::Button5));

  w.env.registry.set_dword(ftdi_key("FT1234A"), "LatencyTimer", 1);
  f.Button2Click();
  EXPECT_EQ(w.view.errors.size(), 1u);
  EXPECT_THAT(w.view.port_items, ElementsAre("COM7"));
}

TEST(Form1Scan, TheSelectorTextBecomesSelport) {
  Window w;
  plug_two_usb_instruments(w.env.registry);
  Form1& f = w.start();
  EXPECT_EQ(f.selport, "COM3");

  f.ComboBox1Change("COM9", 0);  // typed over the first entry
  EXPECT_EQ(f.selport, "COM9");
  EXPECT_EQ(f.port_selector().text(), "COM9");
  EXPECT_EQ(f.port_selector().selected_index(), -1);
  f.ComboBox1Change("COM4", 1);  // chosen
  EXPECT_EQ(f.selport, "COM4");
  EXPECT_EQ(f.port_selector().selected_index(), 1);
  EXPECT_TRUE(w.view.enabled.at(Form1Control::Button5));  // enables nothing
}

TEST(Form1Update, RefusesNoPortAndAHighLatencyTimerUnderAnyName) {
  struct Case {
    const char* what;
    std::string typed;      // selector text typed after the scan; "" none
    std::string entry;      // converter entry's PortName; "" none
    uint32_t latency;
    std::string title;      // the refusal; "" none (the dialog comes)
  } cases[] = {
      {"no port", "", "", 0, "No USB Serial Port selected"},
      {"latency 16", "COM7", "COM7", 16, "Bad USB Serial Port 'latency timer' value"},
      {"latency 1", "COM7", "COM7", 1, ""},
      {"latency 0", "COM7", "COM7", 0, ""},
      {"no converter entry", "COM7", "", 0, ""},
#ifndef _WIN32
      // The entry names the device path; the port typed by its tty name.
      {"typed as ttyUSB0", "ttyUSB0", "/dev/ttyUSB0", 16,
       "Bad USB Serial Port 'latency timer' value"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    if (!c.entry.empty()) add_ftdi(w.env.registry, "FT1234A", c.entry, c.latency);
    Form1& f = w.start();
    if (!c.typed.empty()) f.ComboBox1Change(c.typed);
    f.log_add("old");
    w.view.file_answers = {std::nullopt};  // cancel the dialog
    f.Button5Click();
    EXPECT_TRUE(w.view.log.empty());
    EXPECT_TRUE(f.log().empty());
    EXPECT_EQ(f.running_updates(), 0);
    if (c.title.empty()) {
      EXPECT_TRUE(w.view.messages.empty());
      ASSERT_EQ(w.view.dialogs.size(), 1u);
      EXPECT_EQ(w.view.dialogs[0].title, "Select MRX5 Loadfile for update (.srec)");
      EXPECT_EQ(w.view.dialogs[0].directory, w.dir.file("loadfile"));
      continue;
    }
    ASSERT_EQ(w.view.messages.size(), 1u);
    EXPECT_EQ(w.view.messages[0].first, c.title);
    const Advice want = c.entry.empty() ? no_port_advice() : latency_advice(c.entry);
    EXPECT_EQ(w.view.messages[0].second, want.text);
    EXPECT_TRUE(w.view.dialogs.empty());
  }
}

TEST(Form1Update, AMissingOrUnreadableLoadfileStartsNothing) {
  Window w;
  plug_instrument(w.env.registry, "SIM");
  Form1& f = w.start();
  const std::string unreadable = w.write_loadfile("locked.srec", {"S0"});
  fs::permissions(unreadable, fs::perms::none);
  const bool can_lock = !std::ifstream(unreadable).is_open();  // not as root

  w.view.file_answers = {w.dir.file("loadfile/gone.srec")};
  f.Button5Click();
  EXPECT_THAT(w.view.log, ElementsAre("no loadfile .."));
  EXPECT_EQ(f.loadfile, "");
  w.view.file_answers = {w.dir.file("loadfile")};  // a folder
  f.Button5Click();
  EXPECT_THAT(w.view.log, ElementsAre("no loadfile .."));
  if (can_lock) {
    w.view.file_answers = {unreadable};
    f.Button5Click();
    EXPECT_THAT(w.view.log, ElementsAre("no loadfile ..", "cannot read loadfile " + unreadable +
                                                              ": Permission denied"));
  }
  const std::string big = w.write_loadfile("big.srec", {"S0"});
  fs::resize_file(big, kMaxLoadfileBytes + 1);
  w.view.file_answers = {big};
  f.Button5Click();
  EXPECT_THAT(w.view.log, ElementsAre("no loadfile ..", HasSubstr("cannot read loadfile " + big)));
  EXPECT_FALSE(w.view.job.has_value());
  EXPECT_EQ(f.running_updates(), 0);
  EXPECT_TRUE(w.controls_enabled());
}

TEST(Form1Update, WholeUpdateFromTheButtonToTheIndicator) {
  Window w;
  plug_instrument(w.env.registry, "SIM");
  Form1& f = w.start();
  const std::vector<std::string> lines = make_loadfile(25);
  const std::string path = w.write_loadfile("app.srec", lines);
  f.ShapeFail();  // a previous result: the update hides it first
  const int scans_before = w.env.registry_opens;
  w.view.update_enabled_after.clear();

  w.view.file_answers = {path};
  f.Button5Click();
  ASSERT_TRUE(w.view.job.has_value());
  EXPECT_EQ(f.running_updates(), 1);
  EXPECT_EQ(f.loadfile, path);
  EXPECT_EQ(w.view.job->loadfile, path);
  EXPECT_EQ(f.loadfile_lines(), lines);
  EXPECT_GE(w.view.focus, 1);
  // The four controls are off, and the commands that share the link, the
  // loadfile pane or the loadfile.
  using C = Form1Control;
  for (C c : {C::Button1, C::Button2, C::Button5, C::ComboBox1, C::Import1, C::CreateS01, C::Setup1})
    EXPECT_FALSE(w.view.enabled.at(c)) << static_cast<int>(c);
  EXPECT_TRUE(w.view.enabled.at(C::Report1));
  // Closing now asks; No keeps the window.
  w.view.yes_no_answers = {false};
  EXPECT_FALSE(f.FormCloseQuery());
  EXPECT_THAT(w.view.questions.back().second, HasSubstr("bootloader"));
  EXPECT_FALSE(f.update_abandoned());
  // Setup is refused while the worker holds the port.
  f.Setup1Click();
  EXPECT_EQ(w.view.settings_shown, 0);

  EXPECT_TRUE(w.view.run_worker(f));
  const std::vector<std::string>& log = w.view.log;
  ASSERT_GE(log.size(), 24u);
  EXPECT_EQ(log, f.log());
  EXPECT_EQ(log[0], "loadfile: " + path);
  EXPECT_EQ(log[1], "rec_cnt: " + std::to_string(lines.size()));
  EXPECT_THAT(log, ::testing::Contains("crc_compare ok"));
  EXPECT_THAT(log, ::testing::Contains("serial number: MRX5-020417"));
  const std::string report = w.dir.file("report/fwupdate_2024_03_07_09_05_03.txt");
  EXPECT_EQ(log[log.size() - 3], "done: update successful");
  EXPECT_EQ(log[log.size() - 2], "date: UTC 2024-03-07 09:05:03");
  EXPECT_EQ(log[log.size() - 1], "report: " + report);
  EXPECT_EQ(read_lines(report), log);

  EXPECT_EQ(w.view.shape, Indicator::success);
  EXPECT_TRUE(w.controls_enabled());
  EXPECT_TRUE(w.view.enabled.at(C::Import1) && w.view.enabled.at(C::CreateS01));
  EXPECT_TRUE(w.view.enabled.at(C::Setup1));
  f.Setup1Click();
  EXPECT_EQ(w.view.settings_shown, 1);
  EXPECT_EQ(w.view.max, static_cast<int>(lines.size()));
  EXPECT_EQ(w.view.pos, 0);
  EXPECT_EQ(w.env.world.dev.records_acknowledged(), lines.size() - 2);
  // The rescans after the restarts ran on the window and none of them turned
  // Update on: it came back once, with the success line.
  EXPECT_GE(w.env.registry_opens - scans_before, 3);
  EXPECT_THAT(w.view.update_enabled_after, ElementsAre("done: update successful"));
  EXPECT_TRUE(w.view.errors.empty());
  EXPECT_TRUE(w.view.messages.empty());
  // Nothing runs: closing asks nothing.
  const size_t asked = w.view.questions.size();
  EXPECT_TRUE(f.FormCloseQuery());
  EXPECT_EQ(w.view.questions.size(), asked);
}

TEST(Form1Update, KeepsToTheChosenInstrumentAcrossItsRestarts) {
  // Another instrument's port is listed first. Chosen from the list (at its
  // USB location) or typed (not listed), the update stays on the
  // instrument's port after each rescan, and the selector shows it.
  struct Case {
    const char* name;
    bool listed;
  };
  for (const Case c : {Case{"chosen from the list", true}, Case{"typed", false}}) {
    SCOPED_TRACE(c.name);
    Window w;
    add_serialcomm(w.env.registry, "a", "COM1");
    add_usb(w.env.registry, "VID_36AF&PID_0100", "COM1");
    w.env.registry.set_text(std::string(kUsbEnumKey) + "VID_36AF&PID_0100\\1\\", "LocationPaths", "1-1");
    if (c.listed) {
      add_serialcomm(w.env.registry, "b", "SIM");
      add_usb(w.env.registry, "VID_36AF&PID_0101", "SIM");
      w.env.registry.set_text(std::string(kUsbEnumKey) + "VID_36AF&PID_0101\\1\\", "LocationPaths",
                              "1-2");
    }
    Form1& f = w.start();
    ASSERT_EQ(f.selport, "COM1");
    f.ComboBox1Change("SIM", c.listed ? 1 : -1);
    w.view.file_answers = {w.write_loadfile("app.srec", make_loadfile(4))};
    f.Button5Click();
    EXPECT_TRUE(w.view.run_worker(f)) << ::testing::PrintToString(w.view.log);
    EXPECT_EQ(w.env.world.dev.restarts(), 2);
    EXPECT_EQ(f.selport, "SIM");
    EXPECT_EQ(w.view.port_text, "SIM");
    EXPECT_EQ(w.view.port_selected, c.listed ? 1 : -1);
  }
}

TEST(Form1Update, TheReportFolderIsMadeReadyBeforeTheUpdateStarts) {
  Window w;
  plug_instrument(w.env.registry, "SIM");
  Form1& f = w.start();
  const std::string path = w.write_loadfile("app.srec", make_loadfile(4));
  fs::remove(w.dir.file("report"));

  // Missing: created, and said first in the log; the report lands in it.
  w.view.file_answers = {path};
  f.Button5Click();
  ASSERT_TRUE(w.view.job.has_value());
  EXPECT_TRUE(w.view.run_worker(f));
  EXPECT_EQ(w.view.log[0], "report folder created: " + w.dir.file("report"));
  EXPECT_EQ(w.view.log[1], "loadfile: " + path);
  EXPECT_EQ(w.view.log.back(), "report: " + w.dir.file("report/fwupdate_2024_03_07_09_05_03.txt"));
  EXPECT_TRUE(w.view.messages.empty());

  // A file in its place: a box and a log line with the reason, nothing started.
  fs::remove_all(w.dir.file("report"));
  ASSERT_TRUE(write_lines(w.dir.file("report"), {"x"}));
  w.view.job.reset();
  const int opens = w.env.world.backend.opens();
  w.view.file_answers = {path};
  f.Button5Click();
  EXPECT_FALSE(w.view.job.has_value());
  EXPECT_EQ(w.env.world.backend.opens(), opens);
  EXPECT_EQ(f.running_updates(), 0);
  EXPECT_TRUE(w.controls_enabled());
  EXPECT_THAT(w.view.log, ElementsAre("report folder " + w.dir.file("report") + " is not a folder"));
  ASSERT_EQ(w.view.messages.size(), 1u);
  EXPECT_EQ(w.view.messages[0].first, "Report folder not usable");
  EXPECT_THAT(w.view.messages[0].second, HasSubstr("The update was not started"));
}

TEST(Form1Update, FailuresShowRedAndTheNextUpdateWorks) {
  InstrumentOptions o;
  o.faults.refuse_erase = 7;
  Window w(o);
  plug_instrument(w.env.registry, "SIM");
  Form1& f = w.start();
  const std::string path = w.write_loadfile("app.srec", make_loadfile(12));
  w.view.update_enabled_after.clear();
  w.view.file_answers = {path};
  f.Button5Click();
  EXPECT_FALSE(w.view.run_worker(f));
  EXPECT_THAT(w.view.log, ::testing::Contains("failed erase flash"));
  EXPECT_EQ(w.view.log.back(), "done: update failed");
  EXPECT_EQ(w.view.shape, Indicator::fail);
  EXPECT_TRUE(w.controls_enabled());
  EXPECT_EQ(w.view.pos, 0);
  EXPECT_TRUE(fs::is_empty(w.dir.file("report")));
  EXPECT_THAT(w.view.update_enabled_after, ElementsAre("failed erase flash"));

  // A loadfile without its CRC record fails before the port is opened.
  const int opens = w.env.world.backend.opens();
  w.view.file_answers = {w.write_loadfile("nos0.srec", make_loadfile(3, false))};
  f.Button5Click();
  EXPECT_FALSE(w.view.run_worker(f));
  EXPECT_THAT(w.view.log, ::testing::Contains("bad loadfile crc"));
  EXPECT_EQ(w.env.world.backend.opens(), opens);

  w.env.world.dev.faults().refuse_erase = -1;
  w.view.file_answers = {path};
  f.Button5Click();
  EXPECT_TRUE(w.view.run_worker(f));
  EXPECT_EQ(w.view.shape, Indicator::success);
}

TEST(Form1Update, AnEmptySelectionIsNoPort) {
  // Serial ports, none of them the instrument's: the selector is empty.
  Window w;
  w.env.registry.set_text("HARDWARE\\DEVICEMAP\\SERIALCOMM\\", "\\Device\\Serial0", "ttyS0");
  Form1& f = w.start();
  f.ComboBox1Change("");
  w.view.file_answers = {std::nullopt};
  f.Button5Click();
  ASSERT_EQ(w.view.messages.size(), 1u);
  EXPECT_EQ(w.view.messages[0].first, "No USB Serial Port selected");
  EXPECT_TRUE(w.view.dialogs.empty());
  EXPECT_FALSE(w.view.job.has_value());
}

TEST(Form1Update, EmptyAndGarbageLoadfilesStartTheWorkerWhichRefusesThem) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {"empty", "", {"rec_cnt: 0", "S0_crc: none", "calc_loadfile_crc: 0x5f992ed8",
                     "bad loadfile crc", "done: update failed"}},
      {"garbage", std::string("\x7f" "ELF\x01\x02\0\0garbage\r\n\xff\xfe", 19),
       {"rec_cnt: 2", "SR_BAD_REC", "done: update failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w;
    plug_instrument(w.env.registry, "SIM");
    Form1& f = w.start();
    const std::string path = w.dir.file("loadfile/f.srec");
    std::ofstream(path, std::ios::binary) << c.text;
    w.view.file_answers = {path};
    f.Button5Click();
    ASSERT_TRUE(w.view.job.has_value());
    EXPECT_FALSE(w.view.run_worker(f));
    ASSERT_GE(w.view.log.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(w.view.log.end() - static_cast<long>(c.tail.size()),
                                       w.view.log.end()),
              c.tail);
    EXPECT_EQ(w.env.world.backend.opens(), 0);
    EXPECT_EQ(w.view.shape, Indicator::fail);
    EXPECT_TRUE(w.controls_enabled());
  }
}

TEST(Form1Update, NothingStartsClearsOrScansUntilTheWorkerHasEnded) {
  Window w;
  plug_instrument(w.env.registry, "SIM");
  Form1& f = w.start();
  const std::string path = w.write_loadfile("app.srec", make_loadfile(2));
  w.view.file_answers = {path};
  f.Button5Click();
  ASSERT_TRUE(w.view.job.has_value());
  // The worker has enabled the controls and is still saving its report.
  f.log_add("done: update successful");
  f.ButtonEnable();
  const std::vector<std::string> log = w.view.log;
  const int opens = w.env.registry_opens;
  const size_t dialogs = w.view.dialogs.size();
  w.view.file_answers = {path, path};
  f.Button5Click();
  f.Button1Click();
  f.Button2Click();
  f.CreateS01Click();
  f.Import1Click();
  EXPECT_EQ(w.view.log, log);
  EXPECT_EQ(f.log(), log);
  EXPECT_EQ(w.env.registry_opens, opens);
  EXPECT_EQ(w.view.dialogs.size(), dialogs);
  EXPECT_EQ(f.running_updates(), 1);
  // The worker's own rescan still runs.
  f.bindings().ScanPorts();
  EXPECT_EQ(w.env.registry_opens, opens + 1);

  w.view.job.reset();
  f.update_finished();
  f.Button2Click();
  EXPECT_EQ(w.env.registry_opens, opens + 2);
  w.view.file_answers = {std::nullopt};
  f.Button5Click();
  EXPECT_TRUE(w.view.log.empty());
  EXPECT_EQ(w.view.dialogs.size(), dialogs + 1);
}

TEST(Form1Startup, WithoutACurrentFolderTheProgramDoesNotStart) {
  Window w;
  fs::remove_all(w.dir.path());  // the current folder is gone
  Form1& f = w.start();
  EXPECT_TRUE(f.start_refused());
  ASSERT_EQ(w.view.errors.size(), 1u);
  EXPECT_THAT(w.view.errors[0], HasSubstr(kNoCurrentFolder));
  EXPECT_EQ(f.reportpath, "");
  EXPECT_EQ(w.env.registry_opens, 0);
}

TEST(Form1Close, YesDuringAnUpdateAbandonsIt) {
  Window w;
  plug_instrument(w.env.registry, "SIM");
  Form1& f = w.start();
  w.view.file_answers = {w.write_loadfile("app.srec", make_loadfile(2))};
  f.Button5Click();
  w.view.yes_no_answers = {true};
  EXPECT_TRUE(f.FormCloseQuery());
  EXPECT_TRUE(f.update_abandoned());
  ASSERT_EQ(w.view.questions.size(), 1u);
  EXPECT_EQ(w.view.questions[0].first, kCloseTitle);
  EXPECT_TRUE(f.FormCloseQuery());  // asked once
  EXPECT_EQ(w.view.questions.size(), 1u);
  w.view.run_worker(f);
}

TEST(Form1Reports, LoadsAnExistingReportOnly) {
  Window w;
  Form1& f = w.start();
  f.log_add("previous line");
  const std::string report = w.dir.file("report/fwupdate_2024_03_07_09_05_03.txt");
  ASSERT_TRUE(write_lines(report, {"loadfile: x", "", "done: update successful", "report: y"}));

  // Cancelled, a missing file, a folder: the log stays.
  w.view.file_answers = {std::nullopt, w.dir.file("report/none.txt"), w.dir.file("report")};
  for (int i = 0; i < 3; ++i) f.Button1Click();
  EXPECT_THAT(w.view.log, ElementsAre("previous line"));
  ASSERT_EQ(w.view.dialogs.size(), 3u);
  EXPECT_EQ(w.view.dialogs[0].title, "Select MRX5 Report file (.txt)");
  EXPECT_EQ(w.view.dialogs[0].directory, w.dir.file("report"));

  // An existing report replaces the log (through a link too).
  fs::create_symlink(report, w.dir.file("report/link.txt"));
  w.view.file_answers = {w.dir.file("report/link.txt")};
  f.Button1Click();
  EXPECT_THAT(w.view.log, ElementsAre("loadfile: x", "", "done: update successful", "report: y"));
  EXPECT_EQ(f.log(), w.view.log);
  EXPECT_TRUE(w.view.errors.empty());
}

TEST(Form1Report, PrintsTheLogAsTheJobMorva) {
  Window w;
  Form1& f = w.start();
  f.Report1Click();
  w.view.print_answer = true;
  f.Report1Click();
  EXPECT_THAT(w.view.print_jobs, ElementsAre("Morva", "Morva"));
  EXPECT_TRUE(w.view.errors.empty());
  // A job the printer failed: the error box says so.
  w.view.print_failure_text = "the printer lp0 reported an error";
  f.Report1Click();
  EXPECT_THAT(w.view.errors, ElementsAre("Printing failed: the printer lp0 reported an error"));
}

TEST(Form1SaveToFile, WritesTheReportOrSaysWhyNot) {
  Window w;
  Form1& f = w.start();
  f.log_add("loadfile: /data/f\xc3\xb6rs\xc3\xb6k.srec");
  f.log_add("done: update successful");
  f.SaveToFile();
  const std::string report = w.dir.file("report/fwupdate_2024_03_07_09_05_03.txt");
  EXPECT_THAT(w.view.log, ElementsAre("loadfile: /data/f\xc3\xb6rs\xc3\xb6k.srec",
                                      "done: update successful", "date: UTC 2024-03-07 09:05:03",
                                      "report: " + report));
  EXPECT_EQ(read_lines(report), w.view.log);

  // A report folder that is not there: the log says so, naming the file.
  f.reportpath = w.dir.file("gone");
  f.log_clear();
  f.log_add("done: update successful");
  f.SaveToFile();
  ASSERT_EQ(w.view.log.size(), 4u);
  EXPECT_THAT(w.view.log[3],
              ::testing::StartsWith("report not saved: " +
                                    w.dir.file("gone/fwupdate_2024_03_07_09_05_03.txt") + ": "));
  EXPECT_FALSE(fs::exists(w.dir.file("gone")));
  // And in a box: the green light alone would hide it.
  ASSERT_EQ(w.view.messages.size(), 1u);
  EXPECT_EQ(w.view.messages[0].first, kReportNotSavedTitle);
  EXPECT_THAT(w.view.messages[0].second,
              HasSubstr(w.dir.file("gone/fwupdate_2024_03_07_09_05_03.txt") +
                        ": the report folder does not exist"));
}

TEST(Form1CreateS0, ApplicationBootLoaderAndCancelled) {
  Window w;
  Form1& f = w.start();
  const std::vector<std::string> lines = make_loadfile(4);
  const std::string path = w.write_loadfile("app.srec", lines);
  f.log_add("old");
  w.view.yes_no_answers = {true};
  w.view.file_answers = {path};
  f.CreateS01Click();
  ASSERT_EQ(w.view.questions.size(), 1u);
  EXPECT_EQ(w.view.questions[0].first, "load address setting");
  EXPECT_EQ(w.view.questions[0].second, kCreateS0Question);
  ASSERT_EQ(w.view.dialogs.size(), 1u);
  EXPECT_EQ(w.view.dialogs[0].title, "Select MRX5 Loadfile for update (.srec)");
  const std::string crc = [&] {
    std::string c = lines[0].substr(20, 8);
    for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return c;
  }();
  EXPECT_THAT(w.view.log, ElementsAre("loadfile: " + path, "rec_cnt: 6", "S0_crc: 0x" + crc,
                                      "calc_loadfile_crc: 0x" + crc, lines[0]));
  EXPECT_EQ(f.loadfile, path);
  EXPECT_EQ(f.loadfile_lines(), lines);
  EXPECT_GE(w.view.repaints, 1);
  EXPECT_FALSE(fs::exists(w.dir.file("ub_0.c")));

  // Boot-loader: the urbinary files in the current folder.
  const std::string blx = w.write_loadfile("blx.srec", {"S30D080000000010002001020304B0",
                                                        "S70508000000F2"});
  w.view.yes_no_answers = {false};
  w.view.file_answers = {blx};
  f.CreateS01Click();
  ASSERT_EQ(w.view.log.size(), 6u);
  EXPECT_EQ(w.view.log[3], "create urbinary from " + blx);
  EXPECT_EQ(read_file(w.dir.file("ub_0.c")).rfind("const uint32_t app_0[] = {\r0x20001000,", 0), 0u);

  // Cancelled: the log is cleared, loadfile stays; a missing file.
  const std::string before = f.loadfile;
  w.view.yes_no_answers = {false};
  w.view.file_answers = {std::nullopt};
  f.CreateS01Click();
  EXPECT_TRUE(w.view.log.empty());
  EXPECT_EQ(f.loadfile, before);
  w.view.yes_no_answers = {true};
  w.view.file_answers = {w.dir.file("missing.srec")};
  f.CreateS01Click();
  EXPECT_THAT(w.view.log, ElementsAre("no loadfile .."));
  EXPECT_EQ(f.loadfile, "");
  // The log got the focus with the file read, before its first line; never
  // for a cancelled run or a missing file.
  EXPECT_THAT(w.view.focus_at, ElementsAre(0u, 0u));
}

TEST(Form1Import, CopiesSilentlyAndSaysWhyWhenRefused) {
  Window w;
  Form1& f = w.start();
  fs::create_directory(w.dir.file("data"));
  ASSERT_TRUE(write_lines(w.dir.file("data/fw.srec"), {"S0new"}));
  ASSERT_TRUE(write_lines(w.dir.file("loadfile/fw.srec"), {"S0old"}));
  f.log_add("kept");

  w.view.file_answers = {w.dir.file("data/fw.srec")};
  f.Import1Click();
  ASSERT_EQ(w.view.dialogs.size(), 1u);
  EXPECT_EQ(w.view.dialogs[0].title, "Select MRX5 Loadfile for import (.srec)");
  EXPECT_THAT(read_lines(w.dir.file("loadfile/fw.srec")), ElementsAre("S0new"));
  EXPECT_TRUE(w.view.errors.empty());

  // Cancelled, a file gone since the dialog, or the very file in the folder
  // already: nothing at all.
  w.view.file_answers = {std::nullopt, w.dir.file("data/none.srec"), w.dir.file("loadfile/fw.srec")};
  for (int i = 0; i < 3; ++i) f.Import1Click();
  EXPECT_THAT(read_lines(w.dir.file("loadfile/fw.srec")), ElementsAre("S0new"));
  EXPECT_TRUE(w.view.errors.empty());

  // Refused: the reason in the error box, nothing changed.
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string source;
    const char* reason;
  };
  const Case cases[] = {
      {"no loadfile folder", [&] { fs::rename(w.dir.file("loadfile"), w.dir.file("moved")); },
       w.dir.file("data/fw.srec"), "loadfile folder missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    w.view.errors.clear();
    w.view.file_answers = {c.source};
    f.Import1Click();
    ASSERT_EQ(w.view.errors.size(), 1u);
    EXPECT_THAT(w.view.errors[0], HasSubstr("Import refused: "));
    EXPECT_THAT(w.view.errors[0], HasSubstr(c.reason));
  }
  EXPECT_THAT(read_lines(w.dir.file("moved/fw.srec")), ElementsAre("S0new"));
  EXPECT_FALSE(fs::exists(w.dir.file("loadfile")));
  EXPECT_THAT(w.view.log, ElementsAre("kept"));
  EXPECT_TRUE(w.view.messages.empty());
}

TEST(Form1Bindings, LoadfileLinesAndPortListAsTheWorkerSeesThem) {
  Window w;
  plug_two_usb_instruments(w.env.registry);
  Form1& f = w.start();
  UpdateBindings& b = f.bindings();
  EXPECT_EQ(b.RichEdit2Count(), 1);
  for (int index : {-1, 1, 1000}) EXPECT_EQ(b.RichEdit2String(index), "") << index;

  PortSelector& p = f.port_selector();
  EXPECT_EQ(p.count(), 2);
  p.select(1);  // open_port moving on: the view follows
  EXPECT_EQ(w.view.port_selected, 1);
  EXPECT_EQ(w.view.port_text, "COM4");
  p.set_selport("COM4");
  EXPECT_EQ(f.selport, "COM4");
}

}  // namespace
}  // namespace mrx
