// libFuzzer target for the reply readers: every field's reading rule over any
// reply, in any units. Besides crashes and sanitizer reports it checks that
// integer and tenths readings agree, and that every position read and
// clamped gives a text and a command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/commands.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the units (bits 0-2) and the field (the rest).
  mrx::SettingsRecord set = mrx::initial_record();
  set[mrx::F_alt] = data[0] & 1;
  set[mrx::F_roc] = data[0] >> 1 & 1;
  set[mrx::F_temp] = data[0] >> 2 & 1;
  const int field = (data[0] >> 3) % mrx::kFields;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);

  const int32_t integer = mrx::read_integer(reply);
  const int32_t tenths = mrx::read_tenths(reply);
  check(integer >= -1'000'000'000 && integer <= 1'000'000'000);
  check(tenths >= -1'000'000'000 && tenths <= 1'000'000'000);
  if (integer > -100'000'000 && integer < 100'000'000) check(tenths / 10 == integer);
  const int k = mrx::read_keyword(field, reply);
  check(k >= 0 && (mrx::keywords(field).empty() ? k == 0 : static_cast<size_t>(k) < mrx::keywords(field).size()));

  const int32_t v = mrx::read_reply(field, reply, set);
  const int p = mrx::is_spinner(field) ? mrx::clamp_position(field, v, set) : v;
  check(!mrx::value_text(field, p, set).empty());
  const std::string cmd = mrx::set_command(field, p, set);
  check(cmd.size() > 4 && cmd.back() == '\r');
  return 0;
}
