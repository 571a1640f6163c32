#include "forms/form1.h"

#include <exception>

#include "forms/form1_layout.h"
#include "loadfile/creates0.h"
#include "loadfile/image.h"
#include "loadfile/import.h"
#include "loadfile/loadfile_text.h"
#include "files/paths.h"
#include "files/text_bytes.h"
#include "files/textfile.h"
#include "ports/scan.h"
#include "update/preconditions.h"
#include "update/report.h"

namespace mrx {

namespace {

bool is_file(const std::string& path) { return is_file_path(path); }

// CreateS0's log goes to the log pane, shown as it grows.
class PaneCreateS0View : public CreateS0View {
 public:
  PaneCreateS0View(Form1& form, Form1View& view) : form_(form), view_(view) {}
  void log(const std::string& line) override { form_.log_add(line); }
  void repaint() override { view_.repaint(); }
  void focus() override { view_.log_focus(); }

 private:
  Form1& form_;
  Form1View& view_;
};

}  // namespace

// The worker's bindings, on the window thread.
class Form1::Bindings : public UpdateBindings {
 public:
  explicit Bindings(Form1& f) : f_(f) {}
  void ShapeHide() override { f_.ShapeHide(); }
  void RichEdit1Add(const std::string& line) override { f_.log_add(line); }
  int RichEdit2Count() override { return static_cast<int>(f_.loadfile_text_.size()); }
  std::string RichEdit2String(int index) override {
    if (index < 0 || static_cast<size_t>(index) >= f_.loadfile_text_.size()) return {};
    return std::string(f_.loadfile_text_.line(static_cast<size_t>(index)));
  }
  void ProgressBar1Max(int max) override { f_.progress_max(max); }
  void ProgressBar1Pos(int pos) override { f_.progress_pos(pos); }
  void ButtonEnable() override { f_.ButtonEnable(); }
  void ScanPorts() override { f_.scan(); }  // the worker's own rescan
  void SaveToFile() override { f_.SaveToFile(); }
  void ShapeSuccess() override { f_.ShapeSuccess(); }
  void ShapeFail() override { f_.ShapeFail(); }

 private:
  Form1& f_;
};

// The port list as open_port sees it, on the window thread.
class Form1::Ports : public PortSelector {
 public:
  explicit Ports(Form1& f) : f_(f) {}
  std::string text() override { return f_.ports_.text(); }
  int selected_index() override { return f_.ports_.selected_index(); }
  int count() override { return f_.ports_.count(); }
  void select(int index) override {
    f_.ports_.select(index);
    f_.mirror_ports();
  }
  std::string selport() override { return f_.selport; }
  void set_selport(const std::string& port) override { f_.selport = port; }
  std::string entry(int index) override {
    return index >= 0 && index < f_.ports_.count() ? f_.ports_.at(index) : std::string();
  }
  PortIdentity identity(int index) override {
    return index >= 0 && index < f_.ports_.count() ? f_.ports_.identity_at(index) : PortIdentity{};
  }
  void set_text(const std::string& text) override {
    f_.ports_.set_text(text);
    f_.mirror_ports();
  }

 private:
  Form1& f_;
};

Form1::Form1(FormEnv& env, Form1View& view)
    : env_(env),
      view_(view),
      link_(std::make_unique<Link>(env.serial(), env.clock())),
      bindings_(std::make_unique<Bindings>(*this)),
      port_selector_(std::make_unique<Ports>(*this)) {
  OpenDialog1.title = "Select MRX5 Loadfile for update (.srec)";
  OpenDialog1.filter = "S-Record files (*.srec)";
  OpenDialog1.suffix = "srec";
  OpenDialog2.title = "Select MRX5 Report file (.txt)";
  OpenDialog2.filter = "Report files (*.txt)";
  OpenDialog3.title = "Select MRX5 Loadfile for import (.srec)";
  OpenDialog3.filter = "S-Record files (*.srec)";
  OpenDialog3.suffix = "srec";
  enabled_.fill(true);
  enabled_[static_cast<size_t>(Form1Control::Button5)] = false;
}

Form1::~Form1() = default;

UpdateBindings& Form1::bindings() { return *bindings_; }

PortSelector& Form1::port_selector() { return *port_selector_; }

bool Form1::enabled(Form1Control control) const {
  return enabled_[static_cast<size_t>(control)];
}

void Form1::set_enabled(Form1Control control, bool enabled) {
  enabled_[static_cast<size_t>(control)] = enabled;
  view_.set_enabled(control, enabled);
}

void Form1::guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    view_.error(e.what());
  } catch (...) {
    view_.error(std::string());
  }
}

// ---- start-up and closing ---------------------------------------------------

void Form1::FormCreate() {
  for (const Form1Item& item : form1_layout()) {
    if (*item.caption) view_.set_text(item.control, item.caption);
  }
  for (size_t c = 0; c < kForm1Controls; ++c)
    view_.set_enabled(static_cast<Form1Control>(c), enabled_[c]);
  view_.indicator(indicator_);
  view_.progress_max(progress_max_);
  view_.progress_pos(progress_pos_);
}

void Form1::FormShow() {
  if (shown_) return;
  shown_ = true;
  // The report and loadfile folders follow the current folder: without one
  // the reports would go somewhere else (a deleted folder gives "/report").
  std::string why;
  const std::optional<Folders> folders = current_folders(why);
  if (!folders) {
    start_refused_ = true;
    view_.error(std::string(kNoCurrentFolder) + " (" + why + ").");
    return;
  }
  guarded([this] { scan(); });
  reportpath = folders->reportpath;
  OpenDialog2.directory = reportpath;
  loadfilepath = folders->loadfilepath;
  loadfile = loadfilepath;
  OpenDialog1.directory = loadfilepath;
}

bool Form1::FormCloseQuery() {
  if (running_updates_ > 0 && !update_abandoned_) {
    if (!view_.ask_yes_no(kCloseTitle, kCloseQuestion)) return false;
    update_abandoned_ = true;
  }
  return true;
}

// ---- port scan ------------------------------------------------------------

void Form1::Button2Click() {
  if (running_updates_ > 0) return;  // the worker may still rescan or save
  scan();
}

void Form1::scan() {
  guarded([this] {
    std::unique_ptr<RegistryView> reg = env_.open_registry();
    // The scan may leave Update as it is: start from its state (while an
    // update holds the controls, from the last scan's result).
    bool update = controls_held_ ? update_enabled_ : enabled(Form1Control::Button5);
    try {
      scan_ports(*reg, ports_, selport, update);
    } catch (...) {
      mirror_ports();  // the ports listed before the error stay
      throw;
    }
    update_enabled_ = update;
    mirror_ports();
    set_enabled(Form1Control::Button5, update && !controls_held_);
  });
}

void Form1::mirror_ports() {
  view_.show_ports(ports_.items(), ports_.selected_index(), ports_.text());
}

void Form1::ComboBox1Change(const std::string& text, int chosen) {
  port_text_changed(ports_, selport, text);
  // Choosing an entry keeps it selected.
  if (chosen >= 0 && chosen < ports_.count() && ports_.at(chosen) == text &&
      ports_.selected_index() != chosen) {
    ports_.select(chosen);
  }
}

// ---- the Update button ----------------------------------------------------

void Form1::Button5Click() {
  // Until the worker has ended (its report may still be saved) nothing
  // starts and the log stays as it is.
  if (running_updates_ > 0) return;
  guarded([this] {
    log_clear();
    {
      std::unique_ptr<RegistryView> reg = env_.open_registry();
      if (std::optional<Advice> refusal = update_refusal(*reg, selport)) {
        view_.message(refusal->title, refusal->text);
        return;
      }
    }
    OpenDialog1.directory = loadfilepath;
    const std::optional<std::string> path = view_.open_file(OpenDialog1);
    if (!path) return;
    UpdateStart start = prepare_update(*path, reportpath);
    for (const std::string& line : start.log) log_add(line);
    if (!start.ready) {
      if (!start.loadfile_error.empty()) loadfile.clear();
      if (start.refusal) view_.message(start.refusal->title, start.refusal->text);
      return;
    }
    LoadfileText text = std::move(start.lines);
    loadfile_text_ = std::move(text);
    loadfile = *path;
    ButtonDisable();
    view_.log_focus();
    update_started();
    view_.start_update(UpdateJob{*bindings_, *port_selector_, *link_, loadfile});
  });
}

void Form1::update_started() {
  ++running_updates_;
  set_commands_enabled(false);
}

void Form1::update_finished() {
  if (running_updates_ > 0) --running_updates_;
  if (running_updates_ == 0) set_commands_enabled(true);
}

void Form1::set_commands_enabled(bool enabled) {
  // Setup too: the settings window and the update worker never hold the
  // port at the same time.
  set_enabled(Form1Control::Setup1, enabled);
  set_enabled(Form1Control::Import1, enabled);
  set_enabled(Form1Control::CreateS01, enabled);
}

// ---- window operations ----------------------------------------------------

void Form1::log_clear() {
  log_.clear();
  view_.log_clear();
}

void Form1::log_add(const std::string& line) {
  log_.push_back(line);
  view_.log_add(line);
}

void Form1::progress_max(int max) {
  progress_max_ = max;
  view_.progress_max(max);
}

void Form1::progress_pos(int pos) {
  progress_pos_ = pos;
  view_.progress_pos(pos);
}

void Form1::ShapeHide() {
  indicator_ = Indicator::hidden;
  view_.indicator(indicator_);
}

void Form1::ShapeSuccess() {
  indicator_ = Indicator::success;
  view_.indicator(indicator_);
}

void Form1::ShapeFail() {
  indicator_ = Indicator::fail;
  view_.indicator(indicator_);
}

void Form1::ButtonDisable() { set_controls_enabled(false); }

void Form1::ButtonEnable() { set_controls_enabled(true); }

void Form1::set_controls_enabled(bool enabled) {
  controls_held_ = !enabled;
  for (Form1Control c : {Form1Control::Button1, Form1Control::Button2, Form1Control::Button5,
                         Form1Control::ComboBox1})
    set_enabled(c, enabled);
}

void Form1::SaveToFile() {
  std::vector<std::string> log = log_;
  const size_t before = log.size();
  const ReportStamp stamp = save_report(log, reportpath, env_.utc());
  for (size_t i = before; i < log.size(); ++i) log_add(log[i]);
  // Not only a log line: nobody walks away from the green light without it.
  if (stamp.error)
    view_.message(kReportNotSavedTitle,
                  "The update succeeded, but its report was not saved:\n" +
                      escaped_name(stamp.path) + ": " + *stamp.error +
                      "\nThe log in this window is all there is of it: print it now (Print > "
                      "Report).");
}

// ---- Reports, menus ---------------------------------------------------------

void Form1::Button1Click() {
  if (running_updates_ > 0) return;  // the log belongs to the update
  guarded([this] {
    OpenDialog2.directory = reportpath;
    const std::optional<std::string> path = view_.open_file(OpenDialog2);
    if (!path || !is_file(*path)) return;
    std::string text, why;
    if (!read_text_file(*path, text, why)) {
      view_.error("Cannot read the report " + *path + ": " + why);
      return;
    }
    log_ = split_lines(text);
    view_.log_load(log_);
  });
}

void Form1::Setup1Click() {
  guarded([this] {
    if (running_updates_ > 0) return;  // the entry is disabled meanwhile
    view_.show_settings();
  });
}

void Form1::Report1Click() {
  guarded([this] {
    if (!view_.print_log("Morva")) return;  // cancelled
    const std::string why = view_.print_failure();
    if (!why.empty()) view_.error("Printing failed: " + why);
  });
}

void Form1::Import1Click() {
  guarded([this] {
    if (running_updates_ > 0) return;  // the entry is disabled meanwhile
    const std::optional<std::string> path = view_.open_file(OpenDialog3);
    if (!path || !is_file(*path)) return;
    // A refused import says why; a successful one stays silent.
    const ImportResult r = import_loadfile(*path, loadfilepath);
    if (!r.ok) view_.error("Import refused: " + r.error);
  });
}

void Form1::CreateS01Click() {
  if (running_updates_ > 0) return;  // the entry is disabled meanwhile
  guarded([this] {
    log_clear();
    const bool application = view_.ask_yes_no(kCreateS0Title, kCreateS0Question);
    OpenDialog1.directory = loadfilepath;
    const std::optional<std::string> path = view_.open_file(OpenDialog1);
    if (!path) return;
    CreateS0Request request;
    request.application = application;
    request.path = *path;
    PaneCreateS0View pane(*this, view_);
    CreateS0Result result = create_s0(request, pane);
    loadfile = result.loadfile;
    if (result.file_found) loadfile_text_ = std::move(result.lines);
  });
}

}  // namespace mrx
