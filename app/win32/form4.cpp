#include "app/win32/form4.h"

#include <commctrl.h>

#include <algorithm>

#include "forms/form4_layout.h"
#include "settings/commands.h"

namespace mrx::win {

namespace {

const wchar_t kClassName[] = L"MrxTForm4";

// Control ids by the setting's field: lists 300 + field, up-downs 400 +
// field, value fields 450 + field, code fields 500 + field; buttons 600 + n
// (ButtonN).
constexpr int kListId = 300, kUpDownId = 400, kValueId = 450, kCodeId = 500, kButtonId = 600;

// Design rows inside a group box.
constexpr int kRow0 = 24, kRowStep = 32;

// Code fields take digits only, typed or pasted; the limit is the field's.
LRESULT CALLBACK digits_only(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_CHAR) {
    const wchar_t c = static_cast<wchar_t>(wp);
    if (c >= 0x20 && (c < L'0' || c > L'9')) {
      MessageBeep(MB_OK);
      return 0;
    }
  } else if (msg == WM_PASTE) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(w)) return 0;
    std::wstring digits;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* t = static_cast<const wchar_t*>(GlobalLock(h))) {
        for (; *t; ++t)
          if (*t >= L'0' && *t <= L'9') digits.push_back(*t);
        GlobalUnlock(h);
      }
    }
    CloseClipboard();
    if (!digits.empty())
      SendMessageW(w, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits.c_str()));
    return 0;
  }
  return DefSubclassProc(w, msg, wp, lp);
}

}  // namespace

TForm4::TForm4(Link& link) : presenter_(*this, link) { code_colours_.fill(RGB(0, 0, 0)); }

bool TForm4::create(HWND owner) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  if (!register_window_class(kClassName, &window_proc<TForm4>)) return false;
  owner_ = owner;
  // No WS_CLIPCHILDREN: the group boxes leave their inside to the window.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT r = {0, 0, px(kSettingsWidth), px(kSettingsHeight)};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  hwnd_ = CreateWindowExW(ex, kClassName, wide(Form4Presenter::kCaption).c_str(), style,
                          CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, owner,
                          nullptr, inst, this);
  if (!hwnd_) return false;
  presenter_.refresh_view();
  return true;
}

void TForm4::make_label(int x, int y, const char* text, const char* hint) {
  HWND l = make_control(hwnd_, 0, L"STATIC", wide(text).c_str(), WS_VISIBLE | SS_NOTIFY, x,
                        y + 4, 48, 13, 0);
  if (hint) tips_.add(l, hint);
}

void TForm4::make_list(int field, int x, int y, int w) {
  // A drop-down whose text field only shows: entries are picked, not typed,
  // and the field can show a text with no entry picked.
  HWND c = make_control(hwnd_, 0, L"COMBOBOX", L"",
                        WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, x, y, w, 160,
                        kListId + field);
  for (std::string_view e : entry_texts(field))
    SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(std::string(e)).c_str()));
  COMBOBOXINFO cbi = {};
  cbi.cbSize = sizeof(cbi);
  if (GetComboBoxInfo(c, &cbi) && cbi.hwndItem) SendMessageW(cbi.hwndItem, EM_SETREADONLY, TRUE, 0);
  lists_.at(static_cast<size_t>(field)) = c;
}

void TForm4::make_spinner(int s, int x, int y, int w) {
  HWND edit = make_control(hwnd_, WS_EX_CLIENTEDGE, L"EDIT", L"",
                           WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, x, y, w, 21,
                           kValueId + s);
  HWND ud = make_control(hwnd_, 0, UPDOWN_CLASSW, L"",
                         WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK,
                         0, 0, 0, 0, kUpDownId + s);
  SendMessageW(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  // One position a step, however long the arrow is held: each step is a
  // command to the instrument.
  UDACCEL one = {0, 1};
  SendMessageW(ud, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&one));
  value_fields_.at(static_cast<size_t>(s)) = edit;
  updowns_.at(static_cast<size_t>(s)) = ud;
}

void TForm4::make_code(int field, int x, int y, int w) {
  HWND e = make_control(hwnd_, WS_EX_CLIENTEDGE, L"EDIT", L"",
                        WS_VISIBLE | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, x, y, w, 21,
                        kCodeId + field);
  SendMessageW(e, EM_LIMITTEXT, static_cast<WPARAM>(setting(field).digits), 0);
  SetWindowSubclass(e, &digits_only, 1, 0);
  codes_.at(static_cast<size_t>(field)) = e;
}

void TForm4::build_controls() {
  showing_ = true;
  tips_.attach(hwnd_);
  auto group = [this](const char* text, int x, int y, int w, int h) {
    make_control(hwnd_, 0, L"BUTTON", wide(text).c_str(), WS_VISIBLE | BS_GROUPBOX, x, y, w, h,
                 0);
  };
  auto row = [](int top, int i) { return top + kRow0 + i * kRowStep; };
  // Where each group box of the shared table stands, and its label and
  // control columns.
  struct Place {
    int x, y, w, h, label_x, field_x, field_w;
  };
  static constexpr Place places[] = {{8, 8, 200, 196, 20, 72, 124},
                                     {216, 8, 208, 196, 228, 280, 132},
                                     {432, 8, 207, 196, 444, 496, 131},
                                     {8, 212, 200, 164, 20, 72, 124},
                                     {216, 212, 208, 228, 228, 280, 132}};
  for (size_t g = 0; g < kForm4Groups.size(); ++g) {
    const Form4Group& grp = kForm4Groups[g];
    const Place& at = places[g];
    group(grp.caption, at.x, at.y, at.w, at.h);
    for (int i = 0; i < grp.rows; ++i) {
      const Setting& r = setting(grp.field[static_cast<size_t>(i)]);
      const int y = row(at.y, i);
      make_label(at.label_x, y, r.label, r.hint);
      switch (r.control) {
        case Control::list: make_list(r.field, at.field_x, y, at.field_w); break;
        case Control::spinner: make_spinner(r.field, at.field_x, y, at.field_w); break;
        case Control::code: make_code(r.field, at.field_x, y, at.field_w); break;
      }
    }
  }

  // The buttons, top to bottom, at the lower right.
  for (size_t i = 0; i < kForm4Buttons.size(); ++i)
    make_control(hwnd_, 0, L"BUTTON", wide(kForm4Buttons[i].text).c_str(),
                 WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 480, 313 + static_cast<int>(i) * 33,
                 159, 25, kButtonId + kForm4Buttons[i].number);

  status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(window_font()), FALSE);
  int parts[] = {-1};
  SendMessageW(status_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
  showing_ = false;
}

LRESULT TForm4::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      build_controls();
      return 0;
    case WM_SIZE:
      SendMessageW(status_, WM_SIZE, 0, 0);
      return 0;
    case WM_COMMAND:
      on_command(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->code == UDN_DELTAPOS && hdr->idFrom >= kUpDownId &&
          hdr->idFrom < kUpDownId + kFields) {
        const int f = static_cast<int>(hdr->idFrom) - kUpDownId;
        const auto* ud = reinterpret_cast<const NMUPDOWN*>(lp);
        // The proposed position: the presenter's current one plus the step;
        // it may lie outside the range (the presenter clamps and moves the
        // control through show_spinner).
        const int proposed = presenter_.spinner(f).position + ud->iDelta;
        run_shown(*this, [&] { presenter_.move_spinner(f, proposed); });
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      if (HBRUSH b = field_colours(reinterpret_cast<HWND>(lp), reinterpret_cast<HDC>(wp)))
        return reinterpret_cast<LRESULT>(b);
      break;
    case WM_CLOSE:
      close_window();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

HBRUSH TForm4::field_colours(HWND c, HDC dc) {
  for (int i = 0; i < kFields; ++i) {
    if (c == codes_.at(static_cast<size_t>(i))) {
      SetTextColor(dc, code_colours_.at(static_cast<size_t>(i)));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return GetSysColorBrush(COLOR_WINDOW);
    }
  }
  // Value fields and list texts are read-only, but they are fields: white.
  const int id = GetDlgCtrlID(c);
  const int parent_id = GetParent(c) == hwnd_ ? 0 : GetDlgCtrlID(GetParent(c));
  if ((id >= kValueId && id < kValueId + kFields) ||
      (parent_id >= kListId && parent_id < kListId + kFields)) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }
  // Labels and group boxes on the window's face.
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return GetSysColorBrush(COLOR_BTNFACE);
}

void TForm4::on_command(int id, int code) {
  if (showing_) return;
  if (id > kButtonId && id <= kButtonId + 6) {
    if (code != BN_CLICKED) return;
    run_shown(*this, [&] {
      switch (id - kButtonId) {
        case 1: presenter_.Button1Click(); break;
        case 2: presenter_.Button2Click(); break;
        case 3: save_to_file(); break;
        case 4: load_from_file(); break;
        case 5: presenter_.Button5Click(); break;
        case 6: presenter_.Button6Click(); break;
        default: break;
      }
    });
  } else if (id >= kListId && id < kListId + kFields) {
    if (code == CBN_SELCHANGE) {
      const int f = id - kListId;
      HWND c = lists_.at(static_cast<size_t>(f));
      const int index = static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0));
      run_shown(*this, [&] { presenter_.list_pick(f, index); });
    }
  } else if (id >= kCodeId && id < kCodeId + kFields) {
    const int f = id - kCodeId;
    if (code == EN_CHANGE) {
      const std::string text = window_text(codes_.at(static_cast<size_t>(f)));
      run_shown(*this, [&] { presenter_.code_edited(f, text); });
    }
  }
}

void TForm4::save_to_file() {
  const std::optional<std::string> path = ask_file(hwnd_, presenter_.SaveDialog1);
  if (path) presenter_.SaveToFile(*path);
}

void TForm4::load_from_file() {
  const std::optional<std::string> path = ask_file(hwnd_, presenter_.OpenDialog1);
  if (path) presenter_.LoadFromFile(*path);
}

void TForm4::show_modal(HWND owner, const std::string& selport) {
  if (modal_) return;
  owner_ = owner;
  RECT o, w;
  GetWindowRect(owner, &o);
  GetWindowRect(hwnd_, &w);
  // Over the middle of the update window, on the screen.
  const int x = std::max<int>(0, o.left + ((o.right - o.left) - (w.right - w.left)) / 2);
  const int y = std::max<int>(0, o.top + ((o.bottom - o.top) - (w.bottom - w.top)) / 2);
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  modal_ = true;
  EnableWindow(owner, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  run_shown(*this, [&] { presenter_.FormShow(selport); });
  MSG msg;
  while (modal_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {  // the program ends: pass the quit on
      PostQuitMessage(static_cast<int>(msg.wParam));
      close_window();
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void TForm4::close_window() {
  if (!modal_) return;
  modal_ = false;
  run_shown(*this, [&] { presenter_.FormClose(); });
  // The owner first, so that it takes the activation back.
  EnableWindow(owner_, TRUE);
  ShowWindow(hwnd_, SW_HIDE);
}

// ---- SettingsView -----------------------------------------------------------

void TForm4::show_list(int field, int index, const std::string& text) {
  HWND c = lists_.at(static_cast<size_t>(field));
  if (!c) return;
  showing_ = true;
  SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (index < 0) set_window_text(c, text);
  showing_ = false;
}

void TForm4::show_spinner(int s, int minimum, int maximum, int position) {
  HWND ud = updowns_.at(static_cast<size_t>(s));
  if (!ud) return;
  SendMessageW(ud, UDM_SETRANGE32, static_cast<WPARAM>(minimum), maximum);
  // The control cannot stand outside its range (-1 before the first upload).
  SendMessageW(ud, UDM_SETPOS32, 0, std::clamp(position, minimum, std::max(minimum, maximum)));
}

void TForm4::show_value(int s, const std::string& text) {
  if (HWND e = value_fields_.at(static_cast<size_t>(s))) set_window_text(e, text);
}

void TForm4::show_code(int field, const std::string& text, CodeColour colour) {
  HWND e = codes_.at(static_cast<size_t>(field));
  if (!e) return;
  code_colours_.at(static_cast<size_t>(field)) = colour_ref(static_cast<uint32_t>(colour));
  if (window_text(e) != text) {
    showing_ = true;
    // Keep the caret where the user types.
    DWORD start = 0, end = 0;
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    set_window_text(e, text);
    SendMessageW(e, EM_SETSEL, start, end);
    showing_ = false;
  }
  InvalidateRect(e, nullptr, TRUE);
}

void TForm4::show_status(const std::string& text) {
  SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide(text).c_str()));
  // Commands block the window thread: show each reply as it comes.
  UpdateWindow(status_);
}

void TForm4::show_error(const std::string& text) { mrx::win::show_error(hwnd_, text); }

void TForm4::show_message(const std::string& title, const std::string& text) {
  mrx::win::show_message(hwnd_, title, text);
}

bool TForm4::ask_yes_no(const std::string& title, const std::string& text) {
  return mrx::win::ask_yes_no(hwnd_, title, text);
}

}  // namespace mrx::win
