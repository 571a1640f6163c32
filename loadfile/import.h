// Loadfile import: copies a chosen loadfile into the loadfile folder,
// replacing a file of the same name there.
#pragma once

#include <string>

namespace mrx {

// Longest target path accepted, in characters, terminating NUL excluded.
inline constexpr std::size_t kImportPathLimit = 1023;

struct ImportResult {
  bool ok = false;
  std::string target;  // loadfilepath + separator + file name (when built)
  std::string error;   // why nothing was imported; empty when ok
};

// Copies `source` to loadfilepath + kPathSeparator + the source's file name.
// Refused: a source that is not an existing file (links followed), a target
// of 1024 characters or more, a missing folder. A source that already is the
// target (the same file) succeeds without copying. The copy goes to a new temporary file in the folder first (made
// exclusively, never through a link) and is renamed over the target, so a
// failed copy leaves an existing target as it was. The folder is not created.
ImportResult import_loadfile(const std::string& source,
                             const std::string& loadfilepath);

}  // namespace mrx
