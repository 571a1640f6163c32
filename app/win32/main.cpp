// mrxtool.exe: the update window and the settings window.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/win32/form1.h"
#include "app/win32/form4.h"
#include "app/win32/richedit.h"
#include "app/win32/util.h"
#include "forms/platform_env.h"
#include "forms/start_failure.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {  // arguments are not used
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                                               ICC_UPDOWN_CLASS | ICC_BAR_CLASSES |
                                               ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  mrx::win::load_richedit();
  const char* step = "creating the update window";
  try {
    mrx::PlatformFormEnv env;
    mrx::win::TForm1 Form1(env);
    step = "creating the settings window";
    mrx::win::TForm4 Form4(Form1.presenter().link());
    Form1.set_settings_window(&Form4);
    if (!Form1.create(show)) throw std::runtime_error("The update window could not be created.");
    // The same exit status as the Qt program's.
    if (Form1.presenter().start_refused()) return 2;
    if (!Form4.create(Form1.hwnd()))
      throw std::runtime_error("The settings window could not be created.");
    step = "running";
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (IsDialogMessageW(Form1.hwnd(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (Form1.presenter().update_abandoned()) {
      // A worker still runs, blocked on the window or the port: end here,
      // without running destructors that it could still be using.
      std::fflush(nullptr);
      ExitProcess(0);
    }
  } catch (...) {
    mrx::win::show_error(nullptr,
                         mrx::start_failure_text("mrxtool", step, std::current_exception()));
    return 2;
  }
  return 0;
}
