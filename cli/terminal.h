// What mrxcli needs to know of its terminal (terminal_posix.cpp,
// terminal_win32.cpp).
#pragma once

namespace mrx::cli {

// True when stderr is a terminal (the progress bar is drawn only there).
bool stderr_is_terminal();
// True when stdout is a terminal.
bool stdout_is_terminal();

}  // namespace mrx::cli
