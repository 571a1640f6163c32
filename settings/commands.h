// The instrument's settings command set: the settings record `set`, the
// keyword lists, the get commands with their reading rules and the set
// command formats.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// "alt", "roc", ... "amb2".
const char* field_name(int field);
// The field of that name, or -1.
int field_by_name(std::string_view name);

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

enum class Kind { unit, option, alarm, datum, response, threshold, code };
Kind field_kind(int field);

// Keyword list of a unit or option field ("feet", "meter"), empty for others.
const std::vector<std::string_view>& keywords(int field);

// The nine spinners: UpDown1..UpDown9 are ALTH ALTL CLMB DESC TOPT DAT RESP
// CLMBT DESCT. spinner_field(1) == F_alth.
inline constexpr int kSpinners = 9;
int spinner_field(int spinner);
int field_spinner(int field);  // 0 for a field without a spinner
// The quantity and unit field of a table spinner (1-5, 8, 9).
bool spinner_table(int spinner, Quantity& q, int& unit_field);
int spinner_min(int spinner);
// The maximum for the units in `units`.
int spinner_max(int spinner, const SettingsRecord& units);

// The six code fields Edit10..Edit15: TOP1..TOP4, AMB1, AMB2.
inline constexpr int kCodes = 6;
inline constexpr int code_field(int code) { return F_top1 + code; }  // code 0..5

// Reading rules. Integer: the leading decimal integer (optional sign), 0 if
// none, held within +-1e9. Tenths: the leading decimal number times ten,
// truncated toward zero, from its digits (no binary rounding), 0 if none.
int32_t read_integer(std::string_view reply);
int32_t read_tenths(std::string_view reply);
// Index of the reply in the keyword list, 0 when it is none of them.
int read_keyword(int field, std::string_view reply);

// The get command of a field: "gu alt\r" ... "gt amb 2\r".
std::string get_command(int field);
// Reads a get reply into the record (units just read are used for the
// conversions) and returns the spinner position for spinner fields (for topt
// the position, while the record keeps degrees), else the stored value.
int32_t read_reply(int field, std::string_view reply, SettingsRecord& set);
// Position of a value read, before clamping: feet (v+400)/100, metres
// (v+125)/25, fpm v/25, mps tenths, C v-80, F v-176. "off" gives 0.
int32_t alarm_position(int field, std::string_view reply, const SettingsRecord& units);

// What a spinner at position p (already clamped) shows and sends.
std::string spinner_text(int spinner, int p, const SettingsRecord& units);
std::string spinner_command(int spinner, int p, const SettingsRecord& units);
// The commands of unit, option and code fields: "su alt meter\r", "st top 1 120\r".
std::string list_command(int field, int index);
std::string code_command(int code, int value);
// The window's entry texts of a list ("inHg", "toff/C").
const std::vector<std::string_view>& entry_texts(int field);

// Value of a table spinner's position in its current unit: the table value
// (hundredths for m/s), and whether that unit counts in tenths (m/s).
int32_t table_value(int spinner, int p, const SettingsRecord& units);
bool in_tenths(int spinner, const SettingsRecord& units);

}  // namespace mrx
