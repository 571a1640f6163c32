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
//  - Code fields accept digits only, at most as many as the setting's width
//    (Setting::digits); the presenter enforces the same, whatever a view
//    forwards.
//  - All calls happen on the window thread; a call may come while a command
//    is waiting for its reply (the presenter blocks the thread meanwhile).
//
// Controls are named by the field of the settings record that they hold; the
// setting's row (settings/commands.h) gives the control and its number
// (ComboBoxN, UpDownN with its value field EditN, EditN).
#pragma once

#include <cstdint>
#include <exception>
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
  virtual void show_spinner(int field, int minimum, int maximum, int position) = 0;
  virtual void show_value(int field, const std::string& text) = 0;
  virtual void show_code(int field, const std::string& text, CodeColour colour) = 0;
  // One line: the presenter cuts replies at their line end.
  virtual void show_status(const std::string& text) = 0;
  // The toolkit's standard error box, and a message box with a title.
  virtual void show_error(const std::string& text) = 0;
  virtual void show_message(const std::string& title, const std::string& text) = 0;
  // A question with Yes and No: true for Yes.
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
  // Button1 "Close": the view closes the window, which then runs FormClose.
  virtual void close_window() = 0;
};

// Runs a handler of the window's events: an error it raises goes to the
// view's error box with the error's text.
template <typename Handler>
void run_shown(SettingsView& view, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    view.show_error(e.what());
  } catch (...) {
    view.show_error(std::string());
  }
}

// A view that shows nothing, for the command line.
class HeadlessSettingsView : public SettingsView {
 public:
  void show_list(int, int, const std::string&) override {}
  void show_spinner(int, int, int, int) override {}
  void show_value(int, const std::string&) override {}
  void show_code(int, const std::string&, CodeColour) override {}
  void show_status(const std::string&) override {}
  void show_error(const std::string&) override {}
  void show_message(const std::string&, const std::string&) override {}
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void close_window() override {}
};

}  // namespace mrx
