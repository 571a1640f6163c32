// The compound operations of the settings window: the open sequence, the
// upload, the defaults and close; and the read-only reading of all settings
// that the command line uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // A setting whose reply was not understood. A list has its entry selected
  // by the reading rule as well (the first entry); a spinner or a code field
  // shows what the reading rule gives an empty reply (position 0 within its
  // range, "0000"), and nothing is sent for it.
  virtual void not_read(int field) = 0;
  virtual void set_status(const std::string& text) = 0;
};

// A reply that the reading rule does not take as it stands (nothing, noise,
// a word that is not a keyword, a number that is not a plain number): a
// sentence for messages and a short form for the status line. The reply is
// shown with its control bytes escaped, cut to a few dozen characters.
struct ReplyProblem {
  int field;
  std::string sentence;  // the instrument answered "gu alt" with "METER", not one of feet, meter
  std::string brief;     // gu alt "METER"
};
// The problem of the last reply on link to the get of field, if any.
std::optional<ReplyProblem> reply_problem(const Link& link, int field,
                                          const SettingsRecord& units);
// Bytes from the instrument for a message: quoted, control bytes escaped,
// at most a few dozen characters.
std::string quoted_reply(std::string_view bytes);
// " - not understood: gu alt "METER", ga alth (no reply) and 3 more", or
// empty.
std::string problems_summary(const std::vector<ReplyProblem>& problems);

// Upload (Button5Click): the 24 gets in order into `set` and the window;
// status "Done" with the summary of the replies not understood.
std::vector<ReplyProblem> upload(Link& link, SettingsRecord& set, UploadTarget& window);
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
// values (positions clamped to the spinner ranges). False, with the command,
// the reply and the field named in error, at the first reply that is not
// understood (the command line takes no guess).
bool read_all(Link& link, SettingsRecord& set, SettingsValues& values, std::string& error);

// The instrument's identity: its "sn" and "vr" replies. False, with a
// message, when "sn" gets no answer that can name an instrument (nothing,
// noise, "?" as from the bootloader).
bool read_identity(Link& link, std::string& sn, std::string& vr, std::string& error);

// The command line's session start: "md mach" must answer. False with a
// message otherwise.
bool enter_machine_mode(Link& link, std::string& error);

}  // namespace mrx
