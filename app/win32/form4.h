// The settings window as a native Win32 window: unit and option lists,
// alarm and vario values with spinners, the temperature sensor codes, six
// buttons and a status bar. Shown modally by the update window.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/win32/util.h"

namespace mrx::win {

inline constexpr char kSettingsCaption[] = "MRX5-V01 Settings";
inline constexpr int kSettingsWidth = 647;
inline constexpr int kSettingsHeight = 533;

// A read-only value field with an up-down control beside it. The position
// is kept here: it may lie below the minimum (-1 before the first upload),
// where the control itself cannot go.
struct Spinner {
  HWND edit = nullptr;
  HWND updown = nullptr;
  int min = 0;
  int max = 0;
  int pos = -1;
};

class TForm4 {
 public:
  TForm4();
  TForm4(const TForm4&) = delete;
  TForm4& operator=(const TForm4&) = delete;

  bool create(HWND owner);
  HWND hwnd() const { return hwnd_; }
  // Shows the window modally: returns when it is closed.
  void show_modal(HWND owner);
  void close();

  // Lists: ComboBox1..5 (units), 11..13 (functions), 6 (audio).
  HWND combo(int n) const { return combos_.at(static_cast<size_t>(n)); }
  // Spinners UpDown1..9 and their fields.
  Spinner& spinner(int n) { return spinners_.at(static_cast<size_t>(n)); }
  // Code fields Edit10..15.
  HWND code(int n) const { return codes_.at(static_cast<size_t>(n)); }
  HWND status() const { return status_; }

  // Control operations of the settings logic.
  int list_index(int n) const;
  void list_select(int n, int index);  // runs no handler
  int spin_position(int n) { return spinner(n).pos; }
  void spin_set_max(int n, int max);   // the position stays
  void spin_take(int n, int pos);      // the position, without the handler
  void set_status(const std::string& text);
  void set_code_colour(int n, COLORREF c);
  void set_field_text(int n, const std::string& text);

  // Event hooks, bound by the settings logic.
  std::function<void()> on_show, on_close;
  std::function<void(int button)> on_button;           // 1..6
  std::function<void(int list)> on_list_change;        // combo number
  std::function<void(int spinner, int proposed)> on_spin;  // before the move
  std::function<void(int field)> on_code_change;       // 10..15

 private:
  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void build_controls();
  void make_label(int x, int y, const char* text, const char* hint);
  HWND make_list(int n, int x, int y, int w, std::initializer_list<const char*> entries);
  void make_spinner(int n, int edit_id, int x, int y, int w, int min, int max);
  HWND make_code(int n, int x, int y, int w);

  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  bool modal_ = false;
  Tooltips tips_;
  std::array<HWND, 14> combos_{};
  std::array<Spinner, 10> spinners_{};
  std::array<HWND, 16> codes_{};
  std::array<COLORREF, 16> code_colours_{};
  HWND status_ = nullptr;
  HBRUSH field_brush_ = nullptr;
};

}  // namespace mrx::win
