#include "forms/form4.h"

#include <cstdio>

namespace mrx {

std::vector<SettingDifference> compare_settings(const SettingsValues& wanted,
                                                const SettingsValues& held) {
  std::vector<SettingDifference> out;
  for (int f = 0; f < kFields; ++f)
    if (wanted[static_cast<size_t>(f)] != held[static_cast<size_t>(f)])
      out.push_back({f, shown_text(f, wanted), shown_text(f, held)});
  return out;
}

std::string difference_text(const SettingDifference& d) {
  return std::string(field_name(d.field)) + ": wanted " + d.wanted + ", the instrument holds " +
         d.held;
}

std::string differences_message(const std::vector<SettingDifference>& differences) {
  std::string text = "The MRX5 does not hold every setting of the file:";
  for (const SettingDifference& d : differences) {
    text += '\n';
    text += difference_text(d);
  }
  return text;
}

Form4Presenter::Form4Presenter(SettingsView& view, Link& link)
    : view_(view), link_(link), set_(initial_record()) {
  for (const Setting& s : kSettings) {
    const size_t f = static_cast<size_t>(s.field);
    switch (s.control) {
      case Control::list: selection_[f] = s.no_entry ? -1 : 0; break;
      case Control::spinner:
        spinners_[f] = {spinner_min(s.field), spinner_max(s.field, set_), -1};
        texts_[f].assign(1, '0');  // (assign: GCC 12 -O3 warns falsely on = "0")
        break;
      case Control::code:
        texts_[f] = mrx::value_text(s.field, 0, set_);
        colours_[f] = CodeColour::black;
        break;
    }
  }
  SaveDialog1.title = "Save MRX5 settings";
  SaveDialog1.filter = "MRX5 settings (*.json)";
  SaveDialog1.suffix = "json";
  SaveDialog1.save = true;
  OpenDialog1.title = "Load MRX5 settings";
  OpenDialog1.filter = SaveDialog1.filter;
  OpenDialog1.suffix = SaveDialog1.suffix;
}

void Form4Presenter::refresh_view() {
  for (const Setting& s : kSettings) {
    switch (s.control) {
      case Control::list: show_list(s.field); break;
      case Control::spinner:
        show_spinner(s.field);
        view_.show_value(s.field, value_text(s.field));
        break;
      case Control::code: show_code(s.field); break;
    }
  }
  view_.show_status(status_);
}

std::string Form4Presenter::list_text(int field) const {
  const int i = selection(field);
  const Words texts = entry_texts(field);
  if (i >= 0 && static_cast<size_t>(i) < texts.size()) return std::string(texts[static_cast<size_t>(i)]);
  const char* none = setting(field).no_entry;
  return none ? none : "";
}

SettingsValues Form4Presenter::values() const {
  SettingsValues v{};
  for (int f = 0; f < kFields; ++f)
    v[static_cast<size_t>(f)] = is_spinner(f) ? spinner(f).position : set_[f];
  return v;
}

// --- what the views show

void Form4Presenter::show_spinner(int f) {
  const Spinner& sp = spinner(f);
  view_.show_spinner(f, sp.minimum, sp.maximum, sp.position);
}

void Form4Presenter::show_value(int f, const std::string& text) {
  texts_[static_cast<size_t>(f)] = text;
  view_.show_value(f, text);
}

void Form4Presenter::show_list(int field) { view_.show_list(field, selection(field), list_text(field)); }

void Form4Presenter::show_code(int f) { view_.show_code(f, code_text(f), code_colour(f)); }

void Form4Presenter::set_status(const std::string& text) {
  // One line: a reply never carries its line end into the status bar.
  status_ = text.substr(0, text.find_first_of("\r\n"));
  view_.show_status(status_);
}

void Form4Presenter::send(const std::string& command) {
  // Without an open port the link sends nothing and the reply is empty.
  set_status(link_.mrx_cmd(command.c_str(), kSetWait));
}

// --- the upload's operations

void Form4Presenter::select_entry(int field, int index) {
  selection_[static_cast<size_t>(field)] = index;
  show_list(field);
}

void Form4Presenter::apply_ranges(const SettingsRecord& units) {
  for (int f = 0; f < kFields; ++f) {
    if (!is_spinner(f)) continue;
    spinners_[static_cast<size_t>(f)].maximum = spinner_max(f, units);
    show_spinner(f);
  }
}

void Form4Presenter::take_position(int f, int proposed) {
  Spinner& sp = spinners_[static_cast<size_t>(f)];
  sp.position = proposed < sp.minimum ? sp.minimum : proposed > sp.maximum ? sp.maximum : proposed;
  show_spinner(f);
}

void Form4Presenter::move_spinner(int f, int proposed) {
  if (f < 0 || f >= kFields || !is_spinner(f)) return;
  const int position = spinner(f).position;
  if (proposed != position) unread_[static_cast<size_t>(f)] = false;  // a change: it is sent
  if (proposed == position) {
    // Nothing runs, but the text follows the units (after defaults in the
    // other unit system a position can stay while its unit changes).
    if (position >= 0) show_value(f, mrx::value_text(f, position, set_));
    return;
  }
  UpDownChangingEx(f, proposed);
  take_position(f, proposed);
}

void Form4Presenter::not_read(int f) {
  unread_[static_cast<size_t>(f)] = true;
  switch (setting(f).control) {
    case Control::list: break;  // the upload selected the first entry
    case Control::spinner:
      take_position(f, 0);
      show_value(f, mrx::value_text(f, spinner(f).position, set_));
      break;
    case Control::code:
      texts_[static_cast<size_t>(f)] = mrx::value_text(f, 0, set_);
      colours_[static_cast<size_t>(f)] = CodeColour::black;
      show_code(f);
      break;
  }
}

void Form4Presenter::begin_upload() {
  unread_.fill(false);
  uploaded_ = link_.is_open();
}

void Form4Presenter::set_code_text(int f, const std::string& text) {
  if (code_text(f) == text) return;
  texts_[static_cast<size_t>(f)] = text;
  show_code(f);
  EditChange(f);
}

// --- handlers

void Form4Presenter::UpDownChangingEx(int f, int proposed) {
  const Spinner& sp = spinner(f);
  const int p = proposed < sp.minimum ? sp.minimum : proposed > sp.maximum ? sp.maximum : proposed;
  show_value(f, mrx::value_text(f, p, set_));
  send(set_command(f, p, set_));
}

void Form4Presenter::unit_change(int field) {
  const int n = selection(field);
  if (n == set_[field]) return;
  const SettingsRecord old = set_;
  set_[field] = n;
  unread_[static_cast<size_t>(field)] = false;
  // The spinners whose values are in this unit, in field order.
  std::array<int, kFields> moved{};
  size_t count = 0;
  for (const Setting& s : kSettings)
    if (s.unit_field == field) moved[count++] = s.field;
  for (size_t i = 0; i < count; ++i) {
    spinners_[static_cast<size_t>(moved[i])].maximum = spinner_max(moved[i], set_);
    show_spinner(moved[i]);
  }
  // The unit goes first: the instrument reads the alarm values that follow
  // in the unit it holds, so sent after them it would take them in the old one.
  send(set_command(field, n, set_));
  for (size_t i = 0; i < count; ++i) {
    const std::span<const conv_row> from = setting(moved[i]).unit[old[field] == 1 ? 1 : 0].table;
    // A spinner never set yet (-1) converts from its first row.
    int p = spinner(moved[i]).position;
    if (p < 0) p = 0;
    if (static_cast<size_t>(p) >= from.size()) p = static_cast<int>(from.size()) - 1;
    const int to = static_cast<int>(from[static_cast<size_t>(p)].other);
    if (unread_[static_cast<size_t>(moved[i])]) {
      // Not read: it follows the unit on screen, but is not sent.
      take_position(moved[i], to);
      show_value(moved[i], mrx::value_text(moved[i], spinner(moved[i]).position, set_));
    } else {
      move_spinner(moved[i], to);
    }
  }
  for (size_t i = 0; i < count; ++i)
    if (!unread_[static_cast<size_t>(moved[i])])
      UpDownChangingEx(moved[i], spinner(moved[i]).position);
}

void Form4Presenter::option_change(int field) {
  const int n = selection(field);
  if (n == set_[field]) return;
  set_[field] = n;
  unread_[static_cast<size_t>(field)] = false;
  send(set_command(field, n, set_));
}

void Form4Presenter::EditChange(int f) {
  const std::string& text = code_text(f);
  if (text.size() != static_cast<size_t>(setting(f).digits)) {
    colours_[static_cast<size_t>(f)] = CodeColour::red;
    show_code(f);
    return;
  }
  const int v = read_integer(text);
  colours_[static_cast<size_t>(f)] = v != 0 ? CodeColour::green : CodeColour::black;
  show_code(f);
  set_[f] = v;
  unread_[static_cast<size_t>(f)] = false;
  send(set_command(f, v, set_));
}

// --- events

void Form4Presenter::FormShow(const std::string& selport) {
  unread_.fill(false);
  uploaded_ = open_sequence(link_, selport, set_, *this);  // an upload runs on an open port
}

void Form4Presenter::FormClose() {
  uploaded_ = false;
  close_settings(link_);
}

void Form4Presenter::Button1Click() { view_.close_window(); }

void Form4Presenter::Button2Click() {
  begin_upload();
  load_defaults(link_, false, set_, *this);
}

void Form4Presenter::Button5Click() {
  begin_upload();
  upload(link_, set_, *this);
}

void Form4Presenter::Button6Click() {
  begin_upload();
  load_defaults(link_, true, set_, *this);
}

void Form4Presenter::list_pick(int field, int index) {
  if (field < 0 || field >= kFields || !is_list(field)) return;
  if (index < 0 || static_cast<size_t>(index) >= keywords(field).size()) return;
  selection_[static_cast<size_t>(field)] = index;
  show_list(field);
  if (field_kind(field) == Kind::unit) unit_change(field);
  else option_change(field);
}

void Form4Presenter::code_edited(int f, const std::string& text) {
  if (f < 0 || f >= kFields || !is_code(f)) return;
  // Digits only, as many as the field takes.
  const size_t width = static_cast<size_t>(setting(f).digits);
  std::string digits;
  for (char ch : text)
    if (ch >= '0' && ch <= '9' && digits.size() < width) digits += ch;
  if (digits == code_text(f)) {
    if (digits != text) show_code(f);  // the view showed what it may not hold
    return;
  }
  texts_[static_cast<size_t>(f)] = digits;
  show_code(f);
  EditChange(f);
}

// --- the file and the command line

void Form4Presenter::apply(const SettingsValues& target, const std::array<bool, kFields>* given) {
  auto wanted = [&](int f) { return given == nullptr || (*given)[static_cast<size_t>(f)]; };
  auto want = [&](int f) { return target[static_cast<size_t>(f)]; };
  // Units, then options, then spinners, then codes.
  for (Kind k : {Kind::unit, Kind::option})
    for (int f = 0; f < kFields; ++f)
      if (field_kind(f) == k && wanted(f) && want(f) != set_[f]) list_pick(f, want(f));
  for (int f = 0; f < kFields; ++f)
    if (is_spinner(f) && wanted(f)) move_spinner(f, want(f));
  for (int f = 0; f < kFields; ++f)
    if (is_code(f) && wanted(f)) code_edited(f, mrx::value_text(f, want(f), set_));
}

void Form4Presenter::adopt(const SettingsRecord& record, const SettingsValues& values) {
  set_ = record;
  for (int f = 0; f < kFields; ++f) {
    switch (setting(f).control) {
      case Control::list: select_entry(f, set_[f]); break;
      case Control::spinner:
        spinners_[static_cast<size_t>(f)].maximum = spinner_max(f, set_);
        take_position(f, values[static_cast<size_t>(f)]);
        show_value(f, mrx::value_text(f, spinner(f).position, set_));
        break;
      case Control::code: {
        const int v = set_[f];
        texts_[static_cast<size_t>(f)] = mrx::value_text(f, v, set_);
        colours_[static_cast<size_t>(f)] = v != 0 ? CodeColour::green : CodeColour::black;
        show_code(f);
        break;
      }
    }
  }
}

std::string Form4Presenter::save_refusal() const {
  if (!link_.is_open()) return "No instrument: the port is not open, nothing was saved.";
  if (!uploaded_)
    return "The settings have not been read from the instrument: press Upload Settings first. "
           "Nothing was saved.";
  std::string names;
  for (int f = 0; f < kFields; ++f)
    if (unread_[static_cast<size_t>(f)]) names += std::string(names.empty() ? "" : ", ") + field_name(f);
  if (!names.empty())
    return "Not every setting could be read from the instrument (" + names +
           "): press Upload Settings and save again. Nothing was saved.";
  return {};
}

bool Form4Presenter::Save(const std::string& path, std::string& error) {
  error = save_refusal();
  if (!error.empty()) return false;
  // The target first: nothing is asked of the instrument for a file that
  // cannot be written.
  SettingsFileWriter writer;
  if (!writer.begin(path, error)) return false;
  SettingsFile file;
  file.values = values();
  if (!read_identity(link_, file.sn, file.vr, error)) {
    error += "; nothing was saved.";
    return false;
  }
  file.saved = utc_timestamp();
  return writer.finish(file, error);
}

LoadOutcome Form4Presenter::Load(const std::string& path) {
  LoadOutcome out;
  SettingsFile file;
  if (!read_settings_file(path, file, out.error)) return out;
  std::string sn, vr, why;
  if (!read_identity(link_, sn, vr, why) || sn != file.sn) {
    const std::string here = why.empty() ? "is " + quoted_reply(sn) : "did not say which it is";
    if (!view_.ask_yes_no(kLoadTitle, "This file was saved from the MRX5 " + quoted_reply(file.sn) +
                                          "; the instrument on the port " + here +
                                          ".\nLoad its settings into this instrument?")) {
      set_status(why.empty() ? "not loaded: the file is from another instrument"
                             : "not loaded: the instrument did not say which it is");
      return out;
    }
  }
  out.read = true;
  apply(file.values);
  Button5Click();
  out.differences = compare_settings(file.values, values());
  return out;
}

std::string Form4Presenter::SaveToFile(const std::string& path) {
  std::string error;
  if (!Save(path, error)) {
    if (error.empty()) error = "cannot save " + path;
    view_.show_error(error);
    return error;
  }
  set_status("saved " + path);
  return {};
}

LoadOutcome Form4Presenter::LoadFromFile(const std::string& path) {
  LoadOutcome out;
  if (!link_.is_open()) {
    out.error = "No instrument: the port is not open, nothing was loaded.";
  } else {
    out = Load(path);
    if (out.read && out.differences.empty()) set_status("loaded " + path);
  }
  if (!out.read && !out.error.empty())
    view_.show_error(out.error);
  else if (!out.differences.empty())
    view_.show_message(kLoadTitle, differences_message(out.differences));
  return out;
}

VerifiedChange change_and_verify(Link& link, const SettingsRecord& record,
                                 const SettingsValues& read, const SettingsValues& target,
                                 const std::array<bool, kFields>& given) {
  VerifiedChange out;
  HeadlessSettingsView view;
  Form4Presenter form(view, link);
  form.adopt(record, read);
  form.apply(target, &given);
  out.wanted = form.values();
  SettingsRecord again = record;
  out.answered = read_all(link, again, out.held, out.error);
  if (out.answered) out.differences = compare_settings(out.wanted, out.held);
  return out;
}

}  // namespace mrx
