// libFuzzer target for the settings file reader and the command line's
// values. A file that reads is written again and must read back the same; a
// value that is accepted must show as a text that is accepted again as the
// same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/settings_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    // One NAME's VALUE in the units picked by the next bits.
    mrx::SettingsValues values{};
    for (int f = 0; f < mrx::kFields; ++f)
      values[static_cast<size_t>(f)] = mrx::is_spinner(f) ? mrx::spinner_min(f) : 0;
    values[mrx::F_alt] = data[0] >> 1 & 1;
    values[mrx::F_roc] = data[0] >> 2 & 1;
    values[mrx::F_temp] = data[0] >> 3 & 1;
    const int field = (data[0] >> 4) % mrx::kFields;
    int32_t v = 0;
    std::string error;
    if (!mrx::parse_user_value(field, mrx::user_value_from_text(text), mrx::units_of(values), v,
                               error)) {
      check(!error.empty());
      return 0;
    }
    if (field <= mrx::F_sog) return 0;  // a unit changes the others' units
    values[static_cast<size_t>(field)] = v;
    int32_t again = -1;
    check(mrx::parse_user_value(field, mrx::user_value_from_text(mrx::user_value_text(field, values)),
                                mrx::units_of(values), again, error));
    check(again == v);
    return 0;
  }
  mrx::SettingsFile file;
  std::string error;
  if (!mrx::parse_settings_file(text, file, error)) {
    check(!error.empty());
    return 0;
  }
  mrx::SettingsFile back;
  check(mrx::parse_settings_file(mrx::settings_file_text(file), back, error));
  check(back.values == file.values);
  return 0;
}
