// The update window as a native Win32 window: the view of the update
// window's presenter (forms/form1.h). It builds the controls from the layout
// table, shows what the presenter tells it and forwards the user's events.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/richedit.h"
#include "app/win32/util.h"
#include "forms/form1.h"
#include "forms/form1_view.h"

namespace mrx::win {

class TForm4;

// Sent by the worker (SendMessage): runs the std::function<void()> in lParam
// on the window thread.
inline constexpr UINT kSyncMessage = WM_APP + 1;
// Posted by the worker when its thread ends.
inline constexpr UINT kWorkerDoneMessage = WM_APP + 2;

class TForm1 : public Form1View {
 public:
  explicit TForm1(FormEnv& env);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Creates the window (the presenter's FormCreate) and shows it (FormShow:
  // the first scan). Give it its settings window first.
  bool create(int show);
  HWND hwnd() const { return hwnd_; }
  Form1& presenter() { return *presenter_; }
  void set_settings_window(TForm4* form4) { form4_ = form4; }

  // Form1View
  void set_text(Form1Control control, const std::string& text) override;
  void set_enabled(Form1Control control, bool enabled) override;
  void log_clear() override { RichEdit1.clear(); }
  void log_add(const std::string& line) override { RichEdit1.add(line); }
  void log_load(const std::vector<std::string>& lines) override { RichEdit1.set_lines(lines); }
  void log_focus() override { SetFocus(RichEdit1.hwnd()); }
  void progress_max(int max) override;
  void progress_pos(int pos) override;
  void indicator(Indicator state) override;
  void show_ports(const std::vector<std::string>& items, int selected,
                  const std::string& text) override;
  void message(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  void error(const std::string& text) override;
  std::optional<std::string> open_file(const FileDialogSetup& dialog) override;
  bool print_log(const std::string& job_name) override;
  std::string print_failure() override;
  void repaint() override { UpdateWindow(hwnd_); }
  void start_update(const UpdateJob& job) override;
  void show_settings() override;

  // Controls, by their control names (README: glossary). RichEdit2 is the hidden
  // loadfile pane: it holds the lines the presenter keeps.
  RichLines RichEdit1;
  HWND ProgressBar1 = nullptr;
  HWND Button2 = nullptr;
  HWND ComboBox1 = nullptr;
  RichLines RichEdit2;
  HWND Button5 = nullptr;
  HWND Button1 = nullptr;
  HMENU MainMenu1 = nullptr;
  HWND Shape1 = nullptr;

 private:
  template <typename T>
  friend LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void build_controls();
  void build_menu();
  HWND control(Form1Control c) const;
  void on_command(int id, int code);
  void draw_shape(const DRAWITEMSTRUCT& d);
  // Prints the log pane on dc; why it failed, or empty.
  std::string print_pages(HDC dc, const std::string& job_name);
  std::string print_failure_;  // of the last job

  std::unique_ptr<Form1> presenter_;
  HWND hwnd_ = nullptr;
  Tooltips tips_;
  TForm4* form4_ = nullptr;
  std::vector<std::string> ports_;  // the entries the selector shows
  COLORREF shape_fill_ = RGB(255, 255, 255);
  COLORREF shape_border_ = RGB(0, 0, 0);
  bool showing_ports_ = false;
};

}  // namespace mrx::win
