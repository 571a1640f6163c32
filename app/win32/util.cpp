#include "app/win32/util.h"

#include "app/win32/resource.h"
#include "files/paths.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

namespace mrx::win {

std::wstring wide(const std::string& s) {
  // Valid UTF-8 is taken as such: the program's own texts are written in it,
  // and so are names under the UTF-8 code page of the manifest. Anything
  // else is text in the ANSI code page (a Windows that ignores the manifest)
  // or bytes from the instrument, shown byte for byte as Latin-1.
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                    static_cast<int>(s.size()), nullptr, 0);
  if (n > 0) {
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
  }
  if (GetACP() != CP_UTF8) return widen(s);
  std::wstring w;
  w.reserve(s.size());
  for (const char c : s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return w;
}

std::string narrow(const std::wstring& w) { return mrx::narrow(w); }

std::string window_text(HWND w) {
  const int n = GetWindowTextLengthW(w);
  std::wstring t(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(w, t.data(), n + 1);
  t.resize(static_cast<size_t>(std::max(0, got)));
  return narrow(t);
}

void set_window_text(HWND w, const std::string& s) { SetWindowTextW(w, wide(s).c_str()); }

int dpi() {
  static const int value = [] {
    HDC dc = GetDC(nullptr);
    const int d = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return d > 0 ? d : 96;
  }();
  return value;
}

int px(int design) { return MulDiv(design, dpi(), 96); }

HFONT window_font() {
  static HFONT font = CreateFontW(-px(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  return font;
}

bool register_window_class(const wchar_t* name, WNDPROC proc, UINT style) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(IDI_MRXTOOL));
  wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(IDI_MRXTOOL), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

HWND make_control(HWND parent, DWORD ex_style, const wchar_t* cls, const wchar_t* text,
                  DWORD style, int x, int y, int w, int h, int id) {
  HWND c = CreateWindowExW(ex_style, cls, text, WS_CHILD | style, px(x), px(y), px(w), px(h),
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  if (c) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(window_font()), FALSE);
  return c;
}

void Tooltips::attach(HWND owner) {
  owner_ = owner;
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                         WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
  if (tip_) SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(window_font()), FALSE);
}

void Tooltips::add(HWND control, const std::string& hint) {
  if (!tip_ || !control) return;
  std::wstring text = wide(hint);
  TOOLINFOW ti = {};
  ti.cbSize = sizeof(ti);
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = owner_;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = text.data();  // copied by the tooltip
  SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

std::optional<std::string> ask_file(HWND owner, const FileDialogSetup& d) {
  // "S-Record files (*.srec)|*.srec": the pattern is what the brackets hold.
  const size_t open = d.filter.rfind('('), close = d.filter.rfind(')');
  const std::string pattern = open != std::string::npos && close != std::string::npos &&
                                      close > open
                                  ? d.filter.substr(open + 1, close - open - 1)
                                  : "*.*";
  std::wstring filter = wide(d.filter);
  filter.push_back(L'\0');
  filter += wide(pattern);
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  const std::wstring title = wide(d.title);
  const std::wstring ext = wide(d.suffix);
  const std::wstring dir = wide(d.directory);
  std::wstring file(32768, L'\0');

  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  // The program's folders follow the current directory: the dialog must not
  // move it.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  if (d.resizable) ofn.Flags |= OFN_ENABLESIZING;
  ofn.Flags |= d.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
  if (!(d.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) {
    const DWORD err = CommDlgExtendedError();
    if (err != 0) show_error(owner, "The file dialog failed (error " + std::to_string(err) + ").");
    return std::nullopt;
  }
  file.resize(wcsnlen(file.c_str(), file.size()));
  return narrow(file);
}

void show_message(HWND owner, const std::string& title, const std::string& text) {
  MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

bool ask_yes_no(HWND owner, const std::string& title, const std::string& text) {
  return MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void show_error(HWND owner, const std::string& text) {
  MessageBoxW(owner, wide(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

}  // namespace mrx::win
