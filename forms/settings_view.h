// SettingsView: what the settings window's presenter (Form4Presenter,
// forms/form4.h) needs of a window.
//
// Contract:
//  - The presenter owns the model of every control: list selections, spinner
//    minimum/maximum/position (positions start at -1), the value texts, the
//    code texts and their colours, the status text. A view only shows what it
//    is told, with the calls below, and keeps no state that the presenter
//    reads back.
//  - The calls only show; none of them may call back into the presenter.
//  - The view forwards user events to the presenter: a spinner step as the
//    proposed position (current +- 1, may lie outside the range: the
//    presenter clamps), a list pick as its entry index, a code field's new
//    text after each edit, the six buttons, the window being shown
//    (FormShow) and being closed (FormClose, also after close_window()).
//  - Lists take no typed text: a view offers only its entries.
//  - Code fields accept digits only and at most 4 characters; the presenter
//    enforces the same, whatever a view forwards.
//  - All calls happen on the window thread; a call may come while a command
//    is waiting for its reply (the presenter blocks the thread meanwhile).
//
// Controls are named by what they hold: lists by the field of the settings
// record (F_alt ComboBox1 ... F_sog ComboBox5, F_aut ComboBox11, F_frs
// ComboBox12, F_aof ComboBox13, F_audio ComboBox6), spinners by their number
// 1..9 (UpDown1..UpDown9, whose value fields are Edit2..Edit6, Edit1,
// Edit7..Edit9), code fields by 0..5 (Edit10..Edit15).
#pragma once

#include <cstdint>
#include <string>

namespace mrx {

enum class CodeColour : uint32_t {
  black = 0x000000,  // RGB 0, 0, 0: the code 0000
  green = 0x008000,  // RGB 0, 128, 0: a code other than 0
  red = 0xFF0000,    // RGB 255, 0, 0: not 4 digits, not sent
};

class SettingsView {
 public:
  virtual ~SettingsView() = default;
  // index -1: no entry selected; text is what the list then shows.
  virtual void show_list(int field, int index, const std::string& text) = 0;
  virtual void show_spinner(int spinner, int minimum, int maximum, int position) = 0;
  virtual void show_value(int spinner, const std::string& text) = 0;
  virtual void show_code(int code, const std::string& text, CodeColour colour) = 0;
  virtual void show_status(const std::string& text) = 0;
  // Button1 "Close": the view closes the window, which then runs FormClose.
  virtual void close_window() = 0;
};

// A view that shows nothing, for the command line.
class HeadlessSettingsView : public SettingsView {
 public:
  void show_list(int, int, const std::string&) override {}
  void show_spinner(int, int, int, int) override {}
  void show_value(int, const std::string&) override {}
  void show_code(int, const std::string&, CodeColour) override {}
  void show_status(const std::string&) override {}
  void close_window() override {}
};

// The numbered names of the controls, for views.
int combo_number(int field);   // F_alt -> 1, F_aut -> 11, F_audio -> 6
int value_edit_number(int spinner);  // 1 -> 2, 6 -> 1, 7 -> 7
inline int code_edit_number(int code) { return 10 + code; }

}  // namespace mrx
