// mrxcampaign: the fault campaign (scripts/campaign runs it).
//
//   mrxcampaign [--runs N] [--seed S] [--only RUN] [--json FILE]
//               [--dump-flash DIR] [--exhaustive] [--max-records N]
//
// Every run: a loadfile, a fault kind and a moment drawn from the seed and
// the run's number; the update with that fault; after a failure, a
// fault-free recovery update. Exit 0 when every promise held, 1 on any
// violation, 2 on a usage error.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "campaign/campaign.h"

namespace {

using mrx::campaign::Campaign;
using mrx::campaign::Plan;
using mrx::campaign::RunResult;

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

// Bytes that are not UTF-8 (an instrument's noise) read as Latin-1.
std::string utf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct Tally {
  int runs = 0, successes = 0, failures = 0, recovered = 0;
  double longest_s = 0;
};

int run(int argc, char** argv) {
  CLI::App app{"mrxcampaign: the update against the simulated instrument with a fault in every "
               "run, in virtual time; checks that no update reports a false success and that "
               "every failure is recovered by a fault-free update."};
  int runs = -1;
  uint64_t seed = 0;
  bool seeded = false;
  int only = -1;
  std::string json_path, dump_dir;
  bool exhaustive = false;
  int max_records = 0;
  app.add_option("--runs", runs, "random runs (default 1000, none with --exhaustive alone)")
      ->check(CLI::Range(0, 10'000'000));
  app.add_option_function<uint64_t>(
      "--seed", [&](uint64_t s) { seed = s, seeded = true; }, "the seed (default: a random one)");
  app.add_option("--only", only, "only this run of the seed (to replay it; the exhaustive runs are numbered from 1000000, with --exhaustive, the kept cases from 2000000)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--json", json_path, "write every run, the table and the violations here");
  app.add_option("--dump-flash", dump_dir,
                 "write the application flash after the run as DIR/run-N.bin for a sample "
                 "(every fault kind, every violation, at least 20 runs)");
  app.add_flag("--exhaustive", exhaustive,
               "a 200-record loadfile with the power lost at every command line and a "
               "flipped byte in every record");
  app.add_option("--max-records", max_records, "largest loadfile drawn (default: a full image)")
      ->check(CLI::Range(3, 1'000'000));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;  // --help: 0; a usage error: 2
  }

  if (!seeded) seed = std::random_device{}() % 1'000'000;
  if (runs < 0) runs = exhaustive && only < 0 ? 0 : 1000;
  if (!dump_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dump_dir, ec);
    if (ec) {
      std::fprintf(stderr, "mrxcampaign: cannot make %s: %s\n", dump_dir.c_str(),
                   ec.message().c_str());
      return 2;
    }
  }

  // The JSON file is opened now: a long campaign does not end in a file
  // that cannot be written.
  std::ofstream json_file;
  if (!json_path.empty()) {
    json_file.open(json_path, std::ios::trunc);
    if (!json_file) {
      std::fprintf(stderr, "mrxcampaign: cannot write %s\n", json_path.c_str());
      return 2;
    }
  }

  mrx::campaign::Settings settings;
  settings.seed = seed;
  settings.max_records = max_records;
  settings.keep_flash = !dump_dir.empty();
  Campaign campaign(settings);
  std::string why;
  if (!campaign.ready(why)) {
    std::fprintf(stderr, "mrxcampaign: %s\n", why.c_str());
    return 2;
  }

  std::vector<Plan> plans;
  for (const Plan& p : campaign.kept()) plans.push_back(p);
  if (exhaustive) {
    for (Plan p : campaign.exhaustive()) {
      p.run += 1'000'000;  // apart from the random runs
      plans.push_back(p);
    }
  }
  if (only >= 0) {
    plans.clear();
    if (only >= 2'000'000) {
      for (const Plan& p : campaign.kept())
        if (p.run == only) plans.push_back(p);
    } else if (only >= 1'000'000 && exhaustive) {
      for (const Plan& p : campaign.exhaustive())
        if (p.run + 1'000'000 == only) plans.push_back(p), plans.back().run = only;
    } else {
      plans.push_back(campaign.draw(only));
    }
  } else {
    for (int r = 0; r < runs; ++r) plans.push_back(campaign.draw(r));
  }

  const bool tty = isatty(2) != 0;
  std::printf("mrxcampaign: seed %llu, %zu run%s%s\n", static_cast<unsigned long long>(seed),
              plans.size(), plans.size() == 1 ? "" : "s", exhaustive ? " (exhaustive included)" : "");
  std::fflush(stdout);

  const auto t0 = std::chrono::steady_clock::now();
  nlohmann::json out;
  out["seed"] = seed;
  out["runs"] = nlohmann::json::array();
  out["violations"] = nlohmann::json::array();
  std::map<std::string, Tally> tally;
  std::set<std::string> dumped_kinds;
  const size_t every = std::max<size_t>(1, plans.size() / 20);
  int violations = 0;
  for (size_t i = 0; i < plans.size(); ++i) {
    const Plan& plan = plans[i];
    const RunResult r = campaign.run(plan);
    Tally& t = tally[plan.fault];
    ++t.runs;
    if (r.outcome == "success") ++t.successes;
    else ++t.failures;
    if (r.recovered.value_or(false)) ++t.recovered;
    t.longest_s = std::max(t.longest_s, r.virtual_s);

    nlohmann::json j;
    j["run"] = plan.run;
    j["fault"] = plan.fault;
    j["at"] = utf8(plan.at);
    j["records"] = plan.records;
    j["outcome"] = r.outcome;
    j["flash_crc"] = hex8(r.flash_crc);
    j["loadfile_crc"] = hex8(r.loadfile_crc);
    j["permanent"] = plan.permanent;
    if (plan.kept) j["kept"] = true;
    j["recovered"] = r.recovered ? nlohmann::json(*r.recovered) : nlohmann::json(nullptr);
    j["unacknowledged_records"] =
        r.unacknowledged ? nlohmann::json(*r.unacknowledged) : nlohmann::json(nullptr);
    j["virtual_s"] = std::round(r.virtual_s * 1000) / 1000;
    out["runs"].push_back(j);

    if (only >= 0) {
      // A replayed run shows what happened.
      std::printf("run %d: %s at %s, %d records of %d bytes\n", plan.run, plan.fault.c_str(),
                  plan.at.c_str(), plan.records, plan.bytes_per_record);
      for (const std::string& line : r.log) std::printf("  %s\n", line.c_str());
      if (!r.recovery_log.empty()) std::printf("recovery:\n");
      for (const std::string& line : r.recovery_log) std::printf("  %s\n", line.c_str());
    }
    for (const std::string& v : r.violations) {
      ++violations;
      if (tty) std::fprintf(stderr, "\r\x1b[K");
      const std::string limit =
          max_records > 0 ? " --max-records " + std::to_string(max_records) : "";
      std::printf("VIOLATION run %d (%s at %s, %d records): %s\n    replay: --seed %llu --only %d%s\n",
                  plan.run, plan.fault.c_str(), plan.at.c_str(), plan.records, v.c_str(),
                  static_cast<unsigned long long>(seed), plan.run,
                  plan.run >= 2'000'000   ? ""
                  : plan.run >= 1'000'000 ? " --exhaustive"
                                          : limit.c_str());
      out["violations"].push_back({{"run", plan.run}, {"fault", plan.fault},
                                   {"at", utf8(plan.at)}, {"what", utf8(v)}});
    }
    std::fflush(stdout);
    if (!dump_dir.empty() && !r.flash.empty() &&
        (!r.violations.empty() || dumped_kinds.insert(plan.fault).second || i % every == 0)) {
      const std::string file = dump_dir + "/run-" + std::to_string(plan.run) + ".bin";
      std::ofstream f(file, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(r.flash.data()),
              static_cast<std::streamsize>(r.flash.size()));
      if (!f) {
        std::fprintf(stderr, "mrxcampaign: cannot write %s\n", file.c_str());
        return 2;
      }
    }
    if (tty) {
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::fprintf(stderr, "\r%zu of %zu runs, %d violations, %.0f s\x1b[K", i + 1,
                   plans.size(), violations, secs);
      std::fflush(stderr);
    }
  }
  if (tty) std::fprintf(stderr, "\r\x1b[K");
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::printf("\n%-20s %6s %9s %8s %9s %12s\n", "fault", "runs", "successes", "failures",
              "recovered", "longest (s)");
  nlohmann::json by_fault = nlohmann::json::object();
  for (const std::string& kind : mrx::campaign::fault_kinds()) {
    auto it = tally.find(kind);
    if (it == tally.end()) continue;
    const Tally& t = it->second;
    std::printf("%-20s %6d %9d %8d %9d %12.1f\n", kind.c_str(), t.runs, t.successes, t.failures,
                t.recovered, t.longest_s);
    by_fault[kind] = {{"runs", t.runs},           {"successes", t.successes},
                      {"failures", t.failures},   {"recovered", t.recovered},
                      {"longest_virtual_s", std::round(t.longest_s * 1000) / 1000}};
  }
  out["by_fault"] = by_fault;
  std::printf("\n%zu run%s in %.1f s wall time, %d violation%s\n", plans.size(),
              plans.size() == 1 ? "" : "s", wall, violations, violations == 1 ? "" : "s");

  if (!json_path.empty()) {
    json_file << out.dump(1) << "\n";
    json_file.close();
    if (!json_file) {
      std::fprintf(stderr, "mrxcampaign: cannot write %s\n", json_path.c_str());
      return 2;
    }
  }
  return violations > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mrxcampaign: %s\n", e.what());
  }
  return 2;
}
