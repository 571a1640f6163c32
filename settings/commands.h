// The instrument's settings: one row per setting (its command words, its
// keyword list or value tables, its unit, its range, its display format and
// its window control), the settings record `set`, and the reading rules and
// commands built from the rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "settings/tables.h"

namespace mrx {

// The 24 settings in the order of `set` and of the upload.
enum Field : int {
  F_alt, F_roc, F_bar, F_temp, F_sog,
  F_alth, F_altl, F_clmb, F_desc, F_topt,
  F_aut, F_frs, F_aof, F_dat, F_resp, F_audio, F_clmbt, F_desct,
  F_top1, F_top2, F_top3, F_top4, F_amb1, F_amb2,
};
inline constexpr int kFields = 24;

enum class Kind { unit, option, alarm, datum, response, threshold, code };
// The window control beside a setting's label: a pick list, a read-only
// value field with an up-down spinner, or an editable code field.
enum class Control { list, spinner, code };

using Words = std::span<const std::string_view>;

// How a spinner setting reads in one unit.
struct UnitForm {
  std::span<const conv_row> table;  // empty: the position is the value itself
  int32_t scale;                    // table value (or position) per unit: 1, 10 or 100
  const char* suffix;               // "ft", "mps", "sec"; "" for a bare number
};

struct Setting {
  Field field;
  const char* name;  // "alth": key in the settings file and in NAME=VALUE
  Kind kind;
  const char* get;   // "ga alth"
  const char* set;   // "sa alth": the argument follows after a blank
  // Lists: the keywords sent and read, and the entries the window shows.
  Words keywords;
  Words entries;
  const char* no_entry;  // text of a list that starts with no entry picked, or null
  // Spinners: the unit field that chooses the form (-1: none, form 0
  // always), the form of unit 0 and of unit 1, what position 0 shows (null:
  // the value), whether a reply "off" reads as position 0.
  int unit_field;
  std::array<UnitForm, 2> unit;
  const char* zero_text;
  bool reads_off;
  // Positions (spinners) or numbers (codes): maximum -1 is the table's last row.
  int minimum, maximum;
  int digits;  // codes: shown zero-padded to this width
  // The window: label, hint (or null), control and its number (ComboBoxN,
  // UpDownN, EditN), and a spinner's value field EditN.
  const char* label;
  const char* hint;
  Control control;
  int number;
  int value_edit;
};

// The rows' parts: keyword lists, unit forms, and one maker per control.
namespace rows_detail {
inline constexpr std::string_view kAlt[] = {"feet", "meter"};
inline constexpr std::string_view kRoc[] = {"fpm", "mps"};
inline constexpr std::string_view kBar[] = {"ihg", "hpa"};
inline constexpr std::string_view kBarEntries[] = {"inHg", "hPa"};
inline constexpr std::string_view kTemp[] = {"fahr", "cent"};
inline constexpr std::string_view kSog[] = {"knot", "mps", "kmh", "mph"};
inline constexpr std::string_view kAut[] = {"off", "static", "timeout"};
inline constexpr std::string_view kFrs[] = {"off", "pon", "toff", "toffc", "lapc"};
inline constexpr std::string_view kFrsEntries[] = {"off", "pon", "toff", "toff/C", "lap/C"};
inline constexpr std::string_view kOnOff[] = {"off", "on"};

inline constexpr UnitForm kNoForm{{}, 1, ""};
inline constexpr std::array<UnitForm, 2> kNone{kNoForm, kNoForm};
inline constexpr std::array<UnitForm, 2> kAltitude{
    {{alt_ft_tab, 1, "ft"}, {alt_m_tab, 1, "m"}}};
inline constexpr std::array<UnitForm, 2> kRate{
    {{rate_fpm_tab, 1, "fpm"}, {rate_mps_tab, 100, "mps"}}};
inline constexpr std::array<UnitForm, 2> kTemperature{
    {{topt_f_tab, 1, "F"}, {topt_c_tab, 1, "C"}}};
inline constexpr std::array<UnitForm, 2> kSeconds{
    {{{}, 10, "sec"}, {{}, 10, "sec"}}};

constexpr Setting list(Field f, const char* name, Kind k, const char* get, const char* set,
                       Words words, Words entries, const char* label, const char* hint,
                       int combo, const char* no_entry = nullptr) {
  return {.field = f, .name = name, .kind = k, .get = get, .set = set, .keywords = words,
          .entries = entries, .no_entry = no_entry, .unit_field = -1, .unit = kNone,
          .zero_text = nullptr, .reads_off = false, .minimum = 0,
          .maximum = static_cast<int>(words.size()) - 1, .digits = 0, .label = label,
          .hint = hint, .control = Control::list, .number = combo, .value_edit = 0};
}
constexpr Setting spin(Field f, const char* name, Kind k, const char* get, const char* set,
                       int unit_field, std::array<UnitForm, 2> forms, const char* zero,
                       bool reads_off, int minimum, int maximum, const char* label,
                       const char* hint, int updown, int edit) {
  return {.field = f, .name = name, .kind = k, .get = get, .set = set, .keywords = {},
          .entries = {}, .no_entry = nullptr, .unit_field = unit_field, .unit = forms,
          .zero_text = zero, .reads_off = reads_off, .minimum = minimum, .maximum = maximum,
          .digits = 0, .label = label, .hint = hint, .control = Control::spinner,
          .number = updown, .value_edit = edit};
}
constexpr Setting code(Field f, const char* name, const char* get, const char* set,
                       const char* label, int edit) {
  return {.field = f, .name = name, .kind = Kind::code, .get = get, .set = set, .keywords = {},
          .entries = {}, .no_entry = nullptr, .unit_field = -1, .unit = kNone,
          .zero_text = nullptr, .reads_off = true, .minimum = 0, .maximum = 9999, .digits = 4,
          .label = label, .hint = nullptr, .control = Control::code, .number = edit,
          .value_edit = 0};
}
}  // namespace rows_detail

// One row per setting, in field order.
inline constexpr std::array<Setting, kFields> kSettings = [] {
  using namespace rows_detail;
  using K = Kind;
  return std::array<Setting, kFields>{{
      list(F_alt, "alt", K::unit, "gu alt", "su alt", kAlt, kAlt, "ALT", "Altitude Unit", 1),
      list(F_roc, "roc", K::unit, "gu roc", "su roc", kRoc, kRoc, "ROC", "Rate of Climb Unit", 2),
      list(F_bar, "bar", K::unit, "gu bar", "su bar", kBar, kBarEntries, "BAR",
           "Barometric Setting Unit", 3),
      list(F_temp, "temp", K::unit, "gu temp", "su temp", kTemp, kTemp, "TEMP",
           "Temperature Unit", 4, "Fahr"),
      list(F_sog, "sog", K::unit, "gu sog", "su sog", kSog, kSog, "SOG",
           "Speed Over Ground Unit", 5),
      spin(F_alth, "alth", K::alarm, "ga alth", "sa alth", F_alt, kAltitude, "off", true, 0, -1,
           "ALTH", "Altitude High Warning", 1, 2),
      spin(F_altl, "altl", K::alarm, "ga altl", "sa altl", F_alt, kAltitude, "off", true, 0, -1,
           "ALTL", "Altitude Low Warning", 2, 3),
      spin(F_clmb, "clmb", K::alarm, "ga clmb", "sa clmb", F_roc, kRate, "off", true, 0, -1,
           "CLMB", "Climb Warning", 3, 4),
      spin(F_desc, "desc", K::alarm, "ga desc", "sa desc", F_roc, kRate, "off", true, 0, -1,
           "DESC", "Descend Warning", 4, 5),
      // Position 0 ("off") sends the table's lowest value, as the altitude
      // alarms do; the instrument reads it back as "off".
      spin(F_topt, "topt", K::alarm, "ga topt", "sa topt", F_temp, kTemperature, "off", true, 0,
           -1, "TOPT", "Top Temp Warning", 5, 6),
      list(F_aut, "aut", K::option, "gf aut", "sf aut", kAut, kAut, "AUT", "Altitude Unit Toggle",
           11),
      list(F_frs, "frs", K::option, "gf frs", "sf frs", kFrs, kFrsEntries, "FRS",
           "Flight Recorder Start", 12),
      list(F_aof, "aof", K::option, "gf aof", "sf aof", kOnOff, kOnOff, "AOF", "Auto Off", 13),
      spin(F_dat, "dat", K::datum, "gf dat", "sf dat", -1, kNone, "WGS1984", false, 0, 222,
           "DAT", "GPS Datum", 6, 1),
      spin(F_resp, "resp", K::response, "gv resp", "sv resp", -1, kSeconds, nullptr, false, 12,
           60, "RESP", nullptr, 7, 7),
      list(F_audio, "audio", K::option, "gv audio", "sv audio", kOnOff, kOnOff, "AUDIO", nullptr,
           6, "off"),
      // The thresholds are read with a t and written without one; "off" is
      // not one of their replies.
      spin(F_clmbt, "clmbt", K::threshold, "gv clmbt", "sv clmb", F_roc, kRate, nullptr, false, 2,
           -1, "CLMBT", nullptr, 8, 8),
      spin(F_desct, "desct", K::threshold, "gv desct", "sv desc", F_roc, kRate, nullptr, false, 2,
           -1, "DESCT", nullptr, 9, 9),
      code(F_top1, "top1", "gt top 1", "st top 1", "TOP1", 10),
      code(F_top2, "top2", "gt top 2", "st top 2", "TOP2", 11),
      code(F_top3, "top3", "gt top 3", "st top 3", "TOP3", 12),
      code(F_top4, "top4", "gt top 4", "st top 4", "TOP4", 13),
      code(F_amb1, "amb1", "gt amb 1", "st amb 1", "AMB1", 14),
      code(F_amb2, "amb2", "gt amb 2", "st amb 2", "AMB2", 15),
  }};
}();

// Each row stands at its field; a spinner that follows a unit has a table for
// both of its units, and a list's keywords and entries pair up.
constexpr bool rows_are_sound() {
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const Setting& s = kSettings[i];
    if (static_cast<size_t>(s.field) != i || s.keywords.size() != s.entries.size()) return false;
    if (s.unit_field >= 0 && (s.unit[0].table.size() < 2 || s.unit[1].table.size() < 2))
      return false;
  }
  return true;
}
static_assert(rows_are_sound());

constexpr const Setting& setting(int field) { return kSettings[static_cast<size_t>(field)]; }
constexpr bool is_spinner(int field) { return setting(field).control == Control::spinner; }
constexpr bool is_list(int field) { return setting(field).control == Control::list; }
constexpr bool is_code(int field) { return setting(field).control == Control::code; }

// "alt", "roc", ... "amb2"; "?" for no field.
const char* field_name(int field);
// The field of that name, or -1.
int field_by_name(std::string_view name);
inline Kind field_kind(int field) { return setting(field).kind; }
// Keyword list of a list setting ("feet", "meter"), empty for others.
inline Words keywords(int field) { return setting(field).keywords; }
// The window's entry texts of a list ("inHg", "toff/C").
inline Words entry_texts(int field) { return setting(field).entries; }

// Wait counts.
inline constexpr int kGetWait = 4;
inline constexpr int kSetWait = 2;
inline constexpr int kModeWait = 2;
inline constexpr int kDefaultsWait = 4;

// The settings record: 24 signed integers in field order. The unit fields
// are the units in effect; `topt` holds degrees (0 for "off"), the other
// spinner fields hold positions.
struct SettingsRecord {
  std::array<int32_t, kFields> v;
  int32_t& operator[](int f) { return v[static_cast<size_t>(f)]; }
  int32_t operator[](int f) const { return v[static_cast<size_t>(f)]; }
  bool operator==(const SettingsRecord&) const = default;
};
// The record at program start: meter, fpm, hPa, Celsius, knot; alarms 0;
// timeout, lapc, on; WGS1984; 1.2 s; audio off; thresholds 2; codes 2 0 0 0 1 2.
SettingsRecord initial_record();

// The 24 settings as the window holds them: like the record, but every
// spinner setting (topt included) as its spinner position.
using SettingsValues = std::array<int32_t, kFields>;

// The form of a spinner setting in the units of `units`; null when the unit
// field holds no unit (no list entry picked).
const UnitForm* unit_form(int field, const SettingsRecord& units);
int spinner_min(int field);
// The maximum for the units in `units`.
int spinner_max(int field, const SettingsRecord& units);
int clamp_position(int field, int position, const SettingsRecord& units);

// Reading rules. Integer: the leading decimal integer (optional sign), 0 if
// none, held within +-1e9. Tenths: the leading decimal number times ten,
// truncated toward zero, from its digits (no binary rounding), 0 if none.
int32_t read_integer(std::string_view reply);
int32_t read_tenths(std::string_view reply);
// Index of the reply in the keyword list, 0 when it is none of them.
int read_keyword(int field, std::string_view reply);

// Whether a reply is one that the setting's reading rule takes as it
// stands: one of its keywords; "off" where the setting reads it; a plain
// decimal number (digits with an optional sign, and for a setting read in
// tenths in the units of `units` an optional point and digits). An empty
// reply is not, nor "1e1".
bool reply_understood(int field, std::string_view reply, const SettingsRecord& units);
// What the setting's replies may be, for messages: "one of feet, meter",
// "off or a whole number", "a decimal number".
std::string expected_reply(int field, const SettingsRecord& units);

// The get command of a field: "gu alt\r" ... "gt amb 2\r".
std::string get_command(int field);
// Reads a get reply into the record (units just read are used for the
// conversions) and returns the spinner position for spinner fields (for topt
// the position, while the record keeps degrees), else the stored value.
int32_t read_reply(int field, std::string_view reply, SettingsRecord& set);
// Position of a spinner setting's reply, before clamping: the value in the
// unit, less the table's first value, over the table's step, truncated
// (feet (v+400)/100, metres (v+125)/25, fpm v/25, mps tenths, C v-80,
// F v-176); "off" gives 0 where the setting shows it.
int32_t reply_position(int field, std::string_view reply, const SettingsRecord& units);

// The value of a spinner position in its unit, as sent ("-400", "2.5",
// "1.2"); 0 without a unit.
std::string position_value(int field, int position, const SettingsRecord& units);
// What a spinner at position p (already clamped) shows: "off", "3300 ft",
// "2.5 mps", "WGS1984", "1.2 sec"; a code field's text "0073"; a list's entry.
std::string value_text(int field, int value, const SettingsRecord& units);
// The set command of any setting for a value as the window holds it (entry
// index, spinner position, code): "su alt meter\r", "sa alth 300\r",
// "st top 1 120\r". A list index outside the list sends its first entry.
std::string set_command(int field, int value, const SettingsRecord& units);

// The table value of a spinner position in its unit (hundredths for m/s),
// and the number of units per table step.
int32_t table_value(int field, int position, const SettingsRecord& units);

}  // namespace mrx
