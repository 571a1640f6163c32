#include "app/win32/form1.h"

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
#include <cderr.h>

#include <exception>
#include <filesystem>

#include "app/win32/form4.h"
#include "app/win32/morva.h"
#include "app/win32/resource.h"
#include "loadfile/creates0.h"
#include "loadfile/image.h"
#include "loadfile/import.h"
#include "loadfile/paths.h"
#include "loadfile/textfile.h"
#include "ports/ftdi.h"
#include "update/preconditions.h"
#include "ports/platform_registry.h"
#include "ports/scan.h"
#include "update/report.h"

// Rich edit keeps its scroll bars when there is nothing to scroll.
#ifndef ES_DISABLENOSCROLL
#define ES_DISABLENOSCROLL 0x00002000
#endif

namespace mrx::win {

namespace {

const wchar_t kClassName[] = L"MrxTForm1";

enum : int {
  kRichEdit1 = 101,
  kProgressBar1,
  kButton2,
  kComboBox1,
  kRichEdit2,
  kButton5,
  kButton1,
  kShape1,
  kSetup1 = 201,
  kReport1,
  kImport1,
  kCreateS01,
};

const char kCreateS0Question[] =
    "Select application or boot-loader.\nPress Yes for application (mrx_xx), No f\xc3\xb6r "
    "boot-loader (mrx_xx_blx).\nOption boot-loader also creates urbinary for blx-app.";

// CreateS0's log goes to the log pane, shown as it grows.
class FormCreateS0View : public CreateS0View {
 public:
  explicit FormCreateS0View(TForm1& form) : form_(form) {}
  void log(const std::string& line) override { form_.log_add(line); }
  void repaint() override { form_.repaint_now(); }

 private:
  TForm1& form_;
};

}  // namespace

TForm1::TForm1()
    : link_(std::make_unique<Link>(platform_serial_backend(), real_clock())) {
  OpenDialog1 = {"Select MRX5 Loadfile for update (.srec)", "S-Record files (*.srec)", "*.srec",
                 "srec", ""};
  OpenDialog2 = {"Select MRX5 Report file (.txt)", "Report files (*.txt)", "*.txt", "", ""};
  OpenDialog3 = {"Select MRX5 Loadfile for import (.srec)", "S-Record files (*.srec)", "*.srec",
                 "srec", ""};
}

TForm1::~TForm1() = default;

bool TForm1::create(int show) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &TForm1::proc;
  wc.hInstance = inst;
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(IDI_MRXTOOL));
  wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(IDI_MRXTOOL), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc)) return false;

  build_menu();
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT r = {0, 0, px(kClientWidth), px(kClientHeight)};
  AdjustWindowRectEx(&r, style, TRUE, 0);
  hwnd_ = CreateWindowExW(0, kClassName, wide(kWindowCaption).c_str(), style, 0, 0,
                          r.right - r.left, r.bottom - r.top, nullptr, MainMenu1, inst, this);
  if (!hwnd_) return false;
  // A menu bar that wraps takes client height: make the client area whole.
  RECT client;
  GetClientRect(hwnd_, &client);
  if (client.bottom < px(kClientHeight)) {
    RECT w;
    GetWindowRect(hwnd_, &w);
    SetWindowPos(hwnd_, nullptr, 0, 0, w.right - w.left,
                 w.bottom - w.top + px(kClientHeight) - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The port scan fills the selector before the window is first shown.
  FormShow();
  shown_ = true;
  ShowWindow(hwnd_, show);
  UpdateWindow(hwnd_);
  return true;
}

void TForm1::build_menu() {
  MainMenu1 = CreateMenu();
  Setti1 = CreatePopupMenu();
  AppendMenuW(Setti1, MF_STRING, kSetup1, L"Setup");
  AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(Setti1), L"&Settings");
  Print1 = CreatePopupMenu();
  AppendMenuW(Print1, MF_STRING, kReport1, L"&Report");
  AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(Print1), L"&Print");
  Loadfile1 = CreatePopupMenu();
  AppendMenuW(Loadfile1, MF_STRING, kImport1, L"&Import");
  AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(Loadfile1), L"&Loadfile");
  Util1 = CreatePopupMenu();
  AppendMenuW(Util1, MF_STRING, kCreateS01, L"&CreateS0");
  AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(Util1), L"&Util");
}

void TForm1::build_controls() {
  tips_.attach(hwnd_);
  using S = Anchors::Sides;
  // Created in the keyboard tab order.
  RichEdit1.create(hwnd_, kRichEdit1, WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL |
                                           ES_READONLY | ES_DISABLENOSCROLL,
                   136, 8, 491, 354);
  anchors_.add(RichEdit1.hwnd(), 136, 8, 491, 354, S{true, true, true, true});

  ProgressBar1 = make_control(hwnd_, 0, PROGRESS_CLASSW, L"", WS_VISIBLE, 136, 372, 491, 25,
                              kProgressBar1);
  SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, 100);
  SendMessageW(ProgressBar1, PBM_SETPOS, 0, 0);
  anchors_.add(ProgressBar1, 136, 372, 491, 25, S{true, false, true, true});

  Button2 = make_control(hwnd_, 0, L"BUTTON", L"Scan Port",
                         WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 24, 8, 89, 25, kButton2);
  tips_.add(Button2, "Scan for serial ports ..");
  anchors_.add(Button2, 24, 8, 89, 25, S{true, true, false, false});

  // The list keeps the order of the port model (sorted as text).
  ComboBox1 = make_control(hwnd_, 0, L"COMBOBOX", L"",
                           WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                           24, 39, 89, 200, kComboBox1);
  tips_.add(ComboBox1, "Select COM port ..");
  COMBOBOXINFO cbi = {};
  cbi.cbSize = sizeof(cbi);
  if (GetComboBoxInfo(ComboBox1, &cbi) && cbi.hwndItem) tips_.add(cbi.hwndItem, "Select COM port ..");
  anchors_.add(ComboBox1, 24, 39, 89, 200, S{true, true, false, false});

  RichEdit2.create(hwnd_, kRichEdit2, 0, 240, 152, 0, 97);
  RichEdit2.clear();
  anchors_.add(RichEdit2.hwnd(), 240, 152, 0, 97, S{true, true, true, true});

  Button5 = make_control(hwnd_, 0, L"BUTTON", L"Update",
                         WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 24, 372, 89, 25,
                         kButton5);
  anchors_.add(Button5, 24, 372, 89, 25, S{true, false, false, true});

  Button1 = make_control(hwnd_, 0, L"BUTTON", L"Reports",
                         WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 24, 332, 89, 25, kButton1);
  anchors_.add(Button1, 24, 332, 89, 25, S{true, false, false, true});

  Shape1 = make_control(hwnd_, 0, L"STATIC", L"", SS_OWNERDRAW, 40, 240, 57, 57, kShape1);
  anchors_.add(Shape1, 40, 240, 57, 57, S{true, true, false, false});
}

LRESULT CALLBACK TForm1::proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  TForm1* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = w;
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (!self) return DefWindowProcW(w, msg, wp, lp);
  return self->handle(msg, wp, lp);
}

LRESULT TForm1::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      build_controls();
      return 0;
    case WM_SIZE:
      anchors_.apply(LOWORD(lp), HIWORD(lp), kClientWidth, kClientHeight);
      return 0;
    case WM_COMMAND:
      on_command(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (d->CtlID == kShape1) {
        draw_shape(*d);
        return TRUE;
      }
      break;
    }
    case kSyncMessage: {
      auto* body = reinterpret_cast<std::function<void()>*>(lp);
      (*body)();
      return 0;
    }
    case kWorkerDoneMessage:
      if (running_updates_ > 0) --running_updates_;
      if (running_updates_ == 0) set_commands_enabled(true);
      return 0;
    case WM_CLOSE:
      if (!ask_close()) return 0;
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
  switch (id) {
    case kButton2:
      if (code == BN_CLICKED) Button2Click();
      break;
    case kButton5:
      if (code == BN_CLICKED) Button5Click();
      break;
    case kButton1:
      if (code == BN_CLICKED) Button1Click();
      break;
    case kComboBox1:
      if (mirroring_) break;
      if (code == CBN_EDITCHANGE) {
        ComboBox1Change(window_text(ComboBox1));
      } else if (code == CBN_SELCHANGE) {
        // The edit field shows the chosen entry only after this notification.
        const LRESULT i = SendMessageW(ComboBox1, CB_GETCURSEL, 0, 0);
        if (i >= 0 && i < ports_.count()) ComboBox1Change(ports_.at(static_cast<int>(i)));
      }
      break;
    case kSetup1:
      Setup1Click();
      break;
    case kReport1:
      Report1Click();
      break;
    case kImport1:
      Import1Click();
      break;
    case kCreateS01:
      CreateS01Click();
      break;
    default:
      break;
  }
}

void TForm1::draw_shape(const DRAWITEMSTRUCT& d) {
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

template <typename F>
void TForm1::guarded(F handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    show_error(hwnd_, e.what());
  } catch (...) {
    show_error(hwnd_, std::string());
  }
}

bool TForm1::ask_close() {
  if (running_updates_ == 0 || update_abandoned_) return true;
  const bool quit = ask_yes_no(
      hwnd_, "Update running",
      "An update is still running.\n"
      "If you close the window now, the MRX5 stays in its bootloader until it is updated "
      "again; you can run the update again at any time.\n"
      "Close the window and end the program?");
  if (quit) update_abandoned_ = true;
  return quit;
}

void TForm1::FormShow() {
  Button2Click();
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::string dir = ec ? std::string() : cwd.string();
  reportpath = dir + kPathSeparator + "report";
  OpenDialog2.directory = reportpath;
  loadfilepath = dir + kPathSeparator + "loadfile";
  loadfile = loadfilepath;
  OpenDialog1.directory = loadfilepath;
}

// ---- port scan ------------------------------------------------------------

void TForm1::Button2Click() {
  guarded([this] {
    std::unique_ptr<RegistryView> reg = make_platform_registry();
    bool enabled = controls_held_ ? update_enabled_ : IsWindowEnabled(Button5) != FALSE;
    try {
      scan_ports(*reg, ports_, selport, enabled);
    } catch (...) {
      mirror_ports();
      throw;
    }
    update_enabled_ = enabled;
    mirror_ports();
    EnableWindow(Button5, enabled && !controls_held_);
  });
}

void TForm1::mirror_ports() {
  mirroring_ = true;
  SendMessageW(ComboBox1, CB_RESETCONTENT, 0, 0);
  for (const std::string& p : ports_.items())
    SendMessageW(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(p).c_str()));
  SendMessageW(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(ports_.selected_index()), 0);
  set_window_text(ComboBox1, ports_.text());
  mirroring_ = false;
}

void TForm1::ComboBox1Change(const std::string& text) {
  port_text_changed(ports_, selport, text);
  const LRESULT i = SendMessageW(ComboBox1, CB_GETCURSEL, 0, 0);
  if (i >= 0 && i < ports_.count() && ports_.at(static_cast<int>(i)) == text &&
      ports_.selected_index() != i)
    ports_.select(static_cast<int>(i));
}

void TForm1::port_select(int index) {
  ports_.select(index);
  mirror_ports();
}

// ---- the Update button ----------------------------------------------------

void TForm1::Button5Click() {
  guarded([this] {
    log_clear();
    auto refuse = [this](const Advice& a) { show_message(hwnd_, a.title, a.text); };
    if (selport == "0") {
      refuse(no_port_advice());
      return;
    }
    {
      std::unique_ptr<RegistryView> reg = make_platform_registry();
      if (latency_too_high(ftdi_info(*reg, selport))) {
        refuse(latency_advice(selport));
        return;
      }
    }
    OpenDialog1.directory = loadfilepath;
    std::string path;
    if (!ask_open_file(hwnd_, OpenDialog1, path)) return;
    if (!is_existing_file(path)) {
      loadfile.clear();
      log_add("no loadfile ..");
      return;
    }
    std::string text, why;
    if (!read_text_file(path, text, why)) {
      log_add("cannot read loadfile " + path + ": " + why);
      return;
    }
    RichEdit2.clear();
    RichEdit2.set_lines(split_lines(text));
    loadfile = path;
    ButtonDisable();
    log_focus();
    ++running_updates_;
    set_commands_enabled(false);
    morva::start(*this);
  });
}

void TForm1::set_commands_enabled(bool enabled) {
  const UINT state = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(MainMenu1, kSetup1, state);
  EnableMenuItem(MainMenu1, kImport1, state);
  EnableMenuItem(MainMenu1, kCreateS01, state);
}

// ---- window operations ----------------------------------------------------

void TForm1::progress_max(int max) { SendMessageW(ProgressBar1, PBM_SETRANGE32, 0, max); }

void TForm1::progress_pos(int pos) { SendMessageW(ProgressBar1, PBM_SETPOS, pos, 0); }

void TForm1::ShapeHide() { ShowWindow(Shape1, SW_HIDE); }

void TForm1::ShapeSuccess() {
  shape_fill_ = RGB(0, 255, 0);
  shape_border_ = RGB(0, 128, 0);
  InvalidateRect(Shape1, nullptr, TRUE);
  ShowWindow(Shape1, SW_SHOW);
}

void TForm1::ShapeFail() {
  shape_fill_ = RGB(255, 0, 0);
  shape_border_ = RGB(128, 0, 0);
  InvalidateRect(Shape1, nullptr, TRUE);
  ShowWindow(Shape1, SW_SHOW);
}

void TForm1::set_controls_enabled(bool enabled) {
  controls_held_ = !enabled;
  for (HWND w : {Button1, Button2, Button5, ComboBox1}) EnableWindow(w, enabled);
}

void TForm1::SaveToFile() {
  std::vector<std::string> log = RichEdit1.lines();
  const size_t before = log.size();
  save_report(log, reportpath, utc_now());
  for (size_t i = before; i < log.size(); ++i) log_add(log[i]);
}

// ---- Reports, menus ---------------------------------------------------------

void TForm1::Button1Click() {
  guarded([this] {
    OpenDialog2.directory = reportpath;
    std::string path;
    if (!ask_open_file(hwnd_, OpenDialog2, path)) return;
    if (!is_existing_file(path)) return;
    std::string text, why;
    if (!read_text_file(path, text, why)) {
      show_error(hwnd_, "Cannot read the report " + path + ": " + why);
      return;
    }
    RichEdit1.set_lines(split_lines(text));
  });
}

void TForm1::Setup1Click() {
  guarded([this] {
    if (form4_) form4_->show_modal(hwnd_, selport);
  });
}

void TForm1::Report1Click() {
  guarded([this] {
    PRINTDLGW pd = {};
    pd.lStructSize = sizeof(pd);
    pd.hwndOwner = hwnd_;
    pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIESANDCOLLATE;
    if (!PrintDlgW(&pd)) {
      const DWORD err = CommDlgExtendedError();
      if (err == PDERR_NODEFAULTPRN || err == PDERR_NODEVICES)
        show_error(hwnd_, "No printer is installed.");
      else if (err != 0)
        show_error(hwnd_, "The printer dialog failed (error " + std::to_string(err) + ").");
      return;
    }
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    if (!pd.hDC) return;
    print_log(pd.hDC);
    DeleteDC(pd.hDC);
  });
}

void TForm1::print_log(HDC dc) {
  DOCINFOW di = {};
  di.cbSize = sizeof(di);
  di.lpszDocName = L"Morva";
  if (StartDocW(dc, &di) <= 0) {
    show_error(hwnd_, "Printing failed: the print job could not be started.");
    return;
  }
  // Page and printable area in twips, one inch of margin.
  const int dpix = GetDeviceCaps(dc, LOGPIXELSX), dpiy = GetDeviceCaps(dc, LOGPIXELSY);
  const int w = MulDiv(GetDeviceCaps(dc, PHYSICALWIDTH), 1440, dpix);
  const int h = MulDiv(GetDeviceCaps(dc, PHYSICALHEIGHT), 1440, dpiy);
  const int ox = MulDiv(GetDeviceCaps(dc, PHYSICALOFFSETX), 1440, dpix);
  const int oy = MulDiv(GetDeviceCaps(dc, PHYSICALOFFSETY), 1440, dpiy);
  FORMATRANGE fr = {};
  fr.hdc = fr.hdcTarget = dc;
  fr.rcPage = {0, 0, w, h};
  fr.rc = {1440 - ox, 1440 - oy, w - 1440 - ox, h - 1440 - oy};
  const LONG length = GetWindowTextLengthW(RichEdit1.hwnd());
  fr.chrg = {0, -1};
  bool ok = true;
  do {
    fr.rc = {1440 - ox, 1440 - oy, w - 1440 - ox, h - 1440 - oy};
    if (StartPage(dc) <= 0) {
      ok = false;
      break;
    }
    const LRESULT next = SendMessageW(RichEdit1.hwnd(), EM_FORMATRANGE, TRUE,
                                      reinterpret_cast<LPARAM>(&fr));
    if (EndPage(dc) <= 0) {
      ok = false;
      break;
    }
    if (next <= fr.chrg.cpMin) break;  // nothing more fits: avoid an endless run
    fr.chrg.cpMin = static_cast<LONG>(next);
  } while (fr.chrg.cpMin < length);
  SendMessageW(RichEdit1.hwnd(), EM_FORMATRANGE, FALSE, 0);
  if (ok) {
    EndDoc(dc);
  } else {
    AbortDoc(dc);
    show_error(hwnd_, "Printing failed.");
  }
}

void TForm1::Import1Click() {
  guarded([this] {
    std::string path;
    if (!ask_open_file(hwnd_, OpenDialog3, path)) return;
    if (!is_existing_file(path)) return;
    (void)import_loadfile(path, loadfilepath);
  });
}

void TForm1::CreateS01Click() {
  guarded([this] {
    log_clear();
    const bool application =
        MessageBoxW(hwnd_, wide_utf8(kCreateS0Question).c_str(), L"load address setting",
                    MB_YESNO | MB_ICONQUESTION) == IDYES;
    OpenDialog1.directory = loadfilepath;
    std::string path;
    if (!ask_open_file(hwnd_, OpenDialog1, path)) return;
    CreateS0Request request;
    request.application = application;
    request.path = path;
    FormCreateS0View view(*this);
    log_focus();
    CreateS0Result result = create_s0(request, view);
    loadfile = result.loadfile;
    if (result.file_found) RichEdit2.set_lines(result.lines);
  });
}

}  // namespace mrx::win
