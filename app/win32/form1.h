// The update window as a native Win32 window: port selection, the Update
// button, the log and progress of an update, the result indicator, reports,
// printing, import and CreateS0.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/win32/richedit.h"
#include "app/win32/util.h"
#include "serial/link.h"
#include "ports/port_list.h"

namespace mrx::win {

class TForm4;

inline constexpr char kWindowCaption[] = "MRX5-V01 Firmware Update Tool v2.0 64-bit Windows)";
inline constexpr int kClientWidth = 646;
inline constexpr int kClientHeight = 412;

// Sent by the worker (SendMessage): runs the std::function<void()> in lParam
// on the window thread.
inline constexpr UINT kSyncMessage = WM_APP + 1;
// Posted by the worker when its thread ends.
inline constexpr UINT kWorkerDoneMessage = WM_APP + 2;

class TForm1 {
 public:
  TForm1();
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  bool create(int show);
  HWND hwnd() const { return hwnd_; }
  void set_settings_window(TForm4* form4) { form4_ = form4; }
  // True once the window was closed while an update ran.
  bool update_abandoned() const { return update_abandoned_; }

  // Controls, in the order of the original form.
  FileDialog OpenDialog1;
  RichLines RichEdit1;
  HWND ProgressBar1 = nullptr;
  HWND Button2 = nullptr;
  HWND ComboBox1 = nullptr;
  RichLines RichEdit2;
  HWND Button5 = nullptr;
  HWND Button1 = nullptr;
  FileDialog OpenDialog2;
  HMENU MainMenu1 = nullptr;
  HMENU Setti1 = nullptr;
  HMENU Print1 = nullptr;
  HMENU Loadfile1 = nullptr;
  FileDialog OpenDialog3;
  HMENU Util1 = nullptr;
  HWND Shape1 = nullptr;

  // Program-wide texts, 8-bit in the system code page.
  std::string selport;
  std::string loadfile;
  std::string reportpath;
  std::string loadfilepath;

  // Event handlers.
  void FormShow();
  void Button2Click();  // Scan Port
  void ComboBox1Change(const std::string& text);
  void Button5Click();  // Update
  void Button1Click();  // Reports
  void Setup1Click();
  void Report1Click();
  void Import1Click();
  void CreateS01Click();

  // Window operations (window thread only).
  void log_clear() { RichEdit1.clear(); }
  void log_add(const std::string& line) { RichEdit1.add(line); }
  void log_focus() { SetFocus(RichEdit1.hwnd()); }
  void repaint_now() { UpdateWindow(hwnd_); }
  void progress_max(int max);
  void progress_pos(int pos);
  void ShapeHide();
  void ShapeSuccess();
  void ShapeFail();
  void ButtonDisable() { set_controls_enabled(false); }
  void ButtonEnable() { set_controls_enabled(true); }
  void SaveToFile();
  std::string port_text() const { return window_text(ComboBox1); }
  int port_selected_index() const { return ports_.selected_index(); }
  int port_count() const { return ports_.count(); }
  void port_select(int index);

  Link& link() { return *link_; }

 private:
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void build_controls();
  void build_menu();
  void on_command(int id, int code);
  void draw_shape(const DRAWITEMSTRUCT& d);
  template <typename F>
  void guarded(F handler);
  void mirror_ports();
  void set_controls_enabled(bool enabled);
  void set_commands_enabled(bool enabled);
  bool ask_close();
  void print_log(HDC dc);

  HWND hwnd_ = nullptr;
  Tooltips tips_;
  Anchors anchors_;
  TForm4* form4_ = nullptr;
  std::unique_ptr<Link> link_;
  PortList ports_;
  COLORREF shape_fill_ = RGB(255, 255, 255);
  COLORREF shape_border_ = RGB(0, 0, 0);
  bool shown_ = false;
  bool mirroring_ = false;
  bool controls_held_ = false;
  bool update_enabled_ = false;
  int running_updates_ = 0;
  bool update_abandoned_ = false;
};

}  // namespace mrx::win
