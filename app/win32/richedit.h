// A RichEdit control used as a list of plain text lines: the log pane and
// the hidden loadfile pane of the update window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace mrx::win {

class RichLines {
 public:
  // Creates the control (plain text, no word wrap, no length limit).
  void create(HWND parent, int id, DWORD style, int x, int y, int w, int h);
  HWND hwnd() const { return hwnd_; }

  void clear();
  void add(const std::string& line);  // one line at the end
  void set_lines(const std::vector<std::string>& lines);
  // Lines as the control holds them; a control that was never given a line
  // (or was cleared) has none.
  std::vector<std::string> lines() const;
  int count() const;                       // EM_GETLINECOUNT: an empty control has one line
  std::string line(int index) const;       // empty outside the lines
  // Characters as the control counts them (a line break is one), the count
  // that EM_FORMATRANGE and EM_SETSEL take; GetWindowTextLength counts two
  // for each break.
  LONG length() const;

 private:
  HWND hwnd_ = nullptr;
  bool has_lines_ = false;
};

// Loads the rich edit library that holds the control class.
void load_richedit();
extern const wchar_t* const kRichEditClass;

}  // namespace mrx::win
