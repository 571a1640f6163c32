#include "settings/tables.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "settings/commands.h"

namespace mrx {
namespace {

// The rows as the rules state them, in floating point, against the integer
// arithmetic the tables are built with.
TEST(Tables, RowsFollowTheirRulesInFloatingPoint) {
  for (size_t i = 0; i < alt_m_tab.size(); ++i) {
    const double v = -125.0 + 25.0 * static_cast<double>(i);
    EXPECT_EQ(alt_m_tab[i].value, static_cast<int>(v));
    EXPECT_EQ(alt_m_tab[i].other, static_cast<uint32_t>(std::lround((v / 0.3048 + 400) / 100))) << i;
  }
  for (size_t i = 0; i < alt_ft_tab.size(); ++i) {
    const double v = -400.0 + 100.0 * static_cast<double>(i);
    EXPECT_EQ(alt_ft_tab[i].value, static_cast<int>(v));
    // The lowest metre row whose own nearest feet row is i.
    uint32_t lowest = 999;
    for (size_t m = 0; m < alt_m_tab.size() && lowest == 999; ++m)
      if (alt_m_tab[m].other == i) lowest = static_cast<uint32_t>(m);
    EXPECT_EQ(alt_ft_tab[i].other, lowest) << i;
  }
  const std::set<size_t> one_less{79, 83, 84, 87, 88, 89, 91, 92, 93, 94, 95, 96, 97, 98, 99};
  for (size_t i = 0; i < rate_mps_tab.size(); ++i) {
    EXPECT_EQ(rate_mps_tab[i].value, static_cast<int>(10 * i));
    const auto rule = static_cast<uint32_t>(std::ceil(0.8 * static_cast<double>(i) - 1e-9));
    EXPECT_EQ(rate_mps_tab[i].other, one_less.count(i) ? rule - 1 : rule) << i;
  }
  for (size_t i = 0; i < rate_fpm_tab.size(); ++i)
    EXPECT_EQ(rate_fpm_tab[i].other, static_cast<uint32_t>(25 * i / 20)) << i;
  for (size_t i = 0; i < topt_c_tab.size(); ++i)
    EXPECT_EQ(topt_c_tab[i].other, static_cast<uint32_t>(std::lround(1.8 * static_cast<double>(i))));
  for (size_t i = 0; i < topt_f_tab.size(); ++i)
    EXPECT_EQ(topt_f_tab[i].other, static_cast<uint32_t>(std::lround(static_cast<double>(i) / 1.8)));
}

struct Pair {
  std::span<const conv_row> a, b;
  const char* name;
};
const Pair kPairs[] = {
    {alt_m_tab, alt_ft_tab, "alt m->ft"},       {alt_ft_tab, alt_m_tab, "alt ft->m"},
    {rate_mps_tab, rate_fpm_tab, "rate mps->fpm"}, {rate_fpm_tab, rate_mps_tab, "rate fpm->mps"},
    {topt_c_tab, topt_f_tab, "topt c->f"},      {topt_f_tab, topt_c_tab, "topt f->c"},
};

TEST(Tables, EveryOtherIndexIsARowOfTheOtherTableAndZeroMapsToZero) {
  for (const Pair& p : kPairs) {
    EXPECT_EQ(p.a[0].other, 0u) << p.name;
    for (size_t i = 0; i < p.a.size(); ++i) EXPECT_LT(p.a[i].other, p.b.size()) << p.name << " row " << i;
    // Monotonic: a higher value never maps lower.
    for (size_t i = 1; i < p.a.size(); ++i) EXPECT_GE(p.a[i].other, p.a[i - 1].other) << p.name;
  }
}

TEST(Tables, RoundTrips) {
  // Feet -> metres -> feet and Celsius -> Fahrenheit -> Celsius return to the start.
  for (size_t i = 0; i < alt_ft_tab.size(); ++i)
    EXPECT_EQ(alt_m_tab[alt_ft_tab[i].other].other, i) << "feet row " << i;
  for (size_t i = 0; i < topt_c_tab.size(); ++i)
    EXPECT_EQ(topt_f_tab[topt_c_tab[i].other].other, i) << "celsius row " << i;
  // The listed pairs that do not.
  struct Trip {
    std::span<const conv_row> from, to;
    size_t start, there, back;
  };
  const Trip trips[] = {
      {alt_m_tab, alt_ft_tab, 3, 2, 2},      // -50 m -> -200 ft -> -75 m
      {rate_mps_tab, rate_fpm_tab, 4, 4, 5},  // 0.4 m/s -> 100 fpm -> 0.5 m/s
      {topt_f_tab, topt_c_tab, 1, 1, 2},      // 177 F -> 81 C -> 178 F
  };
  for (const Trip& t : trips) {
    EXPECT_EQ(t.from[t.start].other, t.there);
    EXPECT_EQ(t.to[t.there].other, t.back);
  }
}

TEST(Tables, UnitSwitchEdgeCases) {
  struct Case {
    std::span<const conv_row> table;
    size_t row;
    uint32_t other;
  };
  const Case cases[] = {
      {alt_ft_tab, 37, 45}, {alt_m_tab, 45, 37},      // 3300 ft <-> 1000 m
      {alt_ft_tab, 0, 0},   {alt_m_tab, 0, 0},        // off <-> off
      {alt_m_tab, 3, 2},    {alt_ft_tab, 2, 2},       // -50 m -> -200 ft -> -75 m
      {rate_mps_tab, 79, 63},                          // 7.9 m/s -> 1575 fpm, not 1600
      {rate_mps_tab, 100, 80}, {rate_fpm_tab, 80, 100},
      {topt_c_tab, 70, 126}, {topt_f_tab, 126, 70},   // 150 C <-> 302 F
  };
  for (const Case& c : cases) EXPECT_EQ(c.table[c.row].other, c.other) << "row " << c.row;
  EXPECT_EQ(rate_fpm_tab[63].value, 1575);
}

TEST(Tables, SpinnerMaximaAreTheLastRows) {
  SettingsRecord imperial = initial_record(), metric = initial_record();
  for (int u : {F_alt, F_roc, F_temp}) imperial[u] = 0, metric[u] = 1;
  struct Case {
    int field, imperial, metric;
  };
  const Case cases[] = {{F_alth, 37, 45}, {F_altl, 37, 45}, {F_clmb, 80, 100}, {F_desc, 80, 100},
                        {F_clmbt, 80, 100}, {F_desct, 80, 100}, {F_topt, 126, 70},
                        {F_dat, 222, 222},  {F_resp, 60, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(spinner_max(c.field, imperial), c.imperial) << field_name(c.field);
    EXPECT_EQ(spinner_max(c.field, metric), c.metric) << field_name(c.field);
  }
}

}  // namespace
}  // namespace mrx
