#include <windows.h>

#include <cstdlib>

#include "cli/console.h"

namespace mrx::cli {

namespace {

UINT console_output_cp = 0;

void restore_console() {
  if (console_output_cp != 0) SetConsoleOutputCP(console_output_cp);
}

}  // namespace

void prepare_console() {
  // Only a real console: text sent to a file or a pipe stays in the
  // program's code page, byte for byte.
  const UINT old = GetConsoleOutputCP();
  if (old == 0 || old == GetACP()) return;
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
      !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
    return;
  if (!SetConsoleOutputCP(GetACP())) return;
  console_output_cp = old;
  std::atexit(restore_console);
}

}  // namespace mrx::cli
