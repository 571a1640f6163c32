#include "cli/terminal.h"

#include <unistd.h>

namespace mrx::cli {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace mrx::cli
