#include "cli/console.h"

namespace mrx::cli {

void prepare_console() {}  // the terminal takes the bytes as they are

}  // namespace mrx::cli
