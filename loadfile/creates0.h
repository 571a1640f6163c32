// The CreateS0 run without a window: reads a loadfile, logs its CRCs and its
// S0 CRC record and, for a boot-loader loadfile, writes the urbinary files.
#pragma once

#include <string>
#include <vector>

#include "loadfile/loadfile_text.h"

namespace mrx {

// What a run needs of the window.
class CreateS0View {
 public:
  virtual ~CreateS0View() = default;
  virtual void log(const std::string& line) = 0;  // append a log line
  virtual void repaint() {}                       // show the lines so far
  virtual void focus() {}                         // give the log the keyboard focus
};

struct CreateS0Request {
  bool application = true;      // the Yes answer; No is the boot-loader
  std::string path;             // the chosen loadfile
  std::string output_dir = ".";  // where ub_0.c and ub_1.c go
};

struct CreateS0Result {
  bool file_found = false;          // false: "no loadfile .." was logged
  std::string error;                // why the file was not read, when not found
  LoadfileText lines;               // the loadfile's lines (RichEdit2)
  std::string loadfile;             // the new value of `loadfile`
  int status = 0;                   // of the reading (SR_OK if not reached)
  // "ub_0.c: Permission denied" for each urbinary file that could not be
  // written. The window stays silent about them; mrxcli tells.
  std::vector<std::string> write_errors;
};

// A run once the question is answered and the file chosen (both are the
// caller's). The address window is the application window again however the
// run ends.
CreateS0Result create_s0(const CreateS0Request& request, CreateS0View& view);

}  // namespace mrx
