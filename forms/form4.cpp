#include "forms/form4.h"

#include <cstdio>

namespace mrx {

namespace {

bool is_list(int f) {
  const Kind k = field_kind(f);
  return k == Kind::unit || k == Kind::option;
}

std::string four_digits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", v);
  return buf;
}

}  // namespace

int combo_number(int field) {
  switch (field) {
    case F_aut: return 11;
    case F_frs: return 12;
    case F_aof: return 13;
    case F_audio: return 6;
    default: return field >= F_alt && field <= F_sog ? field + 1 : 0;
  }
}

int value_edit_number(int spinner) {
  if (spinner >= 1 && spinner <= 5) return spinner + 1;
  if (spinner == 6) return 1;
  return spinner;
}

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
  selection_.fill(0);
  selection_[F_temp] = -1;   // shows "Fahr"
  selection_[F_audio] = -1;  // shows "off"
  for (int s = 1; s <= kSpinners; ++s) {
    spinners_[static_cast<size_t>(s)] = {spinner_min(s), spinner_max(s, set_), -1};
    values_[static_cast<size_t>(s)].assign(1, '0');
  }
  for (std::string& c : codes_) c.assign(4, '0');
  colours_.fill(CodeColour::black);
  SaveDialog1.title = "Save MRX5 settings";
  SaveDialog1.filter = "MRX5 settings (*.json)";
  SaveDialog1.suffix = "json";
  SaveDialog1.save = true;
  OpenDialog1.title = "Load MRX5 settings";
  OpenDialog1.filter = SaveDialog1.filter;
  OpenDialog1.suffix = SaveDialog1.suffix;
}

void Form4Presenter::refresh_view() {
  for (int f = 0; f < kFields; ++f)
    if (is_list(f)) show_list(f);
  for (int s = 1; s <= kSpinners; ++s) {
    show_spinner(s);
    view_.show_value(s, values_[static_cast<size_t>(s)]);
  }
  for (int c = 0; c < kCodes; ++c) show_code(c);
  view_.show_status(status_);
}

std::string Form4Presenter::list_text(int field) const {
  const int i = selection(field);
  const auto& texts = entry_texts(field);
  if (i >= 0 && static_cast<size_t>(i) < texts.size()) return std::string(texts[static_cast<size_t>(i)]);
  if (field == F_temp) return "Fahr";
  return field == F_audio ? "off" : "";
}

SettingsValues Form4Presenter::values() const {
  SettingsValues v{};
  for (int f = 0; f < kFields; ++f) {
    const int s = field_spinner(f);
    v[static_cast<size_t>(f)] = s ? spinners_[static_cast<size_t>(s)].position : set_[f];
  }
  return v;
}

// --- what the views show

void Form4Presenter::show_spinner(int s) {
  const Spinner& sp = spinners_[static_cast<size_t>(s)];
  view_.show_spinner(s, sp.minimum, sp.maximum, sp.position);
}

void Form4Presenter::show_list(int field) { view_.show_list(field, selection(field), list_text(field)); }

void Form4Presenter::show_code(int c) {
  view_.show_code(c, codes_[static_cast<size_t>(c)], colours_[static_cast<size_t>(c)]);
}

void Form4Presenter::set_status(const std::string& text) {
  status_ = text;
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
  for (int s = 1; s <= kSpinners; ++s) {
    spinners_[static_cast<size_t>(s)].maximum = spinner_max(s, units);
    show_spinner(s);
  }
}

void Form4Presenter::take_position(int s, int proposed) {
  Spinner& sp = spinners_[static_cast<size_t>(s)];
  sp.position = proposed < sp.minimum ? sp.minimum : proposed > sp.maximum ? sp.maximum : proposed;
  show_spinner(s);
}

void Form4Presenter::set_position(int s, int position) {
  if (position == spinners_[static_cast<size_t>(s)].position) {
    // Nothing runs, but the text follows the units (after defaults in the
    // other unit system a position can stay while its unit changes).
    if (position >= 0) {
      values_[static_cast<size_t>(s)] = spinner_text(s, position, set_);
      view_.show_value(s, values_[static_cast<size_t>(s)]);
    }
    return;
  }
  UpDownChangingEx(s, position);
  take_position(s, position);
}

void Form4Presenter::set_field_text(int code, const std::string& text) {
  if (code < 0) {  // DAT, Edit1: no change handler
    values_[6] = text;
    view_.show_value(6, text);
    return;
  }
  if (codes_[static_cast<size_t>(code)] == text) return;
  codes_[static_cast<size_t>(code)] = text;
  show_code(code);
  EditChange(code);
}

// --- handlers

void Form4Presenter::UpDownChangingEx(int s, int proposed) {
  const Spinner& sp = spinners_[static_cast<size_t>(s)];
  const int p = proposed < sp.minimum ? sp.minimum : proposed > sp.maximum ? sp.maximum : proposed;
  values_[static_cast<size_t>(s)] = spinner_text(s, p, set_);
  view_.show_value(s, values_[static_cast<size_t>(s)]);
  send(spinner_command(s, p, set_));
}

void Form4Presenter::unit_change(int field) {
  const int n = selection(field);
  if (n == set_[field]) return;
  const int old = set_[field];
  set_[field] = n;
  int moved[4] = {};
  int count = 0;
  Quantity q = Quantity::altitude;
  if (field == F_alt) {
    moved[0] = 1, moved[1] = 2, count = 2;
  } else if (field == F_roc) {
    moved[0] = 3, moved[1] = 4, moved[2] = 8, moved[3] = 9, count = 4;
    q = Quantity::rate;
  } else if (field == F_temp) {
    moved[0] = 5, count = 1;
    q = Quantity::temperature;
  }
  for (int i = 0; i < count; ++i) {
    spinners_[static_cast<size_t>(moved[i])].maximum = spinner_max(moved[i], set_);
    show_spinner(moved[i]);
  }
  // The unit goes first: the instrument reads the alarm values that follow
  // in the unit it holds, so sent after them it would take them in the old one.
  send(list_command(field, n));
  const auto from = unit_table(q, old == 1 ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    // A spinner never set yet (-1) converts from its first row.
    int p = spinners_[static_cast<size_t>(moved[i])].position;
    if (p < 0) p = 0;
    if (static_cast<size_t>(p) >= from.size()) p = static_cast<int>(from.size()) - 1;
    set_position(moved[i], static_cast<int>(from[static_cast<size_t>(p)].other));
  }
  for (int i = 0; i < count; ++i)
    UpDownChangingEx(moved[i], spinners_[static_cast<size_t>(moved[i])].position);
}

void Form4Presenter::option_change(int field) {
  const int n = selection(field);
  if (n == set_[field]) return;
  set_[field] = n;
  send(list_command(field, n));
}

void Form4Presenter::EditChange(int c) {
  const std::string& text = codes_[static_cast<size_t>(c)];
  if (text.size() != 4) {
    colours_[static_cast<size_t>(c)] = CodeColour::red;
    show_code(c);
    return;
  }
  const int v = read_integer(text);
  colours_[static_cast<size_t>(c)] = v != 0 ? CodeColour::green : CodeColour::black;
  show_code(c);
  set_[code_field(c)] = v;
  send(code_command(c, v));
}

// --- events

void Form4Presenter::FormShow(const std::string& selport) {
  open_sequence(link_, selport, set_, *this);
}

void Form4Presenter::FormClose() { close_settings(link_); }

void Form4Presenter::Button1Click() { view_.close_window(); }

void Form4Presenter::Button2Click() { load_defaults(link_, false, set_, *this); }

void Form4Presenter::Button5Click() { upload(link_, set_, *this); }

void Form4Presenter::Button6Click() { load_defaults(link_, true, set_, *this); }

void Form4Presenter::spinner_step(int s, int proposed) {
  // A view that reports the position it already holds changes nothing.
  if (s < 1 || s > kSpinners || proposed == spinners_[static_cast<size_t>(s)].position) return;
  UpDownChangingEx(s, proposed);
  take_position(s, proposed);
}

void Form4Presenter::list_pick(int field, int index) {
  if (field < 0 || field >= kFields || !is_list(field)) return;
  if (index < 0 || static_cast<size_t>(index) >= keywords(field).size()) return;
  selection_[static_cast<size_t>(field)] = index;
  show_list(field);
  if (field_kind(field) == Kind::unit) unit_change(field);
  else option_change(field);
}

void Form4Presenter::code_edited(int c, const std::string& text) {
  if (c < 0 || c >= kCodes) return;
  // Digits only, at most four, as the field accepts them.
  std::string digits;
  for (char ch : text)
    if (ch >= '0' && ch <= '9' && digits.size() < 4) digits += ch;
  if (digits == codes_[static_cast<size_t>(c)]) {
    if (digits != text) show_code(c);  // the view showed what it may not hold
    return;
  }
  codes_[static_cast<size_t>(c)] = digits;
  show_code(c);
  EditChange(c);
}

// --- the file and the command line

void Form4Presenter::apply(const SettingsValues& target, const std::array<bool, kFields>* given) {
  auto wanted = [&](int f) { return given == nullptr || (*given)[static_cast<size_t>(f)]; };
  auto want = [&](int f) { return target[static_cast<size_t>(f)]; };
  for (int f = F_alt; f <= F_sog; ++f)
    if (wanted(f) && want(f) != set_[f]) list_pick(f, want(f));
  for (int f : {F_aut, F_frs, F_aof, F_audio})
    if (wanted(f) && want(f) != set_[f]) list_pick(f, want(f));
  for (int s = 1; s <= kSpinners; ++s)
    if (wanted(spinner_field(s))) set_position(s, want(spinner_field(s)));
  for (int c = 0; c < kCodes; ++c)
    if (wanted(code_field(c))) code_edited(c, four_digits(want(code_field(c))));
}

void Form4Presenter::adopt(const SettingsRecord& record, const SettingsValues& values) {
  set_ = record;
  for (int f = 0; f < kFields; ++f)
    if (is_list(f)) select_entry(f, set_[f]);
  for (int s = 1; s <= kSpinners; ++s) {
    Spinner& sp = spinners_[static_cast<size_t>(s)];
    sp.maximum = spinner_max(s, set_);
    take_position(s, values[static_cast<size_t>(spinner_field(s))]);
    values_[static_cast<size_t>(s)] = spinner_text(s, sp.position, set_);
    view_.show_value(s, values_[static_cast<size_t>(s)]);
  }
  for (int c = 0; c < kCodes; ++c) {
    const int v = set_[code_field(c)];
    codes_[static_cast<size_t>(c)] = four_digits(v);
    colours_[static_cast<size_t>(c)] = v != 0 ? CodeColour::green : CodeColour::black;
    show_code(c);
  }
}

bool Form4Presenter::Save(const std::string& path, std::string& error) {
  SettingsFile file;
  file.values = values();
  file.sn = link_.mrx_cmd("sn\r", kSetWait);
  file.vr = link_.mrx_cmd("vr\r", kSetWait);
  file.saved = utc_timestamp();
  return write_settings_file(path, file, error);
}

LoadOutcome Form4Presenter::Load(const std::string& path) {
  LoadOutcome out;
  SettingsFile file;
  if (!read_settings_file(path, file, out.error)) return out;
  out.read = true;
  apply(file.values);
  Button5Click();
  out.differences = compare_settings(file.values, values());
  return out;
}

std::string Form4Presenter::SaveToFile(const std::string& path) {
  std::string error;
  if (!Save(path, error)) return error.empty() ? "cannot save " + path : error;
  set_status("saved " + path);
  return {};
}

LoadOutcome Form4Presenter::LoadFromFile(const std::string& path) {
  if (!link_.is_open()) {
    LoadOutcome out;
    out.error = "No instrument: the port is not open, nothing was loaded.";
    return out;
  }
  LoadOutcome out = Load(path);
  if (out.read && out.differences.empty()) set_status("loaded " + path);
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
