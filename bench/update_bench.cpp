// The whole firmware update of a full-size image (0xE0000 bytes, 57,344
// records) against the simulated instrument in virtual time, at the wire
// speed of 115200 baud 8N1.
//
// The virtual time of the run is the protocol floor of the update: every
// wait of the sequence, every read time-out, the 10 ms pause of every
// command, the simulator's processing and the wire time, and nothing of the
// tool's own time. The counters also give the floor added up term by term,
// and the real time the run took (the tool's and the model's own work).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "loadfile/image.h"
#include "serial/link.h"
#include "ports/port_list.h"
#include "sim/sim_device.h"
#include "update/bindings.h"
#include "tests/support/loadfile_builder.h"
#include "update/sequence.h"

namespace mrx {
namespace {

constexpr int kRecords = 0xE0000 / 16;  // 57,344
constexpr int kBaud = 115200;

std::vector<std::string> full_loadfile() {
  std::mt19937 rng(1);
  testing::LoadfileSpec spec;
  spec.records = kRecords;
  spec.byte = [&rng](int, int) { return static_cast<uint8_t>(rng()); };  // in record order
  spec.s7 = "S70500000000FA";
  return testing::build_loadfile(spec).lines;
}

struct Counts {
  int64_t bytes_out = 0, bytes_in = 0, empty_reads = 0, slept_ms = 0, pauses = 0;
};

class CountingDevice : public SerialDevice {
 public:
  CountingDevice(std::unique_ptr<SerialDevice> inner, Counts& c) : inner_(std::move(inner)), c_(c) {}
  int read(uint8_t* buf, size_t n) override {
    const int r = inner_->read(buf, n);
    if (r == 0) ++c_.empty_reads;
    if (r > 0) c_.bytes_in += r;
    return r;
  }
  bool write(const uint8_t* data, size_t n) override {
    c_.bytes_out += static_cast<int64_t>(n);
    return inner_->write(data, n);
  }

 private:
  std::unique_ptr<SerialDevice> inner_;
  Counts& c_;
};

class CountingBackend : public SerialBackend {
 public:
  CountingBackend(SerialBackend& inner, Counts& c) : inner_(inner), c_(c) {}
  std::unique_ptr<SerialDevice> open(const std::string& name) override {
    auto dev = inner_.open(name);
    if (!dev) return nullptr;
    return std::make_unique<CountingDevice>(std::move(dev), c_);
  }

 private:
  SerialBackend& inner_;
  Counts& c_;
};

class CountingClock : public Clock {
 public:
  CountingClock(VirtualClock& inner, Counts& c) : inner_(inner), c_(c) {}
  void sleep_ms(int ms) override {
    c_.slept_ms += ms;
    if (ms == 10) ++c_.pauses;
    inner_.sleep_ms(ms);
  }
  int64_t now_ms() override { return inner_.now_ms(); }

 private:
  VirtualClock& inner_;
  Counts& c_;
};

class QuietBindings : public UpdateBindings {
 public:
  explicit QuietBindings(const std::vector<std::string>& lines) : lines_(lines) { ScanPorts(); }
  void ShapeHide() override {}
  void RichEdit1Add(const std::string& line) override { last = line; }
  int RichEdit2Count() override { return static_cast<int>(lines_.size()); }
  std::string RichEdit2String(int index) override { return lines_[static_cast<size_t>(index)]; }
  void ProgressBar1Max(int) override {}
  void ProgressBar1Pos(int) override {}
  void ButtonEnable() override {}
  void ScanPorts() override {
    list.clear();
    list.add("SIM");
    list.select(0);
    selport = "SIM";
  }
  void SaveToFile() override {}
  void ShapeSuccess() override {}
  void ShapeFail() override {}

  std::string last;
  PortList list;
  std::string selport;
  ListPortSelector selector{list, selport};

 private:
  const std::vector<std::string>& lines_;
};

void BM_FullUpdate(benchmark::State& state) {
  static const std::vector<std::string> lines = full_loadfile();
  const int baud = static_cast<int>(state.range(0));
  double virtual_s = 0, additive_s = 0;
  Counts c;
  for (auto _ : state) {
    InstrumentOptions o;
    o.baud = baud;
    SimWorld w(o);
    c = Counts{};
    CountingBackend backend(w.backend, c);
    CountingClock clock(w.clock, c);
    Link link(backend, clock);
    QuietBindings ui(lines);
    if (!run_update(ui, link, ui.selector, "full.srec") || ui.last != "done: update successful") {
      state.SkipWithError("the update failed");
      return;
    }
    virtual_s = static_cast<double>(w.clock.now_us()) / 1e6;
    // The floor term by term: waits and pauses, read time-outs, the
    // simulator's processing, the wire time of every byte (10 bits each).
    const SimTiming t = w.dev.options().timing;
    const int64_t commands = c.pauses;
    const double processing_s =
        (7 * t.erase_us + t.crc_us + int64_t{kRecords} * t.record_us + commands * t.reply_us) / 1e6;
    const double wire_s = baud > 0 ? (c.bytes_out + c.bytes_in) * 10.0 / baud : 0;
    additive_s = c.slept_ms / 1e3 + c.empty_reads * 0.025 + processing_s + wire_s;
  }
  state.counters["virtual_s"] = virtual_s;
  state.counters["additive_floor_s"] = additive_s;
  state.counters["bytes_out"] = static_cast<double>(c.bytes_out);
  state.counters["bytes_in"] = static_cast<double>(c.bytes_in);
  state.counters["empty_reads"] = static_cast<double>(c.empty_reads);
  state.counters["slept_ms"] = static_cast<double>(c.slept_ms);
  state.counters["commands"] = static_cast<double>(c.pauses);
  state.counters["records"] = kRecords;
  state.counters["us_per_record"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullUpdate)->Arg(0)->Arg(kBaud)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace mrx

BENCHMARK_MAIN();
