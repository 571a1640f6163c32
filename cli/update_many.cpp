#include "cli/update_many.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/json_out.h"
#include "cli/port_choice.h"
#include "cli/loadfile_feed.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "files/append_file.h"
#include "files/paths.h"
#include "files/text_bytes.h"
#include "loadfile/loadfile_text.h"
#include "ports/hotplug.h"
#include "ports/platform_registry.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "serial/serial_device.h"
#include "update/bindings.h"
#include "update/preconditions.h"
#include "update/report.h"
#include "update/sequence.h"
#include "update/stop_request.h"
#include "settings/settings_file.h"

namespace mrx::cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitNotStarted = 2;
constexpr int kExitReportNotSaved = 3;

// The terminal the workers share: log lines on stdout, and on a terminal
// one progress line per instrument on stderr, kept below the log.
class Console {
 public:
  Console(bool json, size_t slots)
      : json_(json), bars_(stderr_is_terminal()), bars_text_(slots) {}

  void log(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_);
    erase();
    if (!json_) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    draw();
  }
  void say(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    erase();
    std::fprintf(stderr, "%s\n", text.c_str());
    draw();
  }
  void progress(size_t slot, const std::string& text) {
    if (!bars_) return;
    std::lock_guard<std::mutex> lock(m_);
    erase();
    bars_text_[slot] = text;
    draw();
  }
  // The end: the progress lines go.
  void finish() {
    std::lock_guard<std::mutex> lock(m_);
    erase();
    bars_ = false;
  }
  bool bars() const { return bars_; }

 private:
  void erase() {
    if (shown_ == 0) return;
    std::fprintf(stderr, "\x1b[%dA\r\x1b[J", shown_);
    shown_ = 0;
  }
  void draw() {
    if (!bars_) return;
    for (const std::string& t : bars_text_) {
      if (t.empty()) continue;
      std::fprintf(stderr, "%s\x1b[K\n", t.c_str());
      ++shown_;
    }
    std::fflush(stderr);
  }

  std::mutex m_;
  bool json_;
  bool bars_;
  std::vector<std::string> bars_text_;
  int shown_ = 0;
};

// One instrument's update: where it is, and what became of it.
struct Job {
  std::string port;  // as listed, or as named when the scan does not list it
  PortIdentity identity;
  std::string prefix;  // "[ttyUSB0] "
  size_t slot = 0;
  std::vector<std::string> log;
  std::vector<std::string> errors;
  std::optional<ReportStamp> report;
  std::string serial_before;  // the application's "sn" before the update, where asked
  bool started = false;
  int status = kExitNotStarted;
};

std::string short_name(const std::string& port) {
  return port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
}

// The bindings of one worker: its own log and report, its own port list;
// the console is the only thing it shares.
class WorkerBindings : public LoadfileFeed {
 public:
  WorkerBindings(Job& job, const LoadfileText& lines, NamedPorts& ports,
                 const std::string& reportpath, Console& console)
      : LoadfileFeed(lines), job_(job), ports_(ports), reportpath_(reportpath), console_(console) {}

  void ShapeHide() override {}
  void RichEdit1Add(const std::string& line) override {
    job_.log.push_back(line);
    console_.log(job_.prefix + line);
  }
  void ProgressBar1Pos(int pos) override {
    if (!console_.bars()) return;
    if (pos == 0 || !programming()) {
      console_.progress(job_.slot, "");
      return;
    }
    console_.progress(job_.slot, job_.prefix + progress(pos, 20));
  }
  void ButtonEnable() override {}
  void ScanPorts() override {
    try {
      ports_.scan();
    } catch (const std::exception& e) {
      tell(std::string("port scan: ") + e.what());
    }
  }
  void SaveToFile() override {
    const size_t before = job_.log.size();
    job_.report = save_report(job_.log, reportpath_, utc_now());
    for (size_t i = before; i < job_.log.size(); ++i) console_.log(job_.prefix + job_.log[i]);
    if (job_.report->error)
      tell("the update succeeded but its report was not saved: " +
           escaped_name(job_.report->path) + ": " + *job_.report->error);
  }
  void ShapeSuccess() override {}
  void ShapeFail() override {}

  void tell(const std::string& text) {
    job_.errors.push_back(text);
    console_.say("mrxcli update: " + job_.prefix + text);
  }

 private:
  Job& job_;
  NamedPorts& ports_;
  const std::string& reportpath_;
  Console& console_;
};

bool names_existing_device(const std::string& named) {
#ifdef _WIN32
  (void)named;
  return false;  // a COM port the scan does not list is not known here
#else
  const std::string path = named.find('/') == std::string::npos ? "/dev/" + named : named;
  return path_type(path) != PathType::none;
#endif
}

// The report folder for updates started here, after the checks that come
// before any port: nothing, after saying why on stderr, when none can start.
std::optional<std::string> report_folder_here(const char* command) {
  std::string why;
  const std::optional<Folders> folders = current_folders(why);
  if (!folders) {
    std::fprintf(stderr, "mrxcli %s: %s (%s)\n", command, kNoCurrentFolder, why.c_str());
    return std::nullopt;
  }
  if (!access_code_usable(command)) return std::nullopt;
  return folders->reportpath;
}

// The start that every worker shares, as the window starts: the loadfile read
// once and the report folder made ready. Nothing, after saying why, when the
// update cannot start.
std::optional<UpdateStart> shared_start(const char* command, const std::string& path,
                                        const std::string& reportpath) {
  UpdateStart start = prepare_update(path, reportpath);
  if (start.ready) return start;
  for (const std::string& line : start.log) std::printf("%s\n", line.c_str());
  if (!start.loadfile_error.empty()) print_unreadable_loadfile(command, path, start.loadfile_error);
  if (start.refusal) std::fprintf(stderr, "mrxcli %s: %s\n", command, start.refusal->text.c_str());
  return std::nullopt;
}

// The jobs for the ports named or, with --all, for every instrument port the
// scan lists. Empty, after saying why on stderr, when nothing may start.
std::vector<Job> plan_jobs(const ManyUpdateOptions& options) {
  PortList list;
  std::string selport;
  try {
    scan_platform(list, selport);
  } catch (const std::exception& e) {
    if (options.all) {
      std::fprintf(stderr, "mrxcli update: port scan: %s\n", e.what());
      return {};
    }
    list.clear();  // ports named outside the scan can still be used
  }
  const std::vector<ListedPort> listed = listed_ports(list);
  std::vector<Job> jobs;
  if (options.all) {
    if (listed.empty()) {
      std::fprintf(stderr, "mrxcli update: no instrument found; plug in the MRX5 instruments "
                           "or name their ports with --port\n");
      return {};
    }
    for (const ListedPort& p : listed) {
      Job job;
      job.port = p.name;
      job.identity = p.identity;
      jobs.push_back(std::move(job));
    }
  } else {
    for (const std::string& named : options.ports) {
      Job job;
      for (const ListedPort& p : listed) {
        if (names_port(named, p.name)) {
          job.port = p.name;
          job.identity = p.identity;
        }
      }
      if (job.port.empty()) {
        if (!names_existing_device(named)) {
          std::fprintf(stderr,
                       "mrxcli update: --port %s is not an instrument port the scan lists%s; "
                       "nothing was started (mrxcli ports lists them)\n",
                       escaped_name(named).c_str(),
#ifdef _WIN32
                       ""
#else
                       " nor a device that exists"
#endif
          );
          return {};
        }
        job.port = named;
      }
      for (const Job& other : jobs) {
        const bool same_place = !job.identity.location.empty() &&
                                job.identity.location == other.identity.location;
        if (other.port == job.port || same_place) {
          std::fprintf(stderr,
                       "mrxcli update: --port %s names the instrument of --port %s again; "
                       "nothing was started\n",
                       escaped_name(named).c_str(), escaped_name(other.port).c_str());
          return {};
        }
      }
      jobs.push_back(std::move(job));
    }
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].slot = i;
    jobs[i].prefix = "[" + short_name(jobs[i].port) + "] ";
  }
  return jobs;
}

std::string field(const std::vector<std::string>& log, const std::string& head) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->rfind(head, 0) == 0) return it->substr(head.size());
  }
  return {};
}

const char* result_text(const Job& job) {
  switch (job.status) {
    case 0:
      return "success";
    case kExitReportNotSaved:
      return "success, report not saved";
    case kExitFailed:
      return "failed";
    default:
      return "not started";
  }
}

std::string serial_number(const Job& job) {
  const std::string sn = field(job.log, "serial number: ");
  if (!sn.empty()) return sn;
  return job.serial_before.empty() ? job.identity.serial : job.serial_before;
}

void print_summary(const std::vector<Job>& jobs) {
  std::vector<std::vector<std::string>> rows = {
      {"port", "location", "serial number", "result", "report"}};
  for (const Job& j : jobs) {
    const std::string report = j.report && !j.report->error ? j.report->path : std::string("-");
    const std::string sn = serial_number(j);
    rows.push_back({j.port, j.identity.location.empty() ? "-" : j.identity.location,
                    sn.empty() ? "-" : sn, result_text(j), report});
  }
  std::vector<size_t> width(rows.front().size(), 0);
  for (const auto& r : rows)
    for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
  for (const auto& r : rows) {
    std::string line;
    for (size_t c = 0; c < r.size(); ++c) {
      line += r[c];
      if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

nlohmann::json nullable(const std::string& s) {
  return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(display_utf8(s));
}

void print_job_json(const Job& j, const std::string& loadfile) {
  nlohmann::json out;
  out["command"] = "update";
  out["port"] = display_utf8(j.port);
  out["location"] = nullable(j.identity.location);
  out["usb_serial"] = nullable(j.identity.serial);
  if (j.log.empty()) out["loadfile"] = display_utf8(loadfile);
  add_result_fields(out, j.log);
  if (const std::optional<int> unacked = unacknowledged_records(j.log))
    out["unacknowledged_records"] = *unacked;
  else
    out["unacknowledged_records"] = nullptr;
  out["report"] = nullptr;
  if (j.report && !j.report->error) out["report"] = display_utf8(j.report->path);
  if (j.report && j.report->error) out["report_error"] = display_utf8(*j.report->error);
  out["errors"] = nlohmann::json::array();
  for (const std::string& e : j.errors) out["errors"].push_back(display_utf8(e));
  out["log"] = nlohmann::json::array();
  for (const std::string& line : j.log) out["log"].push_back(display_utf8(line));
  out["exit_status"] = j.status;
  print_json(out);
}

// Waits for the workers, passing the operator's stop requests on: the first
// only stops new work (the caller's loop) and is said here; the second stops
// every running update where it is, each log saying where its instrument is
// left.
void join_workers(std::vector<std::thread>& workers, const std::atomic<int>& running,
                  const StopRequest& operator_stop, StopRequest& worker_stop, Console& console) {
  bool said = false;
  while (running.load() > 0) {
    if (operator_stop.requested() && !said) {
      said = true;
      console.say("mrxcli: stop requested (" + std::string(operator_stop.source()) +
                  "): no new update starts; the running ones go on to their end. A second "
                  "stop request stops them where they are");
    }
    if (operator_stop.forced() && !worker_stop.forced()) {
      worker_stop.request(operator_stop.source());
      worker_stop.request(operator_stop.source());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::thread& t : workers) t.join();
}

// An update that failed or did not start: a row the summary counts against.
bool unsuccessful(const Job& j) { return j.status == kExitFailed || j.status == kExitNotStarted; }

int overall_status(const std::vector<Job>& jobs) {
  bool any_started = false;
  bool any_failed = false;
  bool any_unsaved = false;
  for (const Job& j : jobs) {
    any_started = any_started || j.started;
    any_failed = any_failed || unsuccessful(j);
    any_unsaved = any_unsaved || j.status == kExitReportNotSaved;
  }
  if (!any_started) return kExitNotStarted;
  if (any_failed) return kExitFailed;
  return any_unsaved ? kExitReportNotSaved : 0;
}

}  // namespace

int update_many(const ManyUpdateOptions& options) {
  StopRequest stop;
  StopSignals signals(stop);

  const std::optional<std::string> folder = report_folder_here("update");
  if (!folder) return kExitNotStarted;
  const std::string& reportpath = *folder;

  std::vector<Job> jobs = plan_jobs(options);
  if (jobs.empty()) return kExitNotStarted;

  // The loadfile, read once for every worker, and the report folder: as the
  // window starts.
  std::optional<UpdateStart> start = shared_start("update", options.path, reportpath);
  if (!start) return kExitNotStarted;
  const LoadfileText lines = std::move(start->lines);

  // The preconditions of the Update button, instrument by instrument: one
  // that is refused does not start, the others do.
  Console console(options.json, jobs.size());
  for (Job& j : jobs) {
    try {
      auto reg = make_platform_registry();
      if (std::optional<Advice> refusal = update_refusal(*reg, j.port)) {
        j.errors.push_back(refusal->title + ": " + refusal->text);
        console.say("mrxcli update: " + j.prefix + "not started: " + refusal->title + "\n" +
                    refusal->text);
        continue;
      }
    } catch (const std::exception& e) {
      j.errors.push_back(std::string("latency timer lookup: ") + e.what());
      console.say("mrxcli update: " + j.prefix + "not started: latency timer lookup: " + e.what());
      continue;
    }
    j.started = true;
  }

  // One worker each, all at once; each keeps to its own instrument.
  StopRequest worker_stop;
  std::atomic<int> running{0};
  std::vector<std::thread> workers;
  for (Job& j : jobs) {
    if (!j.started) continue;
    ++running;
    workers.emplace_back([&j, &lines, &options, &reportpath, &console, &worker_stop, &start,
                          &running] {
      NamedPorts ports(j.port);
      WorkerBindings ui(j, lines, ports, reportpath, console);
      for (const std::string& line : start->log) ui.RichEdit1Add(line);  // in its report too
      try {
        ports.scan();
        Link link(platform_serial_backend(), real_clock());
        const bool ok = run_update(ui, link, ports.selector(), options.path, &worker_stop);
        j.status = !ok ? kExitFailed : (j.report && j.report->error ? kExitReportNotSaved : 0);
      } catch (const std::exception& e) {
        ui.tell(std::string("the update ended on an error: ") + e.what());
        j.status = kExitFailed;
      }
      --running;
    });
  }
  join_workers(workers, running, stop, worker_stop, console);
  console.finish();

  const int status = overall_status(jobs);
  if (options.json) {
    for (const Job& j : jobs) print_job_json(j, options.path);
    nlohmann::json summary;
    summary["command"] = "update";
    summary["summary"] = nlohmann::json::array();
    for (const Job& j : jobs) {
      nlohmann::json row;
      row["port"] = display_utf8(j.port);
      row["location"] = nullable(j.identity.location);
      row["serial_number"] = nullable(serial_number(j));
      row["result"] = result_text(j);
      row["report"] = j.report && !j.report->error ? nlohmann::json(display_utf8(j.report->path))
                                                   : nlohmann::json(nullptr);
      summary["summary"].push_back(row);
    }
    summary["exit_status"] = status;
    print_json(summary);
  } else {
    std::printf("\n");
    print_summary(jobs);
    size_t failed = 0;
    std::string names;
    for (const Job& j : jobs) {
      if (!unsuccessful(j)) continue;
      ++failed;
      names += (names.empty() ? "" : ", ") + j.port;
    }
    if (failed > 0)
      std::printf("%zu of %zu updates did not succeed: %s\n", failed, jobs.size(), names.c_str());
    else
      std::printf("all %zu updates successful\n", jobs.size());
  }
  return status;
}


namespace {

// The production log: one JSON line per update, appended and flushed to the
// disk as it is written, so that a crash of the station loses none.
class ProductionLog {
 public:
  bool open(const std::string& path, std::string& error) {
    if (file_.open(path, error)) return true;
    error = "cannot open " + escaped_name(path) + " for appending: " + error;
    return false;
  }
  void write(const nlohmann::json& line) {
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> lock(m_);
    std::string why;
    if (!file_.append(text, why))
      std::fprintf(stderr, "mrxcli station: the production log could not be written: %s\n",
                   why.c_str());
  }

 private:
  std::mutex m_;
  AppendFile file_;
};

// The key of where an instrument sits: its location, else its port name.
std::string place_of(const ListedPort& p) {
  return p.identity.location.empty() ? "port " + p.name : "location " + p.identity.location;
}

// What the station remembers: the instruments updated in this run and the
// places where an update runs now.
struct StationState {
  std::mutex m;
  std::set<std::string> busy;          // places with an update running
  std::set<std::string> done_serials;  // serial numbers the application gave after success
  std::set<std::string> done_places;   // places of successes whose serial number was unknown
  std::vector<std::unique_ptr<Job>> jobs;
};

// The application's own "sn" and "vr", asked before the update: which
// instrument this is. Empty when it does not answer as the application.
void ask_identity(const std::string& port, std::string& sn, std::string& vr) {
  Link link(platform_serial_backend(), real_clock());
  if (!link.OpenCom(port)) return;
  const std::string op = op_mach_command();
  link.mrx_cmd(op.c_str(), 2);
  link.mrx_cmd("md mach\r", 2);
  if (std::string(link.mrx_cmd("ver\r", 2)) == "?") {
    sn = link.mrx_cmd("sn\r", 2);
    vr = link.mrx_cmd("vr\r", 2);
    link.mrx_cmd("md con\r", 2);
  }
  link.CloseCom();
}

}  // namespace

int station(const StationOptions& options) {
  StopRequest stop;
  StopSignals signals(stop);

  const std::optional<std::string> folder = report_folder_here("station");
  if (!folder) return kExitNotStarted;
  const std::string& reportpath = *folder;
  std::string why;
  std::optional<UpdateStart> start = shared_start("station", options.path, reportpath);
  if (!start) return kExitNotStarted;
  const LoadfileText lines = std::move(start->lines);
  const std::string log_path =
      options.log_path.empty() ? reportpath + kPathSeparator + "station.jsonl" : options.log_path;
  ProductionLog production;
  if (!production.open(log_path, why)) {
    std::fprintf(stderr, "mrxcli station: %s\n", why.c_str());
    return kExitNotStarted;
  }

  Console console(false, 64);
  StationState state;
  StopRequest worker_stop;
  std::atomic<int> running{0};
  std::vector<std::thread> workers;
  auto watch = make_hotplug_watch();

  auto scan = [&]() {
    PortList list;
    std::string selport;
    try {
      scan_platform(list, selport);
    } catch (const std::exception& e) {
      console.say(std::string("mrxcli station: port scan: ") + e.what());
      return std::vector<ListedPort>{};
    }
    return listed_ports(list);
  };
  auto key = [](const ListedPort& p) { return p.name + "\n" + p.identity.location; };

  std::set<std::string> seen;
  for (const ListedPort& p : scan()) {
    seen.insert(key(p));
    console.say("present at the start, not updated: " + described(p) +
                " (plug it in again to update it)");
  }
  console.say("mrxcli station: waiting for instruments (" + escaped_name(options.path) +
              "); results in " + escaped_name(log_path) + "; Ctrl-C ends");

  std::map<std::string, std::chrono::steady_clock::time_point> settling;
  while (!stop.requested()) {
    watch->wait(1000);
    if (stop.requested()) break;
    std::set<std::string> now;
    std::set<std::string> listed_now;
    const auto t = std::chrono::steady_clock::now();
    for (const ListedPort& p : scan()) {
      now.insert(key(p));
      listed_now.insert(key(p));
      if (seen.count(key(p))) continue;
      // A port just added is given a second to settle (udev rules, the
      // driver) before it is opened.
      auto [it, fresh] = settling.emplace(key(p), t);
      if (fresh || t - it->second < std::chrono::seconds(1)) {
        now.erase(key(p));
        continue;
      }
      settling.erase(it);
      const std::string place = place_of(p);
      std::lock_guard<std::mutex> lock(state.m);
      if (state.busy.count(place)) continue;  // its own update's restart
      state.busy.insert(place);
      auto job = std::make_unique<Job>();
      job->port = p.name;
      job->identity = p.identity;
      job->slot = state.jobs.size() % 64;
      job->prefix = "[" + short_name(p.name) + "] ";
      Job& j = *job;
      state.jobs.push_back(std::move(job));
      console.say(j.prefix + "plugged in: " + described(p));
      ++running;
      workers.emplace_back([&, place, jp = &j] {
        struct Done {
          std::atomic<int>& n;
          ~Done() { --n; }
        } done{running};
        Job& j = *jp;
        std::string sn_before, vr_before;
        ask_identity(j.port, sn_before, vr_before);
        const bool known = !sn_before.empty() && sn_before != "?";
        if (known) j.serial_before = sn_before;
        {
          std::lock_guard<std::mutex> lock(state.m);
          if ((known && state.done_serials.count(sn_before)) ||
              (!known && state.done_places.count(place))) {
            console.say(j.prefix + "already updated in this run (" +
                        (known ? "serial number " + sn_before : place) + "): not again");
            j.status = -1;
            state.busy.erase(place);
            return;
          }
        }
        j.started = true;
        NamedPorts ports(j.port);
        WorkerBindings ui(j, lines, ports, reportpath, console);
        for (const std::string& line : start->log) ui.RichEdit1Add(line);
        try {
          ports.scan();
          Link link(platform_serial_backend(), real_clock());
          const bool ok = run_update(ui, link, ports.selector(), options.path, &worker_stop);
          j.status = !ok ? kExitFailed : (j.report && j.report->error ? kExitReportNotSaved : 0);
        } catch (const std::exception& e) {
          ui.tell(std::string("the update ended on an error: ") + e.what());
          j.status = kExitFailed;
        }
        const std::string sn_after = field(j.log, "serial number: ");
        nlohmann::json line;
        line["date"] = utc_timestamp();
        line["port"] = display_utf8(j.port);
        line["location"] = nullable(j.identity.location);
        line["serial_number"] = nullable(!sn_after.empty() ? sn_after : known ? sn_before : "");
        line["usb_serial"] = nullable(j.identity.serial);
        line["version_before"] = nullable(vr_before);
        line["version_after"] = nullable(field(j.log, "application version: "));
        line["result"] = result_text(j);
        line["report"] = j.report && !j.report->error ? nlohmann::json(display_utf8(j.report->path))
                                                      : nlohmann::json(nullptr);
        production.write(line);
        console.say(j.prefix + "result: " + result_text(j));
        std::lock_guard<std::mutex> lock(state.m);
        if (j.status == 0 || j.status == kExitReportNotSaved) {
          if (!sn_after.empty() && sn_after != "?") state.done_serials.insert(sn_after);
          else state.done_places.insert(place);
        }
        state.busy.erase(place);
      });
    }
    seen = now;
    for (auto it = settling.begin(); it != settling.end();)
      it = listed_now.count(it->first) ? std::next(it) : settling.erase(it);  // gone again
  }
  join_workers(workers, running, stop, worker_stop, console);
  console.finish();

  std::vector<Job> ran;
  for (const auto& j : state.jobs) {
    if (j->status != -1) ran.push_back(*j);
  }
  std::printf("\n");
  if (ran.empty()) {
    std::printf("no instrument was updated\n");
    return 0;
  }
  print_summary(ran);
  bool any_failed = false;
  for (const Job& j : ran) any_failed = any_failed || (j.status != 0 && j.status != kExitReportNotSaved);
  return any_failed ? kExitFailed : 0;
}

}  // namespace mrx::cli
