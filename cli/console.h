// The terminal mrxcli writes to.
#pragma once

namespace mrx::cli {

// Makes the console show the program's 8-bit text as it is: on Windows the
// console takes the process's code page (UTF-8 under the manifest) while
// mrxcli runs, and gets its own back at exit. Elsewhere nothing to do.
void prepare_console();

}  // namespace mrx::cli
