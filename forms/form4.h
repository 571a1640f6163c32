// The settings window TForm4 without a toolkit: every handler, the model of
// every control, and the window's Save and Load over the settings file. The
// views (Qt, Win32, the command line's headless view) forward events to it
// and show what it tells them (forms/settings_view.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "forms/file_dialog.h"
#include "forms/settings_view.h"
#include "serial/link.h"
#include "settings/commands.h"
#include "settings/settings_file.h"
#include "settings/upload.h"

namespace mrx {

struct Spinner {
  int minimum = 0;
  int maximum = 0;
  int position = -1;
};

// One setting that the instrument does not hold as asked.
struct SettingDifference {
  int field;
  std::string wanted;  // as the window shows it
  std::string held;
};
std::vector<SettingDifference> compare_settings(const SettingsValues& wanted,
                                                const SettingsValues& held);
// "alth: wanted 300 m, the instrument holds off"
std::string difference_text(const SettingDifference& d);
// The message of a load that the instrument did not take whole: a line that
// says so, then one line per difference.
std::string differences_message(const std::vector<SettingDifference>& differences);

struct LoadOutcome {
  bool read = false;      // the file was valid and taken (else nothing was sent)
  std::string error;      // why it was not; empty when the user said no
  std::vector<SettingDifference> differences;  // after the upload
};

// A change made from the command line: the window (a headless view) takes
// the settings read, applies target through its handlers (the fields in
// given), then everything is read back (without writing) and compared with
// what the window then holds.
struct VerifiedChange {
  bool answered = false;  // the read-back got every reply
  std::string error;
  SettingsValues wanted{}, held{};
  std::vector<SettingDifference> differences;
};
VerifiedChange change_and_verify(Link& link, const SettingsRecord& record,
                                 const SettingsValues& read, const SettingsValues& target,
                                 const std::array<bool, kFields>& given);

class Form4Presenter : private UploadTarget {
 public:
  static constexpr const char* kCaption = "MRX5-V01 Settings";
  // Title of the message box that lists what a load did not change.
  static constexpr const char* kLoadTitle = "LoadFromFile";

  Form4Presenter(SettingsView& view, Link& link);

  // The dialogs of SaveToFile and LoadFromFile.
  FileDialogSetup SaveDialog1;
  FileDialogSetup OpenDialog1;

  // Shows the whole model (for a view that has just been built).
  void refresh_view();

  // Window events.
  void FormShow(const std::string& selport);
  void FormClose();
  void Button1Click();  // Close
  void Button2Click();  // Set Metric defaults
  void Button5Click();  // Upload Settings
  void Button6Click();  // Set Imperial defaults

  // Moves a spinner setting to a position, as a user step (current +- 1,
  // which the handler clamps), the upload and a unit switch do. A position
  // that differs from the current one runs the spinner's handler, which shows
  // and sends the value; an equal one only shows the text in the units in
  // effect.
  void move_spinner(int field, int proposed) override;
  // User events of the lists and the code fields.
  void list_pick(int field, int index);
  void code_edited(int field, const std::string& text);

  // SaveToFile / LoadFromFile once the view has asked for the path. Save
  // writes what the window holds with the instrument's "sn" and "vr"
  // replies; it refuses unless every setting was read from the instrument
  // on the open port and the instrument answers with its identity, and
  // never writes what the reader would refuse. Load checks the whole file
  // first (nothing is sent when it is refused), asks before loading a file
  // saved from another instrument, applies each setting through the
  // handlers, uploads and compares.
  bool Save(const std::string& path, std::string& error);
  LoadOutcome Load(const std::string& path);
  // The window's SaveToFile (Button3Click) and LoadFromFile (Button4Click):
  // Save and Load with the status text "saved PATH" or "loaded PATH" on
  // success; a refusal goes to the view's error box, a load that the
  // instrument did not take whole to its message box. Save gives its error
  // (empty on success). Load refuses while the port is not open (there is no
  // instrument to load into).
  std::string SaveToFile(const std::string& path);
  LoadOutcome LoadFromFile(const std::string& path);

  // Moves the window to the values as a user would, through the handlers:
  // units first (their alarms move and are re-sent), then options, spinner
  // values and codes; a setting already in place sends nothing. With
  // `given`, only the fields marked there are taken from target: the others
  // keep what the window holds once the units have changed.
  void apply(const SettingsValues& target, const std::array<bool, kFields>* given = nullptr);
  // Takes readings into the window without sending (the command line reads
  // first, then applies).
  void adopt(const SettingsRecord& record, const SettingsValues& values);

  // The model, by field.
  const SettingsRecord& record() const { return set_; }
  SettingsValues values() const;
  int selection(int field) const { return selection_[static_cast<size_t>(field)]; }
  std::string list_text(int field) const;
  const Spinner& spinner(int field) const { return spinners_[static_cast<size_t>(field)]; }
  // A spinner's value text, a code field's text.
  const std::string& value_text(int field) const { return texts_[static_cast<size_t>(field)]; }
  const std::string& code_text(int field) const { return texts_[static_cast<size_t>(field)]; }
  CodeColour code_colour(int field) const { return colours_[static_cast<size_t>(field)]; }
  const std::string& status() const { return status_; }

 private:
  // UploadTarget
  void select_entry(int field, int index) override;
  void apply_ranges(const SettingsRecord& units) override;
  void set_code_text(int field, const std::string& text) override;
  void not_read(int field) override;
  void set_status(const std::string& text) override;

  // Before an upload: nothing is known unread, and whether one ran.
  void begin_upload();
  // Why Save cannot write what the window holds, or empty.
  std::string save_refusal() const;

  void UpDownChangingEx(int field, int proposed);
  void unit_change(int field);
  void option_change(int field);
  void EditChange(int field);
  void send(const std::string& command);
  void take_position(int field, int proposed);
  void show_spinner(int field);
  void show_value(int field, const std::string& text);
  void show_list(int field);
  void show_code(int field);

  SettingsView& view_;
  Link& link_;
  SettingsRecord set_;
  std::array<int, kFields> selection_{};
  std::array<Spinner, kFields> spinners_{};
  std::array<std::string, kFields> texts_{};
  std::array<CodeColour, kFields> colours_{};
  // Settings whose last reply was not understood: shown, never sent back
  // until the user changes them, and Save refuses them.
  std::array<bool, kFields> unread_{};
  bool uploaded_ = false;  // an upload ran on the open port since it opened
  std::string status_;
};

}  // namespace mrx
