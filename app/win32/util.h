// Helpers shared by the two windows: text conversion, DPI scaling, fonts,
// tooltips, anchored layout, file and message dialogs.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "forms/file_dialog.h"

namespace mrx::win {

// 8-bit text to the window's UTF-16: the program's own texts (UTF-8) and
// texts in the system code page (file names) alike.
std::wstring wide(const std::string& s);
// The window's text as 8-bit text in the system code page.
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

void show_message(HWND owner, const std::string& title, const std::string& text);
bool ask_yes_no(HWND owner, const std::string& title, const std::string& text);
// The standard error box with the error's own text.
void show_error(HWND owner, const std::string& text);

bool is_existing_file(const std::string& path);

}  // namespace mrx::win
