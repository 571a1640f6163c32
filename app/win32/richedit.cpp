#include "app/win32/richedit.h"

#include <richedit.h>

#include "app/win32/util.h"

namespace mrx::win {

const wchar_t* const kRichEditClass = L"RICHEDIT50W";

void load_richedit() { LoadLibraryW(L"msftedit.dll"); }

void RichLines::create(HWND parent, int id, DWORD style, int x, int y, int w, int h) {
  hwnd_ = make_control(parent, WS_EX_CLIENTEDGE, kRichEditClass, L"",
                       style | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL, x,
                       y, w, h, id);
  SendMessageW(hwnd_, EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE, 0);
  SendMessageW(hwnd_, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
  SendMessageW(hwnd_, EM_SETTARGETDEVICE, 0, 1);  // no word wrap
  SendMessageW(hwnd_, EM_SETUNDOLIMIT, 0, 0);
  // The default paragraph font follows the window font.
  CHARFORMAT2W cf = {};
  cf.cbSize = sizeof(cf);
  cf.dwMask = CFM_FACE | CFM_SIZE | CFM_CHARSET;
  cf.yHeight = 11 * 1440 / 96;  // 11 pixels at 96 dpi, in twips
  cf.bCharSet = DEFAULT_CHARSET;
  wcscpy(cf.szFaceName, L"Tahoma");
  SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
  SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
}

void RichLines::clear() {
  SetWindowTextW(hwnd_, L"");
  has_lines_ = false;
}

void RichLines::add(const std::string& line) {
  std::wstring text;
  if (has_lines_) text = L"\r";
  text += wide(line);
  has_lines_ = true;
  const LONG end = length();
  SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  // The caret to the start of the new line: the pane shows the line, from
  // its left end whatever its length.
  const LRESULT last = SendMessageW(hwnd_, EM_LINEINDEX, static_cast<WPARAM>(count() - 1), 0);
  SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(last), last);
  SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
}

void RichLines::set_lines(const std::vector<std::string>& lines) {
  std::wstring text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += L"\r";
    text += wide(lines[i]);
  }
  SetWindowTextW(hwnd_, text.c_str());
  has_lines_ = !lines.empty();
}

std::vector<std::string> RichLines::lines() const {
  std::vector<std::string> out;
  if (!has_lines_) return out;
  const int n = count();
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(line(i));
  return out;
}

LONG RichLines::length() const {
  GETTEXTLENGTHEX how = {GTL_NUMCHARS | GTL_PRECISE, 1200};  // UTF-16 characters
  const LRESULT n =
      SendMessageW(hwnd_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0);
  return n > 0 ? static_cast<LONG>(n) : 0;
}

int RichLines::count() const {
  return static_cast<int>(SendMessageW(hwnd_, EM_GETLINECOUNT, 0, 0));
}

std::string RichLines::line(int index) const {
  if (index < 0 || index >= count()) return {};
  const LRESULT start = SendMessageW(hwnd_, EM_LINEINDEX, static_cast<WPARAM>(index), 0);
  if (start < 0) return {};
  const LRESULT len = SendMessageW(hwnd_, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
  if (len <= 0) return {};
  // EM_GETLINE takes the buffer size in its first WORD.
  std::wstring buf(static_cast<size_t>(len) + 2, L'\0');
  buf[0] = static_cast<wchar_t>(len + 1 < 0xFFFF ? len + 1 : 0xFFFF);
  LRESULT got = SendMessageW(hwnd_, EM_GETLINE, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(buf.data()));
  if (got < 0) got = 0;
  buf.resize(static_cast<size_t>(got));
  while (!buf.empty() && (buf.back() == L'\r' || buf.back() == L'\n')) buf.pop_back();
  return narrow(buf);
}

}  // namespace mrx::win
