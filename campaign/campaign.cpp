#include "campaign/campaign.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <tuple>

#include "campaign/loadfile_gen.h"
#include "forms/form1.h"
#include "forms/form1_view.h"
#include "forms/form_env.h"
#include "ports/registry_memory.h"
#include "sim/sim_device.h"
#include "tests/support/registry_fixtures.h"
#include "update/sequence.h"

namespace mrx::campaign {

namespace fs = std::filesystem;

namespace {

constexpr int kBaud = 115200;
constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kUntilRecovery = int64_t{1'000'000} * kSecond;  // the power stays off
constexpr char kPort[] = "ttyACM0";
constexpr char kUsbKey[] = "VID_8765&PID_1111";  // the instrument's own USB serial port

// The registry as a scan finds it: the instrument's port while it is there.
class Env : public FormEnv {
 public:
  Env(SimBackend& backend, Instrument& dev, VirtualClock& clock)
      : backend_(backend), dev_(dev), clock_(clock) {}
  std::unique_ptr<RegistryView> open_registry() override {
    auto reg = std::make_unique<MemoryRegistry>();
    reg->add_key("HARDWARE\\DEVICEMAP\\SERIALCOMM\\");
    if (dev_.attached(clock_.now_us())) {
      testing::add_serialcomm(*reg, "\\Device\\USBSER000", backend_.port());
      testing::add_usb(*reg, kUsbKey, backend_.port());
    }
    return reg;
  }
  SerialBackend& serial() override { return backend_; }
  Clock& clock() override { return clock_; }
  UtcTime utc() override { return {2026, 12, 24, 12, 0, 0}; }

 private:
  SimBackend& backend_;
  Instrument& dev_;
  VirtualClock& clock_;
};

// A window that the user drives: it answers the loadfile dialog, keeps
// what the window was told, and runs the worker's update on request.
class View : public Form1View {
 public:
  explicit View(std::string loadfile) : loadfile_(std::move(loadfile)) {}
  void set_text(Form1Control, const std::string&) override {}
  void set_enabled(Form1Control, bool) override {}
  void log_clear() override {}
  void log_add(const std::string&) override {}
  void log_load(const std::vector<std::string>&) override {}
  void log_focus() override {}
  void progress_max(int) override {}
  void progress_pos(int) override {}
  void indicator(Indicator s) override { shown = s; }
  void show_ports(const std::vector<std::string>&, int, const std::string&) override {}
  void message(const std::string& title, const std::string& text) override {
    messages.push_back(title + ": " + text);
  }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void error(const std::string& text) override { messages.push_back("error: " + text); }
  std::optional<std::string> open_file(const FileDialogSetup&) override { return loadfile_; }
  bool print_log(const std::string&) override { return false; }
  void repaint() override {}
  void show_settings() override {}
  void start_update(const UpdateJob& j) override { job.emplace(j); }

  std::optional<UpdateJob> job;
  std::vector<std::string> messages;
  Indicator shown = Indicator::hidden;

 private:
  std::string loadfile_;
};

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

uint32_t app_crc(const Instrument& dev) { return dev.flash_crc(); }

// The report folder's files.
std::vector<fs::path> reports(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}

// A text file's lines, CR LF or LF.
std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lines a successful update appends after its last line.
bool report_line(const std::string& line) {
  return line.rfind("date: ", 0) == 0 || line.rfind("report: ", 0) == 0 ||
         line.rfind("report not saved: ", 0) == 0;
}

// The update's own last line: its "done: ..." line, with only the report's
// lines after it; empty when the log does not end so.
std::string last_line(const std::vector<std::string>& log) {
  size_t i = log.size();
  while (i > 0 && report_line(log[i - 1])) --i;
  return i > 0 ? log[i - 1] : std::string();
}

std::string tail(const std::vector<std::string>& log, size_t n) {
  std::string out;
  for (size_t i = log.size() > n ? log.size() - n : 0; i < log.size(); ++i)
    out += (out.empty() ? "" : " | ") + log[i];
  return out;
}

// The shape of the fault table below.
enum class Where { none, line, record, reply, restart, area };

struct Kind {
  const char* name;
  Where where;
  bool permanent = false;
  bool replug = false;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"none", Where::none},
      {"power-loss", Where::line},
      {"port-rename", Where::line},
      {"unplug", Where::record, true},
      {"stall", Where::line, false, true},
      {"flip-record", Where::record},
      {"flip-reply", Where::reply},
      {"lose-ack", Where::record},
      {"late-ack", Where::record},
      {"dup-ack", Where::record},
      {"nak-every", Where::none},
      {"babble", Where::record},
      {"babble-fast", Where::record},
      {"babble-trickle", Where::record},
      {"mute-after", Where::record, false, true},
      {"long-restart", Where::restart},
      {"crc-garbage", Where::none},
      {"crc-short", Where::none},
      {"crc-wrong-reply", Where::none},
      {"crc-not-hex", Where::none},
      {"wrong-crc", Where::none},
      {"id-garbage", Where::none},
      {"id-silent", Where::none},
      {"silent-after-boot", Where::none},
      {"back-to-bootloader", Where::none},
      {"slow-replies", Where::none},
      {"refuse-erase", Where::area},
      {"refuse-access", Where::none},
  };
  return table;
}

// Sets the simulator's fault by its table name; numbers go as name=N.
void set_fault(SimFaults& f, const std::string& name, std::optional<long> number) {
  if (name == "none") return;
  const std::string sim_name = name == "unplug" ? "unplug-after" : name;
  std::string error;
  const std::string text = number ? sim_name + "=" + std::to_string(*number) : sim_name;
  if (!parse_fault(text, f, error)) throw std::invalid_argument(error);
}

int64_t uniform(std::mt19937_64& rng, int64_t lo, int64_t hi) {
  return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}

// The name of command line n (from 1) of an update with that many records.
std::string line_name(const Layout& layout, int records, size_t n) {
  if (n <= layout.before.size()) return layout.before[n - 1];
  if (n <= layout.before.size() + static_cast<size_t>(records))
    return "record " + std::to_string(n - layout.before.size());
  const size_t k = n - layout.before.size() - static_cast<size_t>(records);
  return k <= layout.after.size() ? layout.after[k - 1] : "line " + std::to_string(n);
}

// Index (from 1) of the first line named so after line `from`, or 0.
size_t find_line(const std::vector<std::string>& lines, const std::string& name, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == name) return i + 1;
  return 0;
}

// Where the CR of "sr <S3 record>\r" stands: "sr ", type, count, address,
// data, checksum. A flip may strike any byte from the record's first on.
int64_t cr_index(int bytes_per_record) { return 3 + 2 + 2 + 8 + 2 * bytes_per_record + 2; }

std::string ms_label(int64_t us) {
  return us > 0 ? " +" + std::to_string(us / 1000) + " ms" : "";
}

}  // namespace

const std::vector<std::string>& fault_kinds() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Kind& k : kinds()) n.push_back(k.name);
    return n;
  }();
  return names;
}

double bound_s(int records) { return 180.0 + 0.060 * records; }

Campaign::Campaign(Settings settings) : settings_(settings) {
  // A private working folder: the window's folders follow the current one.
  const fs::path base = fs::temp_directory_path();
  std::mt19937_64 name_rng(std::random_device{}());
  fs::path dir;
  for (int i = 0; i < 100; ++i) {
    dir = base / ("mrx-campaign-" + std::to_string(name_rng() % 1'000'000'000));
    std::error_code ec;
    if (fs::create_directory(dir, ec)) break;
    dir.clear();
  }
  if (dir.empty()) throw std::runtime_error("cannot make a working folder in " + base.string());
  work_ = dir.string();
  fs::create_directory(dir / "report");
  fs::create_directory(dir / "loadfile");
  fs::current_path(dir);

  // The command lines of a fault-free update, from a small one.
  Plan reference;
  reference.records = 3;
  reference.fault = "none";
  std::vector<std::string> heard;
  RunResult r = execute(reference, &heard);
  if (r.outcome != "success" || !r.violations.empty()) {
    reference_error_ = "the fault-free reference update did not succeed: " + tail(r.log, 4);
    return;
  }
  bool records = false;
  for (const std::string& line : heard) {
    const bool record = line == "sr";
    if (record) records = true;
    else (records ? layout_.after : layout_.before).push_back(line);
  }
}

Campaign::~Campaign() {
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  fs::remove_all(work_, ec);
}

bool Campaign::ready(std::string& why) const {
  why = reference_error_;
  return reference_error_.empty();
}

Plan Campaign::draw(int run) const {
  std::mt19937_64 rng(settings_.seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(run));
  Plan p;
  p.run = run;
  p.content_seed = rng();
  p.bytes_per_record = uniform(rng, 0, 3) == 0 ? 32 : 16;
  // Sizes from a few records to a full image, evenly on a log scale.
  const int most = settings_.max_records > 0
                       ? std::min(settings_.max_records, max_records(p.bytes_per_record))
                       : max_records(p.bytes_per_record);
  const double lo = std::log(3.0), hi = std::log(static_cast<double>(std::max(most, 3)));
  p.records = static_cast<int>(
      std::lround(std::exp(std::uniform_real_distribution<double>(lo, hi)(rng))));
  p.records = std::clamp(p.records, 3, std::max(most, 3));
  if (uniform(rng, 0, 19) == 0) p.records = std::max(most, 3);  // a full image now and then

  const Kind& k = kinds()[static_cast<size_t>(uniform(rng, 0, static_cast<int64_t>(kinds().size()) - 1))];
  p.fault = k.name;
  p.permanent = k.permanent;
  p.replug = k.replug;
  const int records = p.records;
  const size_t lines = layout_.lines(records);
  std::vector<std::string> names;
  for (size_t n = 1; n <= lines; ++n) names.push_back(line_name(layout_, records, n));

  switch (k.where) {
    case Where::none: {
      std::optional<long> number;
      if (p.fault == "nak-every") number = uniform(rng, 1, 40);
      set_fault(p.faults, p.fault, number);
      p.at = p.fault == "nak-every" ? "every " + std::to_string(*number) + ". record" : "throughout";
      break;
    }
    case Where::record: {
      const int64_t r = uniform(rng, 1, records);
      set_fault(p.faults, p.fault, r);
      p.at = "record " + std::to_string(r);
      if (p.fault == "late-ack") {
        p.faults.late_ack_us = uniform(rng, 26'000, 400'000);
        p.at += ms_label(p.faults.late_ack_us);
      }
      if (p.fault == "flip-record") {
        p.faults.flip_at = static_cast<size_t>(uniform(rng, 3, cr_index(p.bytes_per_record)));
        p.faults.flip_mask = static_cast<uint8_t>(uniform(rng, 1, 255));
        p.at += ", byte " + std::to_string(p.faults.flip_at);
      }
      break;
    }
    case Where::reply: {
      const int64_t n = uniform(rng, 1, static_cast<int64_t>(lines));
      set_fault(p.faults, p.fault, n);
      p.faults.flip_at = static_cast<size_t>(uniform(rng, 0, 9));
      p.faults.flip_mask = static_cast<uint8_t>(uniform(rng, 1, 255));
      p.at = "reply to " + names[static_cast<size_t>(n - 1)] + ", byte " +
             std::to_string(p.faults.flip_at);
      break;
    }
    case Where::restart: {
      const int64_t n = uniform(rng, 1, 2);
      set_fault(p.faults, p.fault, n);
      p.faults.long_restart_us = uniform(rng, 4, 60) * kSecond;
      p.at = std::string(n == 1 ? "restart after bl" : "restart after bt") + ", " +
             std::to_string(p.faults.long_restart_us / kSecond) + " s";
      break;
    }
    case Where::area: {
      const int64_t n = uniform(rng, 5, 11);
      set_fault(p.faults, p.fault, n);
      p.at = "ef " + std::to_string(n);
      break;
    }
    case Where::line: {
      // A stretch of the sequence first, so that the few commands around
      // the records are struck as often as the many records.
      const size_t bl = find_line(names, "bl");
      const size_t ef5 = find_line(names, "ef 5");
      const size_t ef11 = find_line(names, "ef 11");
      const size_t first_record = layout_.before.size() + 1;
      const size_t set_crc = find_line(names, "si crc auto");
      const size_t bt = find_line(names, "bt");
      size_t line = 1;
      int64_t after = 0;
      switch (uniform(rng, 0, 7)) {
        case 0: line = static_cast<size_t>(uniform(rng, 1, static_cast<int64_t>(bl))); break;
        case 1:  // during the restart into the bootloader
          line = bl;
          after = uniform(rng, 1'000, 1'700'000);
          break;
        case 2: line = static_cast<size_t>(uniform(rng, static_cast<int64_t>(bl) + 1,
                                                   static_cast<int64_t>(ef5) - 1)); break;
        case 3:  // during the erase
          line = static_cast<size_t>(uniform(rng, static_cast<int64_t>(ef5), static_cast<int64_t>(ef11)));
          after = uniform(rng, 0, 1) ? uniform(rng, 1, 450'000) : 0;
          break;
        case 4:
          line = static_cast<size_t>(uniform(rng, static_cast<int64_t>(first_record),
                                             static_cast<int64_t>(first_record) + records));
          after = uniform(rng, 0, 1) ? uniform(rng, 1, 6'000) : 0;
          break;
        case 5:  // between "si crc auto" and "gi crc"
          line = static_cast<size_t>(uniform(rng, static_cast<int64_t>(set_crc), static_cast<int64_t>(set_crc) + 2));
          after = uniform(rng, 0, 1) ? uniform(rng, 1, 150'000) : 0;
          break;
        case 6:  // "bt" and the restart into the application
          line = bt;
          after = uniform(rng, 0, 1'700'000);
          break;
        default:
          line = static_cast<size_t>(uniform(rng, static_cast<int64_t>(bt) + 1, static_cast<int64_t>(lines)));
          break;
      }
      set_fault(p.faults, p.fault, static_cast<long>(line));
      p.faults.cut_after_us = after;
      if (p.fault == "power-loss")
        p.faults.power_off_us = uniform(rng, 0, 4) == 0 ? uniform(rng, 100'000, 5'000'000) : kUntilRecovery;
      p.at = names[line - 1] + ms_label(after);
      if (p.fault == "power-loss" && p.faults.power_off_us < kUntilRecovery)
        p.at += ", back after " + std::to_string(p.faults.power_off_us / 1000) + " ms";
      break;
    }
  }
  return p;
}

std::vector<Plan> Campaign::exhaustive() const {
  constexpr int kRecords = 200;
  std::vector<Plan> out;
  std::mt19937_64 rng(settings_.seed);
  const size_t lines = layout_.lines(kRecords);
  Plan base;
  base.records = kRecords;
  base.content_seed = rng();
  for (size_t n = 1; n <= lines; ++n) {
    Plan p = base;
    p.fault = "power-loss";
    set_fault(p.faults, p.fault, static_cast<long>(n));
    p.faults.power_off_us = kUntilRecovery;
    p.at = line_name(layout_, kRecords, n);
    out.push_back(p);
  }
  for (int r = 1; r <= kRecords; ++r) {
    Plan p = base;
    p.fault = "flip-record";
    set_fault(p.faults, p.fault, r);
    p.faults.flip_at = static_cast<size_t>(uniform(rng, 3, cr_index(16)));
    p.faults.flip_mask = static_cast<uint8_t>(uniform(rng, 1, 255));
    p.at = "record " + std::to_string(r) + ", byte " + std::to_string(p.faults.flip_at);
    out.push_back(p);
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].run = static_cast<int>(i);
  return out;
}

RunResult Campaign::run(const Plan& plan) const { return execute(plan, nullptr); }

RunResult Campaign::execute(const Plan& plan, std::vector<std::string>* heard) const {
  RunResult res;
  res.plan = plan;
  fs::current_path(work_);  // the window's folders follow it
  const std::string path = (fs::path(work_) / "loadfile" / "run.srec").string();
  // The same loadfile as the last run's (the exhaustive runs) is made once.
  const auto recipe = std::make_tuple(plan.records, plan.bytes_per_record, plan.content_seed);
  if (!last_loadfile_ || last_recipe_ != recipe) {
    std::mt19937_64 content(plan.content_seed);
    last_loadfile_ = std::make_unique<GenLoadfile>(
        make_loadfile(plan.records, plan.bytes_per_record, content));
    last_recipe_ = recipe;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : last_loadfile_->lines) out << line << "\r\n";
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  const GenLoadfile& lf = *last_loadfile_;
  res.loadfile_crc = lf.crc;
  const fs::path report_dir = fs::path(work_) / "report";
  for (const fs::path& f : reports(report_dir)) fs::remove(f);

  InstrumentOptions options;
  options.baud = kBaud;
  options.faults = plan.faults;
  VirtualClock clock;
  Instrument dev(options);
  SimBackend backend(dev, clock, kPort);
  Env env(backend, dev, clock);
  View view(path);
  Form1 form(env, view);
  form.FormCreate();
  form.FormShow();

  auto violation = [&](const std::string& what) { res.violations.push_back(what); };

  // One press of Update, as the user makes it; true after a success.
  auto update = [&](const char* which) -> bool {
    view.messages.clear();
    const int64_t start = clock.now_us();
    form.Button5Click();
    if (!view.job) {
      violation(std::string(which) + ": the update did not start: " +
                (view.messages.empty() ? tail(form.log(), 2) : view.messages.front()));
      return false;
    }
    const bool ok = view.job->run(view.job->window_bindings, view.job->window_ports);
    view.job.reset();
    form.update_finished();
    const double took = static_cast<double>(clock.now_us() - start) / kSecond;
    if (std::string(which) == "update") res.virtual_s = took;
    if (took > bound_s(plan.records))
      violation(std::string(which) + ": took " + std::to_string(took) + " s of virtual time");

    // The outcome, the indicator and the report agree with the last line.
    const std::vector<std::string>& log = form.log();
    const std::string last = last_line(log);
    if (last != "done: update successful" && last != "done: update failed")
      violation(std::string(which) + ": the log ends '" + last + "'");
    // A failure says why, in the line before its last.
    if (!ok && last == "done: update failed") {
      size_t i = log.size();
      while (i > 0 && log[i - 1] != last) --i;
      const std::string why = i >= 2 ? log[i - 2] : std::string();
      if (why.rfind("failed ", 0) != 0 && why != "crc mismatch")
        violation(std::string(which) + ": failed after '" + why + "', which gives no reason");
    }
    if (ok != (last == "done: update successful"))
      violation(std::string(which) + ": result " + (ok ? "success" : "failure") +
                " but the log ends '" + last + "'");
    if (form.indicator() != (ok ? Indicator::success : Indicator::fail) ||
        view.shown != form.indicator())
      violation(std::string(which) + ": the indicator does not show the result");
    const std::vector<fs::path> saved = reports(report_dir);
    if (saved.size() != (ok ? 1u : 0u))
      violation(std::string(which) + ": " + std::to_string(saved.size()) + " reports written");
    if (ok && saved.size() == 1 && read_lines(saved.front()) != log)
      violation(std::string(which) + ": the report is not the log");
    for (const fs::path& f : reports(report_dir)) fs::remove(f);
    for (Form1Control c : {Form1Control::Button1, Form1Control::Button2, Form1Control::ComboBox1})
      if (!form.enabled(c)) violation(std::string(which) + ": the controls stay disabled");
    // No false success: the flash holds the loadfile.
    if (ok && app_crc(dev) != lf.crc)
      violation(std::string(which) + ": \"done: update successful\" but the flash CRC is " +
                hex8(app_crc(dev)) + ", the loadfile's " + hex8(lf.crc));
    return ok;
  };

  const bool ok = update("update");
  res.outcome = ok ? "success" : "failed";
  res.flash_crc = app_crc(dev);
  res.log = form.log();
  res.unacknowledged = unacknowledged_records(res.log);
  if (plan.max_virtual_s && res.virtual_s > *plan.max_virtual_s)
    violation("update: took " + std::to_string(res.virtual_s) + " s of virtual time, more than " +
              std::to_string(*plan.max_virtual_s));
  if (plan.expect_unacknowledged && res.unacknowledged != plan.expect_unacknowledged)
    violation("update: the log gives " +
              (res.unacknowledged ? std::to_string(*res.unacknowledged) : std::string("no")) +
              " unacknowledged records, not " + std::to_string(*plan.expect_unacknowledged));
  if (settings_.keep_flash) {
    const auto* base = dev.flash().data() + (kAppBase - SimFlash::kBase);
    res.flash.assign(base, base + kAppSize);
  }

  if (!ok && !plan.permanent) {
    // A user's second try: the fault is gone, a minute later, the
    // instrument plugged in again if it was off (or replugged if it hung),
    // Scan Port, then Update once more.
    dev.clear_faults();
    clock.sleep_ms(60'000);
    if (plan.replug && dev.powered()) dev.power_off(clock.now_us());
    if (!dev.powered()) dev.power_on(clock.now_us());
    form.Button2Click();
    const bool again = update("recovery");
    res.recovery_log = form.log();  // Update starts a new log
    res.recovered = again && app_crc(dev) == lf.crc;
    if (!*res.recovered)
      violation("recovery failed: " + tail(form.log(), 3));
  }

  if (heard) {
    // The command lines, by name (the access code left out).
    for (const std::string& line : dev.received_lines()) {
      if (line.rfind("sr ", 0) == 0) heard->push_back("sr");
      else if (line.rfind("op ", 0) == 0) heard->push_back("op");
      else heard->push_back(line);
    }
  }
  return res;
}

std::vector<Plan> Campaign::kept() const {
  // Faults that runs like these found, mended and kept.
  struct Case {
    const char* fault;
    long number;
    int records;
    std::optional<double> max_s;
    std::optional<int> unacked;
  };
  const Case cases[] = {
      // Babble from the 50th record, at wire speed, at about 16 KB/s and a
      // byte every 20 ms, and a device that falls mute after 20 records:
      // each kept the update programming for minutes to hours.
      {"babble", 50, 2500, 30.0, {}},
      {"babble-fast", 50, 2050, 30.0, {}},
      {"babble-trickle", 50, 2050, 30.0, {}},
      {"mute-after", 20, 2050, 30.0, {}},
      // Not one record acknowledged, yet the right CRC: a success that now
      // says on what it rests.
      {"nak-every", 1, 12, {}, 12},
  };
  std::vector<Plan> out;
  int n = 0;
  for (const Case& c : cases) {
    Plan p;
    p.run = 2'000'000 + n++;
    p.records = c.records;
    p.content_seed = static_cast<uint64_t>(p.run);
    p.fault = c.fault;
    set_fault(p.faults, c.fault, c.number);
    p.at = c.fault == std::string("nak-every") ? "every record"
                                                : "record " + std::to_string(c.number);
    p.replug = c.fault == std::string("mute-after");
    p.kept = true;
    p.max_virtual_s = c.max_s;
    p.expect_unacknowledged = c.unacked;
    out.push_back(p);
  }
  return out;
}

}  // namespace mrx::campaign
