// The compound operations of the settings window: the open sequence, the
// upload, the defaults and close; and the read-only reading of all settings
// that the command line uses.
#pragma once

#include <string>

#include "serial/link.h"
#include "settings/commands.h"

namespace mrx {

// What the upload needs of the window.
class UploadTarget {
 public:
  virtual ~UploadTarget() = default;
  // Selects a list entry of a unit or option field; runs no handler.
  virtual void select_entry(int field, int index) = 0;
  // Sets the maxima of the spinners that follow the units in the record;
  // moves no position.
  virtual void apply_ranges(const SettingsRecord& units) = 0;
  // Moves a spinner setting: a position that differs from the current one
  // runs the spinner's handler (which may send its set command) first.
  virtual void move_spinner(int field, int position) = 0;
  // Sets a code field's text; a changed text runs that field's handler.
  virtual void set_code_text(int field, const std::string& text) = 0;
  virtual void set_status(const std::string& text) = 0;
};

// Upload (Button5Click): the 24 gets in order into `set` and the window.
void upload(Link& link, SettingsRecord& set, UploadTarget& window);
// Open sequence (FormShow): open selport, "md mach", upload, status
// "com ok|fail mode REPLY|none". Returns whether the port opened.
bool open_sequence(Link& link, const std::string& selport, SettingsRecord& set,
                   UploadTarget& window);
// Defaults (Button6Click imperial, Button2Click metric): "sd imp"/"sd met",
// then the upload.
void load_defaults(Link& link, bool imperial, SettingsRecord& set, UploadTarget& window);
// Close (FormClose).
inline int close_settings(Link& link) { return link.CloseCom(); }

// Reading without writing: the 24 gets (wait 4) into `set` and the window's
// values (positions clamped to the spinner ranges). False, with the field
// named in error, when a get got no reply.
bool read_all(Link& link, SettingsRecord& set, SettingsValues& values, std::string& error);

// The command line's session start: "md mach" must answer. False with a
// message otherwise.
bool enter_machine_mode(Link& link, std::string& error);

}  // namespace mrx
