// Opening a file that must be a regular file (a loadfile, a registry
// fixture). A FIFO would block the open for ever and /dev/zero never ends:
// the open does not wait for anything, and whatever is not a regular file is
// refused with a reason.
#pragma once

#include <cstdio>
#include <string>

namespace mrx {

// Opens path read-only in binary mode. Returns nullptr with a short reason in
// error ("is a directory", "is not a regular file (a FIFO, a device ...)", or
// the system's reason such as "No such file or directory").
std::FILE* open_regular_file(const std::string& path, std::string& error);

}  // namespace mrx
