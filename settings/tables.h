// The value tables of the alarm and vario spinners. A spinner position is a
// row index; each row also names the row of the other unit's table that
// stands for the same value, so a unit switch is a lookup. The tables are
// built at compile time from their rules and the rows that differ from them.
#pragma once

#include <array>
#include <cstdint>

namespace mrx {

struct conv_row {
  int32_t value;   // in this table's unit
  uint32_t other;  // row of the other unit's table for the same value
};

namespace tables_detail {

constexpr int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }
// Nearest integer of a / b, b > 0, halves upward (no table has a tie).
constexpr int64_t round_div(int64_t a, int64_t b) { return floor_div(2 * a + b, 2 * b); }

// Metres: -125 + 25 i; other: nearest feet row, (v / 0.3048 + 400) / 100.
constexpr std::array<conv_row, 46> make_alt_m() {
  std::array<conv_row, 46> t{};
  for (int i = 0; i < 46; ++i) {
    const int64_t v = -125 + 25 * i;
    // (v * 10000 / 3048 + 400) / 100 == (v * 10000 + 400 * 3048) / 304800
    t[i] = {static_cast<int32_t>(v), static_cast<uint32_t>(round_div(v * 10000 + 1219200, 304800))};
  }
  return t;
}

// Feet: -400 + 100 i; other: ((v - 50) * 0.3048 + 125) / 25 rounded up.
constexpr std::array<conv_row, 38> make_alt_ft() {
  std::array<conv_row, 38> t{};
  for (int i = 0; i < 38; ++i) {
    const int64_t v = -400 + 100 * i;
    t[i] = {static_cast<int32_t>(v),
            static_cast<uint32_t>(ceil_div((v - 50) * 3048 + 1250000, 250000))};
  }
  return t;
}

// Hundredths of m/s: 10 i; other: 0.8 i rounded up, less one on the listed rows.
constexpr std::array<conv_row, 101> make_rate_mps() {
  constexpr int one_less[] = {79, 83, 84, 87, 88, 89, 91, 92, 93, 94, 95, 96, 97, 98, 99};
  std::array<conv_row, 101> t{};
  for (int i = 0; i <= 100; ++i) {
    int64_t other = ceil_div(8 * i, 10);
    for (int r : one_less)
      if (r == i) --other;
    t[i] = {static_cast<int32_t>(10 * i), static_cast<uint32_t>(other)};
  }
  return t;
}

// fpm: 25 i; other: value / 20 rounded down.
constexpr std::array<conv_row, 81> make_rate_fpm() {
  std::array<conv_row, 81> t{};
  for (int i = 0; i <= 80; ++i) t[i] = {25 * i, static_cast<uint32_t>(25 * i / 20)};
  return t;
}

// Celsius: 80 + i; other: nearest Fahrenheit row, 1.8 i.
constexpr std::array<conv_row, 71> make_topt_c() {
  std::array<conv_row, 71> t{};
  for (int i = 0; i <= 70; ++i) t[i] = {80 + i, static_cast<uint32_t>(round_div(18 * i, 10))};
  return t;
}

// Fahrenheit: 176 + i; other: nearest Celsius row, i / 1.8.
constexpr std::array<conv_row, 127> make_topt_f() {
  std::array<conv_row, 127> t{};
  for (int i = 0; i <= 126; ++i) t[i] = {176 + i, static_cast<uint32_t>(round_div(10 * i, 18))};
  return t;
}

}  // namespace tables_detail

inline constexpr std::array<conv_row, 46> alt_m_tab = tables_detail::make_alt_m();
inline constexpr std::array<conv_row, 38> alt_ft_tab = tables_detail::make_alt_ft();
inline constexpr std::array<conv_row, 101> rate_mps_tab = tables_detail::make_rate_mps();
inline constexpr std::array<conv_row, 81> rate_fpm_tab = tables_detail::make_rate_fpm();
inline constexpr std::array<conv_row, 71> topt_c_tab = tables_detail::make_topt_c();
inline constexpr std::array<conv_row, 127> topt_f_tab = tables_detail::make_topt_f();

// The telling rows.
static_assert(alt_m_tab[3].value == -50 && alt_m_tab[3].other == 2);
static_assert(alt_ft_tab[2].value == -200 && alt_ft_tab[2].other == 2);
static_assert(alt_ft_tab[37].value == 3300 && alt_ft_tab[37].other == 45);
static_assert(rate_mps_tab[4].value == 40 && rate_mps_tab[4].other == 4);
static_assert(rate_mps_tab[5].value == 50 && rate_mps_tab[5].other == 4);
static_assert(rate_mps_tab[79].other == 63 && rate_mps_tab[80].other == 64);
static_assert(rate_mps_tab[100].value == 1000 && rate_mps_tab[100].other == 80);
static_assert(rate_fpm_tab[4].value == 100 && rate_fpm_tab[4].other == 5);
static_assert(rate_fpm_tab[80].value == 2000 && rate_fpm_tab[80].other == 100);
static_assert(topt_c_tab[1].value == 81 && topt_c_tab[1].other == 2);
static_assert(topt_c_tab[70].value == 150 && topt_c_tab[70].other == 126);
static_assert(topt_f_tab[1].value == 177 && topt_f_tab[1].other == 1);
static_assert(alt_m_tab[0].other == 0 && alt_ft_tab[0].other == 0 && rate_mps_tab[0].other == 0 &&
              rate_fpm_tab[0].other == 0 && topt_c_tab[0].other == 0 && topt_f_tab[0].other == 0);

}  // namespace mrx
