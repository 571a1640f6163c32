#include "app/win32/util.h"

#include "app/win32/resource.h"
#include "files/paths.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>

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

namespace {

// The pattern of a filter "S-Record files (*.srec)": what the brackets hold.
std::string filter_pattern(const std::string& filter) {
  const size_t open = filter.rfind('('), close = filter.rfind(')');
  return open != std::string::npos && close != std::string::npos && close > open
             ? filter.substr(open + 1, close - open - 1)
             : "*.*";
}

// A folder for the dialog to start in: a folder deeper than MAX_PATH by its
// short (8.3) name where the volume has one, which the dialog can open.
std::wstring dialog_folder(const std::string& folder) {
  std::wstring plain = widen(folder);
  if (plain.size() < MAX_PATH) return plain;
  const std::wstring native = native_path(folder);
  std::wstring brief(32768, L'\0');
  const DWORD n = GetShortPathNameW(native.c_str(), brief.data(), static_cast<DWORD>(brief.size()));
  if (n == 0 || n >= brief.size()) return plain;
  brief.resize(n);
  brief = plain_path(brief);
  return brief.size() < plain.size() ? brief : plain;
}

// The chosen file by its long name, as it is shown and logged, also when the
// dialog answered with a short (8.3) one.
std::string long_name(const std::wstring& chosen) {
  const std::wstring native = native_path(narrow(chosen));
  std::wstring full(32768, L'\0');
  const DWORD n = GetLongPathNameW(native.c_str(), full.data(), static_cast<DWORD>(full.size()));
  if (n == 0 || n >= full.size()) return narrow(chosen);
  full.resize(n);
  return narrow(plain_path(full));
}

// Releases a COM interface at the end of its scope.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

// The shell's file dialog (IFileOpenDialog, IFileSaveDialog), which answers
// with a shell item rather than a path in a buffer of its own. Nothing when
// it is not available, so that the older dialog is used; otherwise the
// answer (nothing: cancelled).
std::optional<std::optional<std::string>> ask_file_shell(HWND owner, const FileDialogSetup& d) {
  Released<IFileDialog> dialog;
  const HRESULT made =
      d.save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void**>(&dialog.p))
             : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p));
  if (FAILED(made) || !dialog.p) return std::nullopt;
  const std::wstring name = wide(d.filter), pattern = wide(filter_pattern(d.filter));
  const COMDLG_FILTERSPEC types[] = {{name.c_str(), pattern.c_str()}};
  dialog.p->SetFileTypes(1, types);
  dialog.p->SetFileTypeIndex(1);
  dialog.p->SetTitle(wide(d.title).c_str());
  if (!d.suffix.empty()) dialog.p->SetDefaultExtension(wide(d.suffix).c_str());
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  // The program's folders follow the current directory: the dialog must not
  // move it.
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST |
             (d.save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST);
  dialog.p->SetOptions(options);
  if (!d.directory.empty()) {
    Released<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(dialog_folder(d.directory).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&folder.p))))
      dialog.p->SetFolder(folder.p);
  }
  const HRESULT shown = dialog.p->Show(owner);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>();
  Released<IShellItem> item;
  PWSTR path = nullptr;
  if (FAILED(shown) || FAILED(dialog.p->GetResult(&item.p)) ||
      FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(shown));
    show_error(owner, std::string("The file dialog failed (error ") + code + ").");
    return std::optional<std::string>();
  }
  std::string chosen = long_name(path);
  CoTaskMemFree(path);
  return std::optional<std::string>(std::move(chosen));
}

// The older dialog (GetOpenFileNameW, GetSaveFileNameW).
std::optional<std::string> ask_file_classic(HWND owner, const FileDialogSetup& d) {
  std::wstring filter = wide(d.filter);
  filter.push_back(L'\0');
  filter += wide(filter_pattern(d.filter));
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  const std::wstring title = wide(d.title);
  const std::wstring ext = wide(d.suffix);
  const std::wstring dir = dialog_folder(d.directory);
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
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  if (d.resizable) ofn.Flags |= OFN_ENABLESIZING;
  ofn.Flags |= d.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
  if (!(d.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) {
    const DWORD err = CommDlgExtendedError();
    if (err != 0) show_error(owner, "The file dialog failed (error " + std::to_string(err) + ").");
    return std::nullopt;
  }
  file.resize(wcsnlen(file.c_str(), file.size()));
  return long_name(file);
}

}  // namespace

std::optional<std::string> ask_file(HWND owner, const FileDialogSetup& d) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::optional<std::optional<std::string>> answer = ask_file_shell(owner, d);
  if (SUCCEEDED(com)) CoUninitialize();
  return answer ? *answer : ask_file_classic(owner, d);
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
