// The settings window as a native Win32 window: unit and option lists,
// alarm and vario values with up-down spinners, the temperature sensor
// codes, six buttons and a status bar. It shows what the settings presenter
// tells it and forwards the user's events to it; shown modally by the
// update window.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "app/win32/util.h"
#include "forms/form4.h"
#include "forms/settings_view.h"

namespace mrx {
class Link;
}

namespace mrx::win {

inline constexpr int kSettingsWidth = 647;
inline constexpr int kSettingsHeight = 533;

class TForm4 : public SettingsView {
 public:
  explicit TForm4(Link& link);
  TForm4(const TForm4&) = delete;
  TForm4& operator=(const TForm4&) = delete;

  bool create(HWND owner);
  HWND hwnd() const { return hwnd_; }
  // Shows the window modally over owner, with the port named by selport:
  // returns when it is closed.
  void show_modal(HWND owner, const std::string& selport);

  // SettingsView
  void show_list(int field, int index, const std::string& text) override;
  void show_spinner(int field, int minimum, int maximum, int position) override;
  void show_value(int field, const std::string& text) override;
  void show_code(int field, const std::string& text, CodeColour colour) override;
  void show_status(const std::string& text) override;
  void show_error(const std::string& text) override;
  void show_message(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  void close_window() override;

 private:
  template <typename T>
  friend LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void build_controls();
  void make_label(int x, int y, const char* text, const char* hint);
  void make_list(int field, int x, int y, int w);
  void make_spinner(int field, int x, int y, int w);
  void make_code(int field, int x, int y, int w);
  void on_command(int id, int code);
  void save_to_file();
  void load_from_file();
  HBRUSH field_colours(HWND control, HDC dc);

  Form4Presenter presenter_;
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  bool modal_ = false;
  bool showing_ = false;  // a show_ call runs: control notifications are ours
  Tooltips tips_;
  // The controls of each setting, by field.
  std::array<HWND, kFields> lists_{};
  std::array<HWND, kFields> value_fields_{};
  std::array<HWND, kFields> updowns_{};
  std::array<HWND, kFields> codes_{};
  std::array<COLORREF, kFields> code_colours_{};
  HWND status_ = nullptr;
};

}  // namespace mrx::win
