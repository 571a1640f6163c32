// Helpers shared by the two windows: text conversion, DPI scaling, fonts,
// tooltips, anchored layout, file and message dialogs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "forms/file_dialog.h"

namespace mrx::win {

// 8-bit text to the window's UTF-16 for showing it: the program's own texts
// (UTF-8), names in the process's code page and the instrument's bytes alike.
// Paths for the file system go through mrx::native_path instead.
std::wstring wide(const std::string& s);
// The window's text as 8-bit text in the process's code page (mrx::narrow).
std::string narrow(const std::wstring& s);

// The text of a window (edit, combo box, button) as 8-bit text.
std::string window_text(HWND w);
void set_window_text(HWND w, const std::string& s);

// Design pixels (96 dpi) to device pixels at the system DPI.
int dpi();
int px(int design);

// Tahoma, 11 pixels high at 96 dpi.
HFONT window_font();

// Creates a child control at design coordinates with the window font.
HWND make_control(HWND parent, DWORD ex_style, const wchar_t* cls, const wchar_t* text,
                  DWORD style, int x, int y, int w, int h, int id);

// The window procedure of a window class whose windows belong to one T:
// CreateWindowEx gets the T as its parameter; T has `HWND hwnd_` and
// `LRESULT handle(UINT, WPARAM, LPARAM)`.
template <typename T>
LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  T* self = reinterpret_cast<T*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = w;
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (!self) return DefWindowProcW(w, msg, wp, lp);
  return self->handle(msg, wp, lp);
}

// Registers a window class of the program: its icon, the arrow cursor, the
// dialog face as background. False when it cannot be registered.
bool register_window_class(const wchar_t* name, WNDPROC proc, UINT style = 0);

// One tooltip window per top-level window; each hint is shown on hover.
class Tooltips {
 public:
  void attach(HWND owner);
  void add(HWND control, const std::string& hint);

 private:
  HWND owner_ = nullptr;
  HWND tip_ = nullptr;
};

// Runs the file dialog a presenter set up: for an existing file, or for a
// file to write (asking before replacing one). The chosen path, or nothing
// when cancelled.
std::optional<std::string> ask_file(HWND owner, const FileDialogSetup& dialog);

// A colour given as 0xRRGGBB (the presenters' colours).
inline COLORREF colour_ref(uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void show_message(HWND owner, const std::string& title, const std::string& text);
bool ask_yes_no(HWND owner, const std::string& title, const std::string& text);
// The standard error box with the error's own text.
void show_error(HWND owner, const std::string& text);

}  // namespace mrx::win
