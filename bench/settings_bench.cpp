// `mrxcli settings show` and `load` of a file in which every setting differs
// from the instrument's (tests/fixtures/settings/full.json), against the
// simulated instrument in virtual time at 115200 baud 8N1: the same code as
// mrxcli, so the virtual time is the protocol floor of the operation (the
// read time-outs, the 10 ms pauses, the model's replies and the wire time),
// without any of the tool's own time.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "forms/form4.h"
#include "serial/link.h"
#include "settings/settings_file.h"
#include "settings/upload.h"
#include "sim/sim_device.h"

namespace mrx {
namespace {

constexpr int kBaud = 115200;

InstrumentOptions options() {
  InstrumentOptions o;
  o.baud = kBaud;
  return o;
}

void report(benchmark::State& state, int64_t virtual_us, int64_t commands) {
  state.counters["virtual_s"] = static_cast<double>(virtual_us) / 1e6;
  state.counters["commands"] = static_cast<double>(commands);
}

void BM_SettingsShow(benchmark::State& state) {
  int64_t virtual_us = 0, commands = 0;
  for (auto _ : state) {
    SimWorld w(options());
    Link link(w.backend, w.clock);
    const int64_t t0 = w.clock.now_us();
    std::string error;
    SettingsRecord set = initial_record();
    SettingsValues v{};
    if (!link.OpenCom("SIM") || !enter_machine_mode(link, error) || !read_all(link, set, v, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    link.CloseCom();
    virtual_us = w.clock.now_us() - t0;
    commands = static_cast<int64_t>(w.dev.received_lines().size());
  }
  report(state, virtual_us, commands);
}

void BM_SettingsLoad(benchmark::State& state) {
  SettingsFile file;
  std::string error;
  if (!read_settings_file(MRX_SOURCE_DIR "/tests/fixtures/settings/full.json", file, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::array<bool, kFields> all;
  all.fill(true);
  int64_t virtual_us = 0, commands = 0;
  for (auto _ : state) {
    SimWorld w(options());
    Link link(w.backend, w.clock);
    const int64_t t0 = w.clock.now_us();
    SettingsRecord set = initial_record();
    SettingsValues v{};
    if (!link.OpenCom("SIM") || !enter_machine_mode(link, error) || !read_all(link, set, v, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const VerifiedChange c = change_and_verify(link, set, v, file.values, all);
    if (!c.answered || !c.differences.empty()) {
      state.SkipWithError("the load did not verify");
      return;
    }
    link.CloseCom();
    virtual_us = w.clock.now_us() - t0;
    commands = static_cast<int64_t>(w.dev.received_lines().size());
  }
  report(state, virtual_us, commands);
}

BENCHMARK(BM_SettingsShow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mrx

BENCHMARK_MAIN();
