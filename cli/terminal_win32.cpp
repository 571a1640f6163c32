#include "cli/terminal.h"

#include <io.h>

#include <cstdio>

namespace mrx::cli {

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }
bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace mrx::cli
