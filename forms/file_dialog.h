// A file dialog as a window's presenter sets it up; the view makes and runs
// the dialog itself.
#pragma once

#include <string>

namespace mrx {

struct FileDialogSetup {
  std::string title;
  std::string filter;     // "S-Record files (*.srec)"
  std::string suffix;     // default extension, may be empty
  std::string directory;  // initial folder, may be empty
  bool resizable = true;
  bool save = false;  // a file to write (asks before replacing one); else an existing file
};

}  // namespace mrx
