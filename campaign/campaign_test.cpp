// The campaign's own parts: its loadfiles, which the tool must accept as
// they are, and runs that replay from the seed alone.
#include "campaign/campaign.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "campaign/loadfile_gen.h"
#include "loadfile/image.h"
#include "loadfile/srec.h"

namespace mrx::campaign {
namespace {

TEST(CampaignLoadfile, TheToolAcceptsItWithTheSameCrc) {
  // Two CRC engines that share nothing: the simulator's made the S0
  // record, the tool's checks it.
  for (const auto& [records, bytes] : {std::pair{1, 16}, {200, 16}, {57'344, 16}, {1000, 32},
                                       {28'672, 32}}) {
    SCOPED_TRACE(std::to_string(records) + " x " + std::to_string(bytes));
    std::mt19937_64 rng(records);
    const GenLoadfile f = make_loadfile(records, bytes, rng);
    ASSERT_EQ(f.lines.size(), static_cast<size_t>(records) + 2);
    Image image;
    const LoadResult r = read_loadfile(f.lines, image, kApplicationWindow);
    ASSERT_EQ(r.status, SR_OK);
    EXPECT_EQ(image_crc(image), f.crc);
    EXPECT_TRUE(loadfile_accepted(r, f.crc));
  }
  // A full image leaves not one byte blank at its end.
  std::mt19937_64 rng(3);
  const GenLoadfile full = make_loadfile(max_records(16), 16, rng);
  EXPECT_EQ(full.records, 0xE0000 / 16);
  EXPECT_EQ(full.lines[full.lines.size() - 2].substr(0, 12), "S315080FFFF0");
}

// A log without the lines that name the campaign's working folder.
std::vector<std::string> without_folders(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& line : log)
    if (line.rfind("loadfile: ", 0) != 0 && line.rfind("report: ", 0) != 0) out.push_back(line);
  return out;
}

TEST(Campaign, RunsReplayFromTheSeedAloneAndTheExhaustiveModeMissesNothing) {
  Settings s;
  s.seed = 11;
  s.max_records = 300;
  Campaign a(s);
  std::string why;
  ASSERT_TRUE(a.ready(why)) << why;
  std::set<std::string> kinds;
  for (int run = 0; run < 200; ++run) {
    const Plan p = a.draw(run);
    kinds.insert(p.fault);
    EXPECT_GE(p.records, 3);
    EXPECT_LE(p.records, 300);
  }
  EXPECT_EQ(kinds.size(), fault_kinds().size()) << "every kind drawn in 200 runs";
  // The same run of the same seed, drawn alone in another campaign, is the same.
  Campaign b(s);
  for (int run : {0, 57, 199}) {
    const Plan x = a.draw(run), y = b.draw(run);
    EXPECT_EQ(x.fault, y.fault);
    EXPECT_EQ(x.at, y.at);
    EXPECT_EQ(x.records, y.records);
    EXPECT_EQ(x.content_seed, y.content_seed);
    const RunResult rx = a.run(x), ry = b.run(y);
    ASSERT_FALSE(rx.log.empty());
    EXPECT_EQ(without_folders(rx.log), without_folders(ry.log));
    EXPECT_TRUE(rx.violations.empty() && ry.violations.empty());
    EXPECT_EQ(rx.flash_crc, ry.flash_crc);
  }
  // A power loss at every command line and a flipped byte in every record.
  const std::vector<Plan> all = a.exhaustive();
  std::set<int> lines, records;
  for (const Plan& p : all) {
    if (p.fault == "power-loss") lines.insert(p.faults.power_loss);
    if (p.fault == "flip-record") records.insert(p.faults.flip_record);
  }
  EXPECT_EQ(records.size(), 200u);
  EXPECT_EQ(*records.rbegin(), 200);
  EXPECT_EQ(lines.size(), all.size() - 200);
  EXPECT_GT(lines.size(), 220u);
}

}  // namespace
}  // namespace mrx::campaign
