#include "app/win32/form1.h"

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <cderr.h>

#include <algorithm>

#include "app/win32/form4.h"
#include "app/win32/morva.h"
#include "forms/form1_layout.h"

namespace mrx::win {

namespace {

const wchar_t kClassName[] = L"MrxTForm1";

// Control ids: 100 + the control's number; menu entries 200 + it.
int control_id(Form1Control c) { return 100 + static_cast<int>(c); }
int menu_id(Form1Control c) { return 200 + static_cast<int>(c); }
bool is_menu_entry(Form1Control c) {
  return c == Form1Control::Setup1 || c == Form1Control::Report1 ||
         c == Form1Control::Import1 || c == Form1Control::CreateS01;
}

// Design pixels of a client area in device pixels, and back.
int design(int device) { return MulDiv(device, 96, dpi()); }

}  // namespace

TForm1::TForm1(FormEnv& env) : presenter_(std::make_unique<Form1>(env, *this)) {}

TForm1::~TForm1() = default;

bool TForm1::create(int show) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  if (!register_window_class(kClassName, &window_proc<TForm1>, CS_HREDRAW | CS_VREDRAW))
    return false;

  build_menu();
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT r = {0, 0, px(kForm1ClientWidth), px(kForm1ClientHeight)};
  AdjustWindowRectEx(&r, style, TRUE, 0);
  // At the top-left corner of the screen.
  hwnd_ = CreateWindowExW(0, kClassName, wide(kForm1Caption).c_str(), style, 0, 0,
                          r.right - r.left, r.bottom - r.top, nullptr, MainMenu1, inst, this);
  if (!hwnd_) return false;
  // A menu bar that wraps takes client height: make the client area whole.
  RECT client;
  GetClientRect(hwnd_, &client);
  if (client.bottom < px(kForm1ClientHeight)) {
    RECT w;
    GetWindowRect(hwnd_, &w);
    SetWindowPos(hwnd_, nullptr, 0, 0, w.right - w.left,
                 w.bottom - w.top + px(kForm1ClientHeight) - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  presenter_->FormCreate();
  // The port scan fills the selector before the window is first shown.
  presenter_->FormShow();
  // Without a current folder the program does not start (its error box has
  // been shown): the window never appears.
  if (presenter_->start_refused()) return true;
  ShowWindow(hwnd_, show);
  UpdateWindow(hwnd_);
  return true;
}

void TForm1::build_menu() {
  MainMenu1 = CreateMenu();
  for (const Form1MenuEntry& e : form1_menu()) {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(menu_id(e.control)),
                wide(e.entry).c_str());
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                wide(e.menu).c_str());
  }
}

void TForm1::build_controls() {
  tips_.attach(hwnd_);
  // In the table's order, which is the tab order.
  for (const Form1Item& item : form1_layout()) {
    const Rect& d = item.design;
    const DWORD visible = item.visible ? WS_VISIBLE : 0;
    const int id = control_id(item.control);
    switch (item.control) {
      case Form1Control::RichEdit1:
        RichEdit1.create(hwnd_, id, visible | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL |
                                        ES_READONLY,
                         d.x, d.y, d.width, d.height);
        break;
      case Form1Control::RichEdit2:
        RichEdit2.create(hwnd_, id, visible, d.x, d.y, d.width, d.height);
        break;
      case Form1Control::ProgressBar1:
        ProgressBar1 = make_control(hwnd_, 0, PROGRESS_CLASSW, L"", visible, d.x, d.y, d.width,
                                    d.height, id);
        break;
      case Form1Control::Button2:
      case Form1Control::Button5:
      case Form1Control::Button1: {
        HWND b = make_control(hwnd_, 0, L"BUTTON", L"", visible | WS_TABSTOP | BS_PUSHBUTTON,
                              d.x, d.y, d.width, d.height, id);
        (item.control == Form1Control::Button2   ? Button2
         : item.control == Form1Control::Button5 ? Button5
                                                 : Button1) = b;
        break;
      }
      case Form1Control::ComboBox1: {
        // The list keeps the presenter's order (sorted as text); the height
        // given is the edit field's, the drop-down list hangs below it.
        ComboBox1 = make_control(hwnd_, 0, L"COMBOBOX", L"",
                                 visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN |
                                     CBS_AUTOHSCROLL,
                                 d.x, d.y, d.width, d.height + 160, id);
        // The field of the selector gets the selector's hint as well.
        COMBOBOXINFO cbi = {};
        cbi.cbSize = sizeof(cbi);
        if (*item.hint && GetComboBoxInfo(ComboBox1, &cbi) && cbi.hwndItem)
          tips_.add(cbi.hwndItem, item.hint);
        break;
      }
      case Form1Control::Shape1:
        Shape1 = make_control(hwnd_, 0, L"STATIC", L"", visible | SS_OWNERDRAW, d.x, d.y, d.width,
                              d.height, id);
        break;
      default:
        break;
    }
    if (*item.hint) tips_.add(control(item.control), item.hint);
  }
}

HWND TForm1::control(Form1Control c) const {
  switch (c) {
    case Form1Control::RichEdit1: return RichEdit1.hwnd();
    case Form1Control::ProgressBar1: return ProgressBar1;
    case Form1Control::Button2: return Button2;
    case Form1Control::ComboBox1: return ComboBox1;
    case Form1Control::RichEdit2: return RichEdit2.hwnd();
    case Form1Control::Button5: return Button5;
    case Form1Control::Button1: return Button1;
    case Form1Control::Shape1: return Shape1;
    default: return nullptr;
  }
}

LRESULT TForm1::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      build_controls();
      return 0;
    case WM_SIZE: {
      const int w = design(LOWORD(lp)), h = design(HIWORD(lp));
      HDWP dwp = BeginDeferWindowPos(static_cast<int>(form1_layout().size()));
      for (const Form1Item& item : form1_layout()) {
        const Rect r = anchored(item.design, item.anchors, w, h);
        const int extra = item.control == Form1Control::ComboBox1 ? 160 : 0;
        if (dwp)
          dwp = DeferWindowPos(dwp, control(item.control), nullptr, px(r.x), px(r.y),
                               px(r.width), px(r.height + extra), SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (dwp) EndDeferWindowPos(dwp);
      return 0;
    }
    case WM_COMMAND:
      on_command(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (d->hwndItem == Shape1) {
        draw_shape(*d);
        return TRUE;
      }
      break;
    }
    case kSyncMessage:
      (*reinterpret_cast<const std::function<void()>*>(lp))();
      return 0;
    case kWorkerDoneMessage:
      presenter_->update_finished();
      return 0;
    case WM_CLOSE:
      if (!presenter_->FormCloseQuery()) return 0;
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void TForm1::on_command(int id, int code) {
  Form1& p = *presenter_;
  if (id == control_id(Form1Control::Button2) && code == BN_CLICKED) {
    p.Button2Click();
  } else if (id == control_id(Form1Control::Button5) && code == BN_CLICKED) {
    p.Button5Click();
  } else if (id == control_id(Form1Control::Button1) && code == BN_CLICKED) {
    p.Button1Click();
  } else if (id == control_id(Form1Control::ComboBox1) && !showing_ports_) {
    // Only the user's changes: typing, or choosing an entry (the field shows
    // the chosen entry only after this notification).
    const int chosen = static_cast<int>(SendMessageW(ComboBox1, CB_GETCURSEL, 0, 0));
    if (code == CBN_EDITCHANGE) {
      p.ComboBox1Change(window_text(ComboBox1), chosen);
    } else if (code == CBN_SELCHANGE && chosen >= 0 &&
               chosen < static_cast<int>(ports_.size())) {
      p.ComboBox1Change(ports_[static_cast<size_t>(chosen)], chosen);
    }
  } else if (id == menu_id(Form1Control::Setup1)) {
    p.Setup1Click();
  } else if (id == menu_id(Form1Control::Report1)) {
    p.Report1Click();
  } else if (id == menu_id(Form1Control::Import1)) {
    p.Import1Click();
  } else if (id == menu_id(Form1Control::CreateS01)) {
    p.CreateS01Click();
  }
}

void TForm1::draw_shape(const DRAWITEMSTRUCT& d) {
  // A square centred in the control, corners rounded by a quarter of its side.
  const RECT& r = d.rcItem;
  FillRect(d.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  const int side = std::min(r.right - r.left, r.bottom - r.top);
  if (side <= 1) return;
  const int x = r.left + (r.right - r.left - side) / 2;
  const int y = r.top + (r.bottom - r.top - side) / 2;
  HBRUSH brush = CreateSolidBrush(shape_fill_);
  HPEN pen = CreatePen(PS_SOLID, 1, shape_border_);
  HGDIOBJ old_brush = SelectObject(d.hDC, brush);
  HGDIOBJ old_pen = SelectObject(d.hDC, pen);
  RoundRect(d.hDC, x, y, x + side, y + side, side / 2, side / 2);
  SelectObject(d.hDC, old_brush);
  SelectObject(d.hDC, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// ---- Form1View ----------------------------------------------------------------

void TForm1::set_text(Form1Control c, const std::string& text) {
  if (is_menu_entry(c)) {
    const std::wstring t = wide(text);
    ModifyMenuW(MainMenu1, static_cast<UINT>(menu_id(c)), MF_BYCOMMAND | MF_STRING,
                static_cast<UINT_PTR>(menu_id(c)), t.c_str());
    DrawMenuBar(hwnd_);
  } else if (HWND w = control(c)) {
    set_window_text(w, text);
  }
}

void TForm1::set_enabled(Form1Control c, bool enabled) {
  if (is_menu_entry(c)) {
    EnableMenuItem(MainMenu1, static_cast<UINT>(menu_id(c)),
                   MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  } else if (HWND w = control(c)) {
    EnableWindow(w, enabled);
  }
}

void TForm1::progress_max(int max) { SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, max); }

void TForm1::progress_pos(int pos) { SendMessageW(ProgressBar1, PBM_SETPOS, pos, 0); }

void TForm1::indicator(Indicator state) {
  switch (state) {
    case Indicator::hidden:
      ShowWindow(Shape1, SW_HIDE);
      return;
    case Indicator::success:
    case Indicator::fail: {
      const IndicatorColours& c = state == Indicator::success ? kSuccessColours : kFailColours;
      shape_fill_ = colour_ref(c.fill);
      shape_border_ = colour_ref(c.border);
      break;
    }
  }
  InvalidateRect(Shape1, nullptr, TRUE);
  ShowWindow(Shape1, SW_SHOW);
}

void TForm1::show_ports(const std::vector<std::string>& items, int selected,
                        const std::string& text) {
  showing_ports_ = true;
  ports_ = items;
  SendMessageW(ComboBox1, CB_RESETCONTENT, 0, 0);
  for (const std::string& p : items)
    SendMessageW(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(p).c_str()));
  SendMessageW(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  set_window_text(ComboBox1, text);
  SendMessageW(ComboBox1, CB_SETEDITSEL, 0, 0);  // a long name shows its start
  showing_ports_ = false;
}

void TForm1::message(const std::string& title, const std::string& text) {
  show_message(hwnd_, title, text);
}

bool TForm1::ask_yes_no(const std::string& title, const std::string& text) {
  return win::ask_yes_no(hwnd_, title, text);
}

void TForm1::error(const std::string& text) { show_error(hwnd_, text); }

std::optional<std::string> TForm1::open_file(const FileDialogSetup& dialog) {
  return ask_file(hwnd_, dialog);
}

bool TForm1::print_log(const std::string& job_name) {
  PRINTDLGW pd = {};
  pd.lStructSize = sizeof(pd);
  pd.hwndOwner = hwnd_;
  pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIESANDCOLLATE;
  const BOOL ok = PrintDlgW(&pd);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  if (!ok) {
    const DWORD err = CommDlgExtendedError();
    if (err == PDERR_NODEFAULTPRN || err == PDERR_NODEVICES)
      show_error(hwnd_, "No printer is installed.");
    else if (err != 0)
      show_error(hwnd_, "The printer dialog failed (error " + std::to_string(err) + ").");
    return false;
  }
  if (!pd.hDC) return false;
  print_failure_ = print_pages(pd.hDC, job_name);
  DeleteDC(pd.hDC);
  return true;
}

std::string TForm1::print_failure() { return print_failure_; }

std::string TForm1::print_pages(HDC dc, const std::string& job_name) {
  const std::wstring name = wide(job_name);
  DOCINFOW di = {};
  di.cbSize = sizeof(di);
  di.lpszDocName = name.c_str();
  if (StartDocW(dc, &di) <= 0) return "the print job could not be started";
  // The page in twips, one inch of margin round the text.
  const int dpix = GetDeviceCaps(dc, LOGPIXELSX), dpiy = GetDeviceCaps(dc, LOGPIXELSY);
  const int w = MulDiv(GetDeviceCaps(dc, PHYSICALWIDTH), 1440, dpix);
  const int h = MulDiv(GetDeviceCaps(dc, PHYSICALHEIGHT), 1440, dpiy);
  const int ox = MulDiv(GetDeviceCaps(dc, PHYSICALOFFSETX), 1440, dpix);
  const int oy = MulDiv(GetDeviceCaps(dc, PHYSICALOFFSETY), 1440, dpiy);
  FORMATRANGE fr = {};
  fr.hdc = fr.hdcTarget = dc;
  fr.rcPage = {0, 0, w, h};
  fr.chrg = {0, -1};
  const LONG length = RichEdit1.length();
  bool ok = true;
  do {
    fr.rc = {1440 - ox, 1440 - oy, w - 1440 - ox, h - 1440 - oy};
    if (StartPage(dc) <= 0) {
      ok = false;
      break;
    }
    const LRESULT next =
        SendMessageW(RichEdit1.hwnd(), EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&fr));
    if (EndPage(dc) <= 0) {
      ok = false;
      break;
    }
    if (next <= fr.chrg.cpMin) break;  // nothing more fits: no endless run
    fr.chrg.cpMin = static_cast<LONG>(next);
  } while (fr.chrg.cpMin < length);
  SendMessageW(RichEdit1.hwnd(), EM_FORMATRANGE, FALSE, 0);
  if (ok && EndDoc(dc) > 0) return {};
  AbortDoc(dc);
  return "the printer did not take every page";
}

void TForm1::start_update(const UpdateJob& job) { morva::start(hwnd_, job); }

void TForm1::show_settings() {
  if (form4_) form4_->show_modal(hwnd_, presenter_->selport);
}

}  // namespace mrx::win
