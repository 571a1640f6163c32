#include "app/win32/form4.h"

#include <commctrl.h>

#include <algorithm>

#include "app/win32/resource.h"

namespace mrx::win {

namespace {

const wchar_t kClassName[] = L"MrxTForm4";

// Control ids: lists 300 + n, up-downs 400 + n, value and code fields
// 500 + n (EditN), buttons 600 + n (ButtonN).
constexpr int kListId = 300, kUpDownId = 400, kEditId = 500, kButtonId = 600;

// The field beside spinner n: UpDown1..5 show in Edit2..6, UpDown6 in Edit1.
int spinner_edit(int n) {
  if (n <= 5) return n + 1;
  if (n == 6) return 1;
  return n;
}

// Design rows inside a group box.
constexpr int kRow0 = 24, kRowStep = 32;

// Code fields take digits only, typed or pasted, up to their limit.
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

TForm4::TForm4() { code_colours_.fill(RGB(0, 0, 0)); }

bool TForm4::create(HWND owner) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &TForm4::proc;
  wc.hInstance = inst;
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(IDI_MRXTOOL));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc)) return false;
  owner_ = owner;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT r = {0, 0, px(kSettingsWidth), px(kSettingsHeight)};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  hwnd_ = CreateWindowExW(ex, kClassName, wide(kSettingsCaption).c_str(), style, CW_USEDEFAULT,
                          CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, owner, nullptr,
                          inst, this);
  return hwnd_ != nullptr;
}

void TForm4::make_label(int x, int y, const char* text, const char* hint) {
  HWND l = make_control(hwnd_, 0, L"STATIC", wide(text).c_str(), WS_VISIBLE | SS_NOTIFY, x,
                        y + 4, 48, 13, 0);
  if (hint) tips_.add(l, hint);
}

HWND TForm4::make_list(int n, int x, int y, int w, std::initializer_list<const char*> entries) {
  // A drop-down whose text field only shows: entries are picked, not typed.
  HWND c = make_control(hwnd_, 0, L"COMBOBOX", L"",
                        WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN, x, y, w, 160,
                        kListId + n);
  for (const char* e : entries)
    SendMessageW(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(e).c_str()));
  COMBOBOXINFO cbi = {};
  cbi.cbSize = sizeof(cbi);
  if (GetComboBoxInfo(c, &cbi) && cbi.hwndItem) SendMessageW(cbi.hwndItem, EM_SETREADONLY, TRUE, 0);
  combos_.at(static_cast<size_t>(n)) = c;
  return c;
}

void TForm4::make_spinner(int n, int edit_id, int x, int y, int w, int min, int max) {
  Spinner& s = spinners_.at(static_cast<size_t>(n));
  s.edit = make_control(hwnd_, WS_EX_CLIENTEDGE, L"EDIT", L"0",
                        WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, x, y, w, 21,
                        kEditId + edit_id);
  s.updown = make_control(hwnd_, 0, UPDOWN_CLASSW, L"",
                          WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS |
                              UDS_HOTTRACK,
                          0, 0, 0, 0, kUpDownId + n);
  SendMessageW(s.updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(s.edit), 0);
  s.min = min;
  s.max = max;
  s.pos = -1;
  SendMessageW(s.updown, UDM_SETRANGE32, static_cast<WPARAM>(min), max);
  SendMessageW(s.updown, UDM_SETPOS32, 0, min);
}

HWND TForm4::make_code(int n, int x, int y, int w) {
  HWND e = make_control(hwnd_, WS_EX_CLIENTEDGE, L"EDIT", L"0000",
                        WS_VISIBLE | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, x, y, w, 21,
                        kEditId + n);
  SendMessageW(e, EM_LIMITTEXT, 4, 0);
  SetWindowSubclass(e, &digits_only, 1, 0);
  codes_.at(static_cast<size_t>(n)) = e;
  return e;
}

void TForm4::build_controls() {
  tips_.attach(hwnd_);
  field_brush_ = GetSysColorBrush(COLOR_WINDOW);
  auto group = [this](const char* text, int x, int y, int w, int h) {
    make_control(hwnd_, 0, L"BUTTON", wide(text).c_str(), WS_VISIBLE | BS_GROUPBOX, x, y, w, h,
                 0);
  };
  auto row = [](int top, int i) { return top + kRow0 + i * kRowStep; };

  // Top row: UNITS, ALARM, FUNCS.
  group(" UNITS ", 8, 8, 200, 196);
  struct ListRow {
    int n;
    const char* label;
    const char* hint;
    std::initializer_list<const char*> entries;
  };
  const ListRow units[] = {
      {1, "ALT", "Altitude Unit", {"feet", "meter"}},
      {2, "ROC", "Rate of Climb Unit", {"fpm", "mps"}},
      {3, "BAR", "Barometric Setting Unit", {"inHg", "hPa"}},
      {4, "TEMP", "Temperature Unit", {"fahr", "cent"}},
      {5, "SOG", "Speed Over Ground Unit", {"knot", "mps", "kmh", "mph"}},
  };
  for (int i = 0; i < 5; ++i) {
    make_label(20, row(8, i), units[i].label, units[i].hint);
    make_list(units[i].n, 72, row(8, i), 124, units[i].entries);
  }

  group(" ALARM ", 216, 8, 208, 196);
  const struct {
    const char* label;
    const char* hint;
  } alarms[] = {{"ALTH", "Altitude High Warning"},
                {"ALTL", "Altitude Low Warning"},
                {"CLMB", "Climb Warning"},
                {"DESC", "Descend Warning"},
                {"TOPT", "Top Temp Warning"}};
  // Maxima for the units in effect at start: meter, fpm, Celsius.
  const int alarm_max[] = {45, 45, 80, 80, 70};
  for (int i = 0; i < 5; ++i) {
    make_label(228, row(8, i), alarms[i].label, alarms[i].hint);
    make_spinner(i + 1, spinner_edit(i + 1), 280, row(8, i), 132, 0, alarm_max[i]);
  }

  group(" FUNCS ", 432, 8, 207, 196);
  const ListRow funcs[] = {
      {11, "AUT", "Altitude Unit Toggle", {"off", "static", "timeout"}},
      {12, "FRS", "Flight Recorder Start", {"off", "pon", "toff", "toff/C", "lap/C"}},
      {13, "AOF", "Auto Off", {"off", "on"}},
  };
  for (int i = 0; i < 3; ++i) {
    make_label(444, row(8, i), funcs[i].label, funcs[i].hint);
    make_list(funcs[i].n, 496, row(8, i), 131, funcs[i].entries);
  }
  make_label(444, row(8, 3), "DAT", "GPS Datum");
  make_spinner(6, 1, 496, row(8, 3), 131, 0, 222);

  // Bottom row: VARIO, TOPT Code.
  group(" VARIO ", 8, 212, 200, 164);
  make_label(20, row(212, 0), "RESP", nullptr);
  make_spinner(7, 7, 72, row(212, 0), 124, 12, 60);
  make_label(20, row(212, 1), "AUDIO", nullptr);
  make_list(6, 72, row(212, 1), 124, {"off", "on"});
  make_label(20, row(212, 2), "CLMBT", nullptr);
  make_spinner(8, 8, 72, row(212, 2), 124, 2, 80);
  make_label(20, row(212, 3), "DESCT", nullptr);
  make_spinner(9, 9, 72, row(212, 3), 124, 2, 80);

  group(" TOPT Code ", 216, 212, 208, 228);
  const char* code_labels[] = {"TOP1", "TOP2", "TOP3", "TOP4", "AMB1", "AMB2"};
  for (int i = 0; i < 6; ++i) {
    make_label(228, row(212, i), code_labels[i], nullptr);
    make_code(10 + i, 280, row(212, i), 132);
  }

  // Initial entries: entry 0, except TEMP and AUDIO, which show a text only.
  for (int n : {1, 2, 3, 5, 11, 12, 13}) list_select(n, 0);
  set_window_text(combo(4), "Fahr");
  set_window_text(combo(6), "off");

  // The buttons, top to bottom, at the lower right.
  const struct {
    int n;
    const char* text;
  } buttons[] = {{6, "Set Imperial defaults"}, {2, "Set Metric defaults"},
                 {5, "Upload Settings"},       {4, "LoadFromFile"},
                 {3, "SaveToFile"},            {1, "Close"}};
  for (int i = 0; i < 6; ++i)
    make_control(hwnd_, 0, L"BUTTON", wide(buttons[i].text).c_str(),
                 WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 480, 313 + i * 33, 159, 25,
                 kButtonId + buttons[i].n);

  status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(window_font()), FALSE);
  int parts[] = {-1};
  SendMessageW(status_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
}

LRESULT CALLBACK TForm4::proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  TForm4* self = reinterpret_cast<TForm4*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    self = static_cast<TForm4*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = w;
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (!self) return DefWindowProcW(w, msg, wp, lp);
  return self->handle(msg, wp, lp);
}

LRESULT TForm4::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      build_controls();
      return 0;
    case WM_SIZE:
      SendMessageW(status_, WM_SIZE, 0, 0);
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wp), code = HIWORD(wp);
      if (id > kButtonId && id <= kButtonId + 6 && code == BN_CLICKED) {
        if (id == kButtonId + 1) {
          close();
        } else if (on_button) {
          on_button(id - kButtonId);
        }
      } else if (id > kListId && id < kListId + 14 && code == CBN_SELCHANGE) {
        if (on_list_change) on_list_change(id - kListId);
      } else if (id >= kEditId + 10 && id <= kEditId + 15 && code == EN_CHANGE) {
        if (on_code_change) on_code_change(id - kEditId);
      }
      return 0;
    }
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->code == UDN_DELTAPOS && hdr->idFrom > kUpDownId &&
          hdr->idFrom <= kUpDownId + 9) {
        const int n = static_cast<int>(hdr->idFrom) - kUpDownId;
        const auto* ud = reinterpret_cast<const NMUPDOWN*>(lp);
        Spinner& s = spinner(n);
        // The proposed position may lie outside the range: the handler clamps.
        const int proposed = s.pos + ud->iDelta;
        if (on_spin) on_spin(n, proposed);
        spin_take(n, std::clamp(proposed, s.min, s.max));
        return TRUE;  // the position is set above
      }
      break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HWND c = reinterpret_cast<HWND>(lp);
      HDC dc = reinterpret_cast<HDC>(wp);
      for (int n = 10; n <= 15; ++n) {
        if (c == codes_.at(static_cast<size_t>(n))) {
          SetTextColor(dc, code_colours_.at(static_cast<size_t>(n)));
          SetBkColor(dc, GetSysColor(COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(field_brush_);
        }
      }
      // Value fields and list texts are read-only but look like fields.
      const int id = GetDlgCtrlID(c);
      if (msg == WM_CTLCOLORSTATIC && ((id > kEditId && id < kEditId + 10) ||
                                       (GetParent(c) != hwnd_ && GetDlgCtrlID(GetParent(c)) > kListId &&
                                        GetDlgCtrlID(GetParent(c)) < kListId + 14))) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(field_brush_);
      }
      break;
    }
    case WM_CLOSE:
      close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void TForm4::show_modal(HWND owner) {
  if (modal_) return;
  owner_ = owner;
  RECT o, w;
  GetWindowRect(owner, &o);
  GetWindowRect(hwnd_, &w);
  // Over the middle of the update window, on the screen.
  int x = o.left + ((o.right - o.left) - (w.right - w.left)) / 2;
  int y = o.top + ((o.bottom - o.top) - (w.bottom - w.top)) / 2;
  x = std::max(0, x);
  y = std::max(0, y);
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  modal_ = true;
  EnableWindow(owner, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  if (on_show) on_show();
  MSG msg;
  while (modal_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      close();
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void TForm4::close() {
  if (!modal_) return;
  if (on_close) on_close();
  modal_ = false;
  // The owner first, so that it takes the activation back.
  EnableWindow(owner_, TRUE);
  ShowWindow(hwnd_, SW_HIDE);
}

int TForm4::list_index(int n) const {
  return static_cast<int>(SendMessageW(combo(n), CB_GETCURSEL, 0, 0));
}

void TForm4::list_select(int n, int index) {
  SendMessageW(combo(n), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TForm4::spin_set_max(int n, int max) {
  Spinner& s = spinner(n);
  s.max = max;
  SendMessageW(s.updown, UDM_SETRANGE32, static_cast<WPARAM>(s.min), max);
  SendMessageW(s.updown, UDM_SETPOS32, 0, std::clamp(s.pos, s.min, s.max));
}

void TForm4::spin_take(int n, int pos) {
  Spinner& s = spinner(n);
  s.pos = pos;
  SendMessageW(s.updown, UDM_SETPOS32, 0, std::clamp(pos, s.min, s.max));
}

void TForm4::set_status(const std::string& text) {
  SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide(text).c_str()));
}

void TForm4::set_code_colour(int n, COLORREF c) {
  code_colours_.at(static_cast<size_t>(n)) = c;
  InvalidateRect(code(n), nullptr, TRUE);
}

void TForm4::set_field_text(int n, const std::string& text) { set_window_text(spinner(n).edit, text); }

}  // namespace mrx::win
