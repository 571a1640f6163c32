// The update window TForm1 without a toolkit: start-up (folders, first scan),
// Scan Port and the port selector, the Update button's checks and start,
// Reports, Print, Import, CreateS0, which controls are enabled when, the
// result indicator and the question on closing during an update.
//
// The presenter holds the window's state (the program-wide texts, the port
// list, the log, the loadfile lines of RichEdit2, the enabled states) and
// tells its view what to show (forms/form1_view.h). Everything here runs on
// the window thread; the update itself runs on the view's worker, which
// reaches the presenter through bindings() and port_selector().
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/form1_view.h"
#include "forms/form_env.h"
#include "loadfile/loadfile_text.h"
#include "ports/port_list.h"
#include "serial/link.h"
#include "update/preconditions.h"

namespace mrx {

class Form1 {
 public:
  Form1(FormEnv& env, Form1View& view);
  ~Form1();
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // Program-wide texts, 8-bit in the system code page.
  std::string selport = "0";
  std::string loadfile;
  std::string reportpath;
  std::string loadfilepath;

  FileDialogSetup OpenDialog1;  // loadfile for update (and CreateS0)
  FileDialogSetup OpenDialog2;  // report
  FileDialogSetup OpenDialog3;  // loadfile for import

  // Events, forwarded by the view.
  void FormCreate();  // the controls are there: captions and first states
  void FormShow();    // first shown: the scan, the folders
  void Button2Click();  // Scan Port
  // The user changed the selector's text, by typing or by choosing an
  // entry; chosen is the entry the selector stands on (-1: none).
  void ComboBox1Change(const std::string& text, int chosen = -1);
  void Button5Click();  // Update
  void Button1Click();  // Reports
  void Setup1Click();
  void Report1Click();
  void Import1Click();
  void CreateS01Click();
  // The window is asked to close; false keeps it open.
  bool FormCloseQuery();
  // The view's worker has ended.
  void update_finished();

  // Window operations; the bindings run these.
  void log_clear();
  void log_add(const std::string& line);
  void progress_max(int max);
  void progress_pos(int pos);
  void ShapeHide();
  void ShapeSuccess();
  void ShapeFail();
  void ButtonDisable();
  void ButtonEnable();
  void SaveToFile();

  // The worker's window side (UpdateBindings and the port list of open_port),
  // to be called on the window thread only.
  UpdateBindings& bindings();
  PortSelector& port_selector();

  // State, as the view shows it.
  bool enabled(Form1Control control) const;
  Indicator indicator() const { return indicator_; }
  const std::vector<std::string>& log() const { return log_; }
  const LoadfileText& loadfile_text() const { return loadfile_text_; }  // RichEdit2
  std::vector<std::string> loadfile_lines() const { return loadfile_text_.lines(); }
  // True when FormShow refused to start (no current folder): the view
  // closes the window and the program ends with status 2.
  bool start_refused() const { return start_refused_; }
  const PortList& ports() const { return ports_; }
  int progress_max() const { return progress_max_; }
  int progress_pos() const { return progress_pos_; }
  // Workers started and not yet finished.
  int running_updates() const { return running_updates_; }
  // True once the window was let close while an update ran: the program then
  // ends without waiting for the worker.
  bool update_abandoned() const { return update_abandoned_; }
  Link& link() { return *link_; }

 private:
  class Bindings;
  class Ports;

  // Runs an event handler; an error it raises is shown in the error box.
  void guarded(const std::function<void()>& handler);
  void scan();  // the port scan of Scan Port, also the worker's rescan
  void set_enabled(Form1Control control, bool enabled);
  void mirror_ports();
  void update_started();
  void set_commands_enabled(bool enabled);  // the menu commands
  void set_controls_enabled(bool enabled);  // the buttons and the port selector

  FormEnv& env_;
  Form1View& view_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<Bindings> bindings_;
  std::unique_ptr<Ports> port_selector_;
  PortList ports_;
  std::vector<std::string> log_;
  LoadfileText loadfile_text_{std::string("\n")};  // one empty line at first
  std::array<bool, kForm1Controls> enabled_{};
  Indicator indicator_ = Indicator::hidden;
  int progress_max_ = 100;
  int progress_pos_ = 0;
  bool shown_ = false;
  bool controls_held_ = false;  // from the disabling of the controls to ButtonEnable
  bool update_enabled_ = false;
  int running_updates_ = 0;
  bool update_abandoned_ = false;
  bool start_refused_ = false;
};

// The texts of the window's questions.
inline constexpr char kCreateS0Title[] = "load address setting";
inline constexpr char kCreateS0Question[] =
    "Select application or boot-loader.\nPress Yes for application (mrx_xx), No f\xc3\xb6r "
    "boot-loader (mrx_xx_blx).\nOption boot-loader also creates urbinary for blx-app.";
inline constexpr char kReportNotSavedTitle[] = "Report not saved";
inline constexpr char kCloseTitle[] = "Update running";
inline constexpr char kCloseQuestion[] =
    "An update is still running.\n"
    "If you close the window now, the MRX5 stays in its bootloader until it is updated again; "
    "you can run the update again at any time.\n"
    "Close the window and end the program?";

}  // namespace mrx
