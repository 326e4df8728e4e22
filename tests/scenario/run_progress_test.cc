// The throughput and the remaining time on the current row every five seconds of simulated
// time, and the keep-alive refresh of column 80 in a Windows 9x DOS box. The screen is looked at
// each time the run loop polls the keyboard before a block: poll k shows the row as block k - 1
// left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;

// Blocks of 64 sectors taking 31.1 ms each: block 159 ends at 4.976 s, block 160 at 5.007 s,
// so the interval ends at block 160 with 160 blocks (5 MiB) behind it: 1.000 MB/s.
constexpr char kBlocksOf31ms[] = "latency=31.1,rate=1000000";

// A Read over 0..last, stopped by Esc once `stop_after` seconds have passed.
Dialog TimedRead(uint64_t last, const std::string& drive_items, const std::string& stop_after) {
  Dialog d;
  d.drives = {"sectors=" + std::to_string(last + 1) + "," + drive_items};
  d.first = "0";
  d.last = std::to_string(last);
  d.operation = ReadKeys();
  d.run_keys = "<wait " + stop_after + "><Esc>";
  return d;
}

std::string Figures(const std::string& header, const std::string& rate,
                    const std::string& remaining) {
  std::string row = At(header, 58, rate + " MB/s");
  return remaining.empty() ? row : At(row, 72, remaining);
}

TEST(RunProgressTest, AfterFiveSecondsTheRateAndEachFormOfTheRemainingTime) {
  struct Case {
    uint64_t behind;  // sectors from the first sector of block 160 to the last of the range
    std::string remaining;
  };
  // r = behind / 10240 sectors * 5 s.
  const std::vector<Case> cases = {
      {2000, "0 secs"},                    // 0.977 s
      {94003, "45 secs"},                  // 45.899 s
      {122675, "59 secs"},                 // 59.899 s
      {122880, "1:00 m"},                  // 60 s
      {256000, "2:05 m"},                  // 125 s
      {1484800, "12:05 m"},                // 725 s
      {7372800, "1:00 h"},                 // 3600 s
      {7628800, "1:02 h"},                 // 3725 s
      {176947200, "1 d 0"},                // 86400 s
      {204800000, "1 d 3"},                // 100000 s: 1 d 3 h 46 min 40 s
      {2 * 176947200 + 1228800, "2 d 0"},  // 2 d 10 min
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remaining);
    const uint64_t last = 10240 + c.behind;
    const WatchedRun w = RunWatched(TimedRead(last, kBlocksOf31ms, "5.02"));
    ASSERT_EQ(w.run->exit_code, 0);
    const std::vector<Poll>& polls = w.Polls();
    ASSERT_GT(polls.size(), 162u);
    // Up to block 159 the row holds nothing but the header line.
    EXPECT_EQ(polls[160].row, Header("Lese", 0, 64, 159 * 64));
    EXPECT_EQ(polls[161].row, Figures(Header("Lese", 0, 64, 10240), "1.000", c.remaining));
    // The next header line is written over the start of the row; the figures stay.
    EXPECT_EQ(polls[162].row, Figures(Header("Lese", 0, 64, 10304), "1.000", c.remaining));
    EXPECT_EQ(w.run->state->lastRate, 1.0);
  }
}

// Five MiB in the nominal five seconds are 1.000 MB/s with every sector size: 160 blocks of
// 32 KiB, whether of 64, 32, 16 or 8 sectors.
TEST(RunProgressTest, TheRateDoesNotDependOnTheSectorSize) {
  struct Case {
    std::string size_switch;
    uint32_t sector_bytes;
    uint32_t per_block;
  };
  const std::vector<Case> cases = {
      {"", 512, 64}, {"/1K", 1024, 32}, {"/2K", 2048, 16}, {"/4K", 4096, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sector_bytes);
    // Twice the sectors of the first interval to go: 10 s.
    Dialog d =
        TimedRead(160 * c.per_block * 3 - 1,
                  std::string(kBlocksOf31ms) + ",ss=" + std::to_string(c.sector_bytes), "5.2");
    d.size_switch = c.size_switch;
    const WatchedRun w = RunWatched(d);
    const std::vector<Poll>& polls = w.Polls();
    ASSERT_GT(polls.size(), 161u);
    EXPECT_EQ(polls[160].row, Header("Lese", 0, c.per_block, 159 * c.per_block));
    EXPECT_EQ(polls[161].row,
              Figures(Header("Lese", 0, c.per_block, 160 * c.per_block), "1.000", "9 secs"));
  }
}

// The last block, of one sector, has a shorter header line than block 160 before it, which
// ended the interval: its row shows the new header and the figures, and nothing of the old one.
TEST(RunProgressTest, AShorterHeaderLineKeepsTheFigures) {
  Dialog d = TimedRead(10304, kBlocksOf31ms, "60");
  d.run_keys = "";
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  // 64 sectors to go at 10240 sectors in five seconds: 0.03 s.
  EXPECT_EQ(RunRows(r),
            Concat({{Figures(Header("Lese", 0, 1, 10304), "1.000", "0 secs"), ""}, Summary(0, 0)}));
}

// A huge drive read slowly: years to go. The days form would reach column 80 and push the
// cursor to the next row; its hours are left out, and the next header line takes the same row.
TEST(RunProgressTest, ARemainingTimeOfYearsKeepsToItsRow) {
  // 2^40 sectors; blocks of 140 ms, just no delay: the interval ends at block 35 with 35 blocks
  // behind it, 0.219 MB/s, and (2^40 - 2240) / 2240 * 5 s to go: 28405 days and 20 hours.
  Dialog d;
  d.drives = {"sectors=1099511627776,latency=140,rate=1000000"};
  d.operation = ReadKeys();
  d.run_keys = "<wait 5.5><Esc>";
  const WatchedRun w = RunWatched(d);
  const std::vector<Poll>& polls = w.Polls();
  ASSERT_GT(polls.size(), 37u);
  EXPECT_EQ(polls[36].row, Figures(Header("Lese", 0, 64, 2240), "0.219", "28405 d"));
  EXPECT_NE(polls[36].column, 1);
  EXPECT_EQ(polls[37].row, Figures(Header("Lese", 0, 64, 2304), "0.219", "28405 d"));
  const std::vector<std::string> rows = w.run->RecordRows();
  EXPECT_EQ(
      std::count_if(rows.begin(), rows.end(),
                    [](const std::string& row) { return row.find("MB/s") != std::string::npos; }),
      1)
      << "the figures stand on one row only";
}

TEST(RunProgressTest, TheNextIntervalClearsTheFiguresOfTheLastOne) {
  // Blocks 0-160 take 31.1 ms, then 10 ms: the second interval ends at block 660. Behind it are
  // 500 blocks, 160 to 659 (block 160 ended the first interval and was added after it): 3.125
  // MB/s, and 1452800 sectors to go: 227 s.
  const WatchedRun w =
      RunWatched(TimedRead(1495040, "latency=10,rate=1000000,slow=0-10303:21.1", "10.02"));
  const std::vector<Poll>& polls = w.Polls();
  ASSERT_GT(polls.size(), 661u);
  EXPECT_EQ(polls[161].row, Figures(Header("Lese", 0, 64, 10240), "1.000", "12:05 m"));
  EXPECT_EQ(polls[660].row, Figures(Header("Lese", 0, 64, 659 * 64), "1.000", "12:05 m"));
  EXPECT_EQ(polls[661].row, Figures(Header("Lese", 0, 64, 42240), "3.125", "3:47 m"));
}

// Blocks 0-47 take 100 ms and the later ones 10 ms: block 66 ends at 4.99 s after the start of
// the interval, block 67 at 5.00 s. The interval ends at block 67 whatever the minute does.
TEST(RunProgressTest, TheIntervalEndsAtFiveSecondsAlsoAcrossAChangeOfMinute) {
  const std::vector<std::string> clocks = {
      "", "00:00:12.00", "00:00:55.00", "00:00:58.00", "00:00:59.99", "00:59:57.50"};
  for (const std::string& clock : clocks) {
    SCOPED_TRACE("clock " + clock);
    Dialog d = TimedRead(99999, "latency=10,rate=1000000,slow=0-3071:90", "5.1");
    d.clock = clock;
    const WatchedRun w = RunWatched(d);
    const std::vector<Poll>& polls = w.Polls();
    ASSERT_GT(polls.size(), 68u);
    EXPECT_EQ(polls[67].row, Header("Lese", 0, 64, 66 * 64)) << "4.99 s: not yet";
    // 67 blocks of 32 KiB in the nominal five seconds; (99999 - 4288) / 4288 * 5 s to go.
    EXPECT_EQ(polls[68].row, Figures(Header("Lese", 0, 64, 67 * 64), "0.419", "1:51 m"));
  }
}

TEST(RunProgressTest, AnIntervalWithoutAFinishedBlockShowsZeroAndNoRemainingTime) {
  // Block 64 fails at once, and its retest verifies one sector each 100 ms: the fiftieth,
  // sector 113, ends five seconds after the report, with no block finished in between.
  Dialog d;
  d.drives = {"sectors=300,latency=100,flaky=64:1"};
  d.first = "0";
  d.last = "199";
  d.operation = TestKeys();
  const WatchedRun w = RunWatched(d);
  ASSERT_EQ(w.run->exit_code, 0);
  const std::vector<Poll>& polls = w.Polls();
  ASSERT_EQ(polls.size(), 4u);
  EXPECT_EQ(polls[2].row, At(Header("Teste", 0, 1, 127), 58, "0.000 MB/s"));
  // The interval began anew at sector 113; then the retested block and blocks 128 and 192 were
  // added.
  EXPECT_EQ(w.run->state->sectorsSinceProgress, 64 + 64 + 8);
}

TEST(RunProgressTest, NothingIsWrittenWithinFiveSecondsOfAReport) {
  // A delay at block 100 restarts the interval: the figures come five seconds later, not at
  // block 160.
  const WatchedRun w =
      RunWatched(TimedRead(99999, std::string(kBlocksOf31ms) + ",slow=6400:200", "9"));
  const std::vector<Poll>& polls = w.Polls();
  ASSERT_GT(polls.size(), 265u);
  EXPECT_EQ(polls[101].row, "") << "the report ended block 100's row";
  for (size_t k = 102; k < 262; ++k) {
    ASSERT_EQ(polls[k].row.size(), Header("Lese", 0, 64, (k - 1) * 64).size()) << "poll " << k;
  }
  // Block 100 ends at 3.341 s (3.34 read); five seconds later is 8.34, reached by block 261.
  // Behind it: blocks 100 (added after its report) to 260, 161 blocks.
  EXPECT_EQ(polls[262].row.substr(57, 10), "1.006 MB/s");
}

// A run in a Windows 9x DOS box blanks column 80 each time five hundredths have passed since the
// last refresh, leaving the cursor there; outside a box column 80 is never touched.
TEST(RunProgressTest, TheKeepAliveRefreshOnlyInAWindows9xDosBox) {
  struct Case {
    std::string comspec;
    std::string clock;  // the box's boot warning sounds 0.1 s before the run starts
    bool box;
  };
  const std::vector<Case> cases = {
      {"C:\\WINDOWS\\COMMAND.COM", "", true},             // k = 10
      {"C:\\WINDOWS\\COMMAND.COM", "00:00:00.30", true},  // k = 40: 44 no, 45 yes
      {"c:\\win98\\command.com", "00:00:00.87", true},    // k = 97: 2 of the next second is due
      {"C:\\DOS\\COMMAND.COM", "", false},
      {"A:\\COMMAND.COM", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comspec + " " + c.clock);
    // Blocks of 10 ms: each fifth block is due.
    Dialog d;
    d.drives = {"sectors=6400,latency=10,rate=1000000"};
    d.comspec = c.comspec;
    d.clock = c.clock;
    d.first = "0";
    d.last = "6399";
    d.operation = ReadKeys();
    const WatchedRun w = RunWatched(d);
    ASSERT_EQ(w.run->exit_code, 0) << w.run->problem;
    EXPECT_EQ(w.run->state->windows9xBox, c.box);
    const std::vector<Poll>& polls = w.Polls();
    ASSERT_EQ(polls.size(), 100u);
    for (size_t k = 0; k < polls.size(); ++k) {
      const bool refreshed = c.box && k > 0 && k % 5 == 0;
      EXPECT_EQ(polls[k].column == 80, refreshed) << "poll " << k;
      if (k > 0) {
        EXPECT_EQ(polls[k].row, Header("Lese", 0, 64, (k - 1) * 64)) << "poll " << k;
      }
    }
  }
}

}  // namespace
}  // namespace zeb
