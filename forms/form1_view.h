// The update window's view: what the TForm1 presenter (forms/form1.h) needs of
// a window, whatever toolkit draws it. Implemented by the Qt view
// (app/qt/form1.*), the Win32 view and a recording view in the tests.
//
// Contract:
//  - Every call comes on the window thread, from the presenter; the view
//    forwards its events (clicks, the selector's text changes, show, close)
//    to the presenter on the same thread.
//  - Texts are 8-bit in the system code page (UTF-8 on Linux), as the
//    program-wide texts are; the view converts them for its toolkit.
//  - Dialogs and message boxes are questions with answers: the call returns
//    when the user has answered (modal).
//  - start_update hands over one update; the view runs UpdateJob::run on a
//    worker thread of its own, with bindings and a port selector that carry
//    each call over to the window thread and wait for it there (the morva
//    worker), and calls Form1::update_finished on the window thread once
//    the worker has ended. The presenter itself starts no thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "forms/file_dialog.h"
#include "serial/port_selector.h"
#include "serial/link.h"
#include "update/bindings.h"
#include "update/sequence.h"

namespace mrx {

// The controls of the update window, by their control names (README: glossary).
enum class Form1Control {
  RichEdit1,     // the log pane
  ProgressBar1,  // the update's progress
  Button2,       // "Scan Port"
  ComboBox1,     // the port selector (editable)
  RichEdit2,     // the loadfile lines, never shown
  Button5,       // "Update"
  Button1,       // "Reports"
  Shape1,        // the result indicator
  Setup1,        // Settings > Setup
  Report1,       // Print > Report
  Import1,       // Loadfile > Import
  CreateS01,     // Util > CreateS0
};
inline constexpr size_t kForm1Controls = static_cast<size_t>(Form1Control::CreateS01) + 1;

enum class Indicator { hidden, success, fail };

// The indicator's colours, RGB as 0xRRGGBB: green for success, red for failure.
struct IndicatorColours {
  uint32_t fill, border;
};
inline constexpr IndicatorColours kSuccessColours{0x00FF00, 0x008000};
inline constexpr IndicatorColours kFailColours{0xFF0000, 0x800000};

// One update for the view's worker thread.
struct UpdateJob {
  UpdateBindings& window_bindings;  // the presenter's side: window thread only
  PortSelector& window_ports;       // the presenter's side: window thread only
  Link& link;                       // the worker's alone while it runs
  std::string loadfile;             // the loadfile's path, for the log
  // The worker's body (morva's Execute): the update sequence over bindings
  // and ports that reach window_bindings and window_ports on the window
  // thread. True after a successful update.
  bool run(UpdateBindings& ui, PortSelector& ports) const {
    return run_update(ui, link, ports, loadfile);
  }
};

class Form1View {
 public:
  virtual ~Form1View() = default;

  // Controls.
  virtual void set_text(Form1Control control, const std::string& text) = 0;
  virtual void set_enabled(Form1Control control, bool enabled) = 0;

  // The log pane.
  virtual void log_clear() = 0;
  virtual void log_add(const std::string& line) = 0;
  virtual void log_load(const std::vector<std::string>& lines) = 0;  // replaces the text
  virtual void log_focus() = 0;

  virtual void progress_max(int max) = 0;
  virtual void progress_pos(int pos) = 0;
  virtual void indicator(Indicator state) = 0;

  // The port selector: its entries, the selected one (-1: none) and the text
  // it shows (the start of a long name visible).
  virtual void show_ports(const std::vector<std::string>& items, int selected,
                          const std::string& text) = 0;

  // Modal box with an OK button.
  virtual void message(const std::string& title, const std::string& text) = 0;
  // Modal box with Yes and No; true for Yes.
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
  // The standard error box with the error's own text.
  virtual void error(const std::string& text) = 0;
  // A file-open dialog; the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> open_file(const FileDialogSetup& dialog) = 0;
  // The printer dialog; when confirmed, prints the log pane as one job of
  // that name and returns true.
  virtual bool print_log(const std::string& job_name) = 0;
  // After print_log returned true: why the job failed (the printer's state
  // after printing), or empty when it printed.
  virtual std::string print_failure() { return {}; }

  // Paints the window now (the log of a long job shows as it grows).
  virtual void repaint() = 0;

  // Shows the settings window modally; returns once it is closed.
  virtual void show_settings() = 0;

  // Runs the update on the view's worker thread (see the contract above).
  virtual void start_update(const UpdateJob& job) = 0;
};

}  // namespace mrx
