// The record of a run, built beside the program from the PC's observer streams: its events, the
// failed sectors, how far the run came and how it ended, on whole runs on the simulated PC; and
// the bad-sector map written from it.
#include "platform/linux/record/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/linux/record/run_log.h"
#include "platform/linux/record/run_report.h"
#include "platform/linux/record/sector_map.h"
#include "platform/linux/record/stamp_check.h"
#include "platform/sim/sim_stop.h"
#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;
using Kind = RecordEvent::Kind;

// Runs the dialog with a RunRecord attached from the start.
SimOutcome RunRecorded(const Dialog& d, RunRecord& record) {
  // The record is taken by reference and stays the caller's, so its events can be read after the
  // simulated PC has stopped. The state is set before the observer is added, so the first call
  // that arrives finds the run it belongs to.
  return RunDialogWith(d, [&record](RunState& st) {
    record.SetState(&st);
    st.pc.AddObserver(record);
  });
}

// An event as the tests write it: kind, drive, first sector, sectors, function, status.
struct Ev {
  Kind kind;
  int drive;
  uint64_t first, sectors;
  uint8_t function, status;
  bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ev& e) {
  // The bytes are widened to int, as a uint8_t would print as a character. Hex is switched on for
  // function and status only and back to decimal at the end, because the stream keeps the setting.
  return os << "{kind " << int(e.kind) << ", drive " << e.drive << ", " << e.first << "+"
            << e.sectors << ", fn " << std::hex << int{e.function} << ", status " << int{e.status}
            << std::dec << "}";
}
std::vector<Ev> Events(const RunRecord& record) {
  std::vector<Ev> all;
  for (const RecordEvent& e : record.Events()) {
    all.push_back({e.kind, e.drive, e.first_sector, e.sectors, e.function, e.status});
  }
  return all;
}
std::vector<std::pair<uint64_t, uint64_t>> Failed(const RunRecord& record) {
  // One named set, so that begin and end come from the same object. The pairs are half-open: {128,
  // 192} is sectors 128 to 191.
  const SectorSet failed = record.FailedSectors();
  return {failed.Ranges().begin(), failed.Ranges().end()};
}

Dialog TwoDrives(const std::string& first, const std::string& second, const std::string& op) {
  Dialog d;
  d.drives = {first, second};
  d.operation = op;
  return d;
}

TEST(RunRecordTest, EventsAndFailedSectorsOfEachOperation) {
  struct Case {
    std::string name;
    Dialog dialog;
    std::vector<Ev> events;
    std::vector<std::pair<uint64_t, uint64_t>> failed;
  };
  Dialog test;
  // Sectors go in requests of 64, so sector 1500 slows the block 1472-1535 and sector 2000 fails
  // the block 1984-2047.
  test.drives = {"sectors=3000,bad=100-101:10,bad=2000:04,slow=1500:300"};
  test.operation = TestKeys();
  test.run_keys = "<Enter>j<Enter><Enter><Enter>";  // sector 101 is overwritten
  Dialog overwrite;
  overwrite.drives = {"sectors=1000,wbad=130-131:03"};
  overwrite.operation = OverwriteKeys("", false);
  Dialog read_check;
  read_check.drives = {"sectors=200,bad=70:20"};
  read_check.operation = ReadCheckKeys("00", false);
  read_check.run_keys = "n";  // no wait at mismatches
  // A failing block is first recorded whole. Where single sectors were then retested, just the bad
  // ones remain in failed: {100, 102}, not {64, 128}, and 101 stays although its repair write
  // succeeded. The other operations here do not retest, so a bad sector 130 costs the block {128,
  // 192}. Copy and compare put both drives' sectors into one set. The last block of the compare is
  // short: 300 - 256 = 44 sectors.
  const std::vector<Case> cases = {
      {"test: each failing sector alone, the repair write, the delay",
       test,
       {{Kind::kFailure, 0, 64, 64, 0x44, 0x10},
        {Kind::kFailure, 0, 100, 2, 0x44, 0x10},  // the two retests in a row, one event
        {Kind::kRepair, 0, 101, 1, 0x43, 0x00},
        {Kind::kDelay, 0, 1472, 64, 0x44, 0x00},
        {Kind::kFailure, 0, 1984, 64, 0x44, 0x04},
        {Kind::kFailure, 0, 2000, 1, 0x44, 0x04}},
       {{100, 102}, {2000, 2001}}},
      {"overwrite: the block of a failed write",
       overwrite,
       {{Kind::kFailure, 0, 128, 64, 0x43, 0x03}},
       {{128, 192}}},
      {"read with check: a failed read, and the mismatch of every block read",
       read_check,
       {{Kind::kFailure, 0, 64, 64, 0x42, 0x20}},
       {{64, 128}}},
      {"copy: the failed read of the source and the failed write of the target",
       TwoDrives("sectors=1000,bad=10:10", "sectors=1000,wbad=500:CC", CopyKeys(1)),
       {{Kind::kFailure, 0, 0, 64, 0x42, 0x10}, {Kind::kFailure, 1, 448, 64, 0x43, 0xCC}},
       {{0, 64}, {448, 512}}},
      {"compare: the failed reads of either drive",
       TwoDrives("sectors=300,bad=299:10", "sectors=300,bad=5:10", CompareKeys(1)),
       {{Kind::kFailure, 1, 0, 64, 0x42, 0x10}, {Kind::kFailure, 0, 256, 44, 0x42, 0x10}},
       {{0, 64}, {256, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecord record;
    const SimOutcome r = RunRecorded(c.dialog, record);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::vector<Ev> events = Events(record);
    // Mismatches are checked on their own below.
    std::erase_if(events, [](const Ev& e) { return e.kind == Kind::kMismatch; });
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(Failed(record), c.failed);
    EXPECT_TRUE(record.SummaryShown());
    EXPECT_EQ(record.LastSectorDone(), static_cast<uint64_t>(r.State().lastSector));
    EXPECT_EQ(record.EndOf(RunEnd::Program(0), 0).how, RecordEnd::How::kSummary);
  }
}

TEST(RunRecordTest, MismatchesNameTheirSectorsAndFollowingOnesAreOneEvent) {
  // Read with check against fill byte 6C over an empty drive but for sectors 10 and 11, which
  // hold it: the sectors that differ, across the blocks' rows, in two events.
  std::vector<uint8_t> bytes(200 * 512, 0);
  std::fill(bytes.begin() + 10 * 512, bytes.begin() + 12 * 512, 0x6C);
  const ImageFile image(bytes);
  Dialog d;
  d.drives = {image.Drive()};
  // 150 of the 200 sectors are read, in blocks 0-63, 64-127 and 128-149. The matching sectors 10
  // and 11 split the mismatches into 0-9 and 12-149; the second event runs across two block
  // borders.
  d.last = "149";
  d.operation = ReadCheckKeys("6C", false);
  d.run_keys = "n";
  RunRecord record;
  const SimOutcome r = RunRecorded(d, record);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Events(record), (std::vector<Ev>{{Kind::kMismatch, 0, 0, 10, 0x42, 0},
                                             {Kind::kMismatch, 0, 12, 138, 0x42, 0}}));
  EXPECT_TRUE(Failed(record).empty()) << "a mismatch is no failed sector";
  // 10 + 138 sectors, while the program counts a block once however many of its sectors differ,
  // which gives 3.
  EXPECT_EQ(record.Counts().mismatching_sectors, 148u);
  EXPECT_EQ(r.State().mismatchCount, 3) << "the summary still counts the blocks";
  EXPECT_FALSE(record.Content()) << "no verdict without stamps";
}

TEST(RunRecordTest, ABlockWhoseReadFailedIsOneMismatchOutsideTheTallies) {
  // The first block's read fails and its empty buffer is compared; the second holds the fill.
  std::vector<uint8_t> bytes(128 * 512, 0x6C);
  std::fill(bytes.begin(), bytes.begin() + 64 * 512, 0);
  const ImageFile image(bytes);
  Dialog d;
  // Sector 10 fails with status 10 hex, and with it the whole request for sectors 0-63.
  d.drives = {image.Drive("bad=10:10")};
  d.operation = ReadCheckKeys("6C", false);
  d.run_keys = "n";
  RunRecord record;
  const SimOutcome r = RunRecorded(d, record);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(record.Events().size(), 2u);
  EXPECT_EQ(record.Events()[0].kind, Kind::kFailure);
  EXPECT_EQ(record.Events()[1].kind, Kind::kMismatch);
  // The flag marks a mismatch that merely follows from the failed read; its sectors are counted as
  // failed and not a second time as mismatching.
  EXPECT_TRUE(record.Events()[1].read_failed);
  EXPECT_EQ(record.Counts().mismatching_sectors, 0u);
  EXPECT_EQ(record.Counts().failed_sectors, 64u);
  EXPECT_TRUE(record.MismatchedSectors().Ranges().empty());
}

// A card that claims `claimed` sectors and has `real`, after an Overwrite with stamps and fill
// byte 6C: every address reaches sector s modulo `real`, which keeps the last stamp written there.
std::vector<uint8_t> WrappedCard(uint64_t claimed, uint64_t real) {
  std::vector<uint8_t> bytes(claimed * 512, 0x6C);
  for (uint64_t s = 0; s < claimed; ++s) {
    // The highest sector below claimed with the same remainder. With 300 over 100, sector 5 gives
    // 5 + (299 - 5) / 100 * 100 = 205, by integer division. With claimed equal to real the
    // quotient is 0 and the sector names itself. real must not be 0.
    const uint64_t last_writer = s % real + (claimed - 1 - s % real) / real * real;
    const std::string stamp = " " + std::to_string(last_writer) + " ";
    // The stamp starts at byte 16 with a blank on either side of the number; the other bytes keep
    // the fill, which StampHeld checks as well.
    std::copy(stamp.begin(), stamp.end(), bytes.begin() + s * 512 + 16);
  }
  return bytes;
}

TEST(RunRecordTest, AReadOfStampsEndsWithOneVerdict) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    ContentVerdict::Kind kind;
    uint64_t aliased, unstamped;
    std::optional<uint64_t> usable;
    std::vector<std::tuple<uint64_t, uint64_t, std::optional<uint64_t>>> mismatches;
  };
  // In the wrapped card sectors 0-99 and 100-199 both hold stamps 200-299, and only 200-299 hold
  // their own, so 200 are aliased. The event breaks at 100 because the stamp falls back from 299
  // to 200 there. Sectors 0 and 100 hold the same stamp, so they share storage and 100 sectors are
  // usable. An empty drive proves nothing about its size, so usable stays unset.
  const std::vector<Case> cases = {
      {"every sector its own stamp",
       WrappedCard(300, 300),
       ContentVerdict::Kind::kOwnStamps,
       0,
       0,
       std::nullopt,
       {}},
      {"300 sectors over 100",
       WrappedCard(300, 100),
       ContentVerdict::Kind::kAliased,
       200,
       0,
       100,
       {{0, 100, 200}, {100, 100, 200}}},
      {"nothing written",
       std::vector<uint8_t>(300 * 512),
       ContentVerdict::Kind::kNoStamps,
       0,
       300,
       std::nullopt,
       {{0, 300, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageFile image(c.bytes);
    Dialog d;
    d.drives = {image.Drive()};
    d.operation = ReadCheckKeys("6C", true);
    d.run_keys = "n";
    RunRecord record;
    const SimOutcome r = RunRecorded(d, record);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::tuple<uint64_t, uint64_t, std::optional<uint64_t>>> mismatches;
    for (const RecordEvent& e : record.Events()) {
      // holds is the stamp found in the event's first sector; the later sectors of the event hold
      // the numbers that follow.
      if (e.kind == Kind::kMismatch) mismatches.emplace_back(e.first_sector, e.sectors, e.holds);
    }
    EXPECT_EQ(mismatches, c.mismatches);
    const std::optional<ContentVerdict> v = record.Content();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, c.kind);
    EXPECT_EQ(v->checked, 300u);
    EXPECT_EQ(v->aliased, c.aliased);
    EXPECT_EQ(v->unstamped, c.unstamped);
    EXPECT_EQ(v->usable_sectors, c.usable);
  }
}

TEST(RunRecordTest, ARepeatThatSucceedsLeavesNoFailedSector) {
  // The read of sector 70 fails once; w at the wait prompt repeats it, and it succeeds.
  Dialog d;
  // flaky gives the sector, the number of failures and the status: sector 70 fails 1 time with 10
  // hex.
  d.drives = {"sectors=200,flaky=70:1:10"};
  d.wait_on_error = true;
  d.operation = ReadKeys();
  d.run_keys = "w";
  RunRecord record;
  const SimOutcome r = RunRecorded(d, record);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // The event stays as history, though the successful repeat takes the block out of the failed
  // set.
  EXPECT_EQ(Events(record), (std::vector<Ev>{{Kind::kFailure, 0, 64, 64, 0x42, 0x10}}));
  EXPECT_TRUE(Failed(record).empty());
}

TEST(RunRecordTest, HowFarTheRunCameAndHowItEnded) {
  struct Case {
    std::string name;
    std::string run_keys;
    // At 0.1 s a block the key comes at 0.35 s, during the fourth; a block under way is finished,
    // so 4 * 64 = 256 sectors are done and the last is 255. Unset when no block was done.
    std::optional<uint64_t> last_done;
    RecordEnd::How how;
    int code;
  };
  // Each block of 64 sectors takes 0.1 s more than its transfer.
  const std::vector<Case> cases = {
      {"Esc between blocks", "<wait 0.35><Esc>", 255, RecordEnd::How::kEsc, 0},
      {"Ctrl-Break between blocks", "<wait 0.35><Break>", 255, RecordEnd::How::kCtrlC, 255},
      {"Esc at the first prompt of the run", "", std::nullopt, RecordEnd::How::kEsc, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    d.drives = {"sectors=4000,slow=0-3999:100"};
    // An empty run_keys marks the case whose Esc comes in place of the operation's answers, before
    // any transfer.
    d.operation = c.run_keys.empty() ? "<Esc>" : ReadKeys();
    d.run_keys = c.run_keys;
    RunRecord record;
    const SimOutcome r = RunRecorded(d, record);
    ASSERT_EQ(r.status, c.code) << r.err << r.out;
    EXPECT_EQ(record.LastSectorDone(), c.last_done);
    EXPECT_FALSE(record.SummaryShown());
    // Code 0 is also what a full run returns, so EndOf has to tell Esc from the summary by what
    // the record saw.
    EXPECT_EQ(record.EndOf(RunEnd::Program(c.code), c.code).how, c.how);
  }
  RunRecord record;
  EXPECT_EQ(record.EndOf(RunEnd::Signal(SIGTERM), 143).how, RecordEnd::How::kSignal);
  EXPECT_EQ(record.EndOf(RunEnd::Signal(SIGTERM), 143).signal, SIGTERM);
  EXPECT_EQ(record.EndOf(RunEnd::OutOfMemory(), 1).how, RecordEnd::How::kOutOfMemory);
}

TEST(SectorSetTest, JoinsAndCuts) {
  struct Case {
    std::string name;
    std::vector<std::pair<bool, std::pair<uint64_t, uint64_t>>> steps;  // add?, [first, end)
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
  };
  // In one over several, [5, 25) bridges the gap and leaves one range from 0 to 30; cutting the
  // same span instead shortens both neighbours to {0, 5} and {25, 30}. Ranges that merely touch
  // join, so equal sets have equal lists.
  const std::vector<Case> cases = {
      {"touching ranges join", {{true, {0, 64}}, {true, {64, 128}}}, {{0, 128}}},
      {"apart", {{true, {0, 10}}, {true, {20, 30}}}, {{0, 10}, {20, 30}}},
      {"one over several", {{true, {0, 10}}, {true, {20, 30}}, {true, {5, 25}}}, {{0, 30}}},
      {"a hole cut out", {{true, {0, 64}}, {false, {10, 11}}}, {{0, 10}, {11, 64}}},
      {"cut across two", {{true, {0, 10}}, {true, {20, 30}}, {false, {5, 25}}}, {{0, 5}, {25, 30}}},
      {"removed whole", {{true, {0, 64}}, {false, {0, 64}}}, {}},
      {"empty ranges do nothing", {{true, {5, 5}}, {false, {3, 3}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectorSet set;
    for (const auto& [add, range] : c.steps) {
      add ? set.Add(range.first, range.second) : set.Remove(range.first, range.second);
    }
    EXPECT_EQ(
        (std::vector<std::pair<uint64_t, uint64_t>>(set.Ranges().begin(), set.Ranges().end())),
        c.ranges);
  }
}

TEST(SectorMapTest, StatusLineAndBlocksOverTheRange) {
  MapAreas failed;
  failed.failed.Add(100, 102);
  failed.failed.Add(5000, 5010);  // outside the range: left out
  // Failed alone means the sector was requested by itself, which the map shows as - for a bad
  // sector; without it the area would be * for a block that failed as a whole.
  failed.failed_alone = failed.failed;
  const std::string head = "# Mapfile\n";
  struct Case {
    std::string name;
    std::optional<uint64_t> last_done;
    bool finished;
    std::string body;
  };
  // Positions and sizes are bytes: sector 100 is 100 * 512 = 0xC800. The status line points one
  // past the last sector done, 1024 * 512 = 0x80000 in the second case, and to the end of the
  // range when finished. Known bad sectors keep their - even where nothing counts as done, and the
  // rest beyond the last done sector is ?.
  const std::vector<Case> cases = {
      {"finished", 2999, true,
       "0x00177000     +               1\n#      pos        size  status\n"
       "0x00000000  0x0000C800  +\n0x0000C800  0x00000400  -\n0x0000CC00  0x0016A400  +\n"},
      {"ended after sector 1023", 1023, false,
       "0x00080000     ?               1\n#      pos        size  status\n"
       "0x00000000  0x0000C800  +\n0x0000C800  0x00000400  -\n0x0000CC00  0x00073400  +\n"
       "0x00080000  0x000F7000  ?\n"},
      {"nothing done", std::nullopt, false,
       "0x00000000     ?               1\n#      pos        size  status\n"
       "0x00000000  0x0000C800  ?\n0x0000C800  0x00000400  -\n0x0000CC00  0x0016A400  ?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SectorMapText(MapRange{0, 2999, 512}, failed, c.last_done, c.finished, head),
              head + "# current_pos  current_status  current_pass\n" + c.body);
  }
  // A range that starts inside: positions count from the drive's start, in its sector size.
  EXPECT_EQ(SectorMapText(MapRange{101, 101, 4096}, failed, 101, true, ""),
            "# current_pos  current_status  current_pass\n0x00066000     +               1\n"
            "#      pos        size  status\n0x00065000  0x00001000  -\n");
  // No range settled: no data lines.
  EXPECT_EQ(SectorMapText(std::nullopt, failed, std::nullopt, false, ""),
            "# current_pos  current_status  current_pass\n0x00000000     ?               1\n"
            "#      pos        size  status\n");
}

TEST(SectorMapTest, EachAreaByWhatWasDoneToIt) {
  // A block failed whole at 64, of which Test retested 64 and 65 (65 passed) before it was
  // stopped; another failed whole at 192; 130-131 read but mismatched, as did 200 in the failed
  // block (the failure wins).
  MapAreas areas;
  // Sector 65 is in no set: it was retested and passed, and it shows as done because it lies below
  // the last sector done.
  areas.failed.Add(64, 65);
  areas.failed.Add(66, 128);
  areas.failed_alone.Add(64, 65);
  areas.failed.Add(192, 256);
  areas.mismatched.Add(130, 132);
  areas.mismatched.Add(200, 201);
  // With 1-byte sectors the positions are the sector numbers in hex: 0x42 is 66, and 0x3E sectors
  // reach to 128. Sector 200 gets no line of its own inside the * block.
  EXPECT_EQ(SectorMapText(MapRange{0, 299, 1}, areas, 255, false, ""),
            "# current_pos  current_status  current_pass\n0x00000100     ?               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00000040  +\n"
            "0x00000040  0x00000001  -\n"
            "0x00000041  0x00000001  +\n"
            "0x00000042  0x0000003E  *\n"
            "0x00000080  0x00000002  +\n"
            "0x00000082  0x00000002  -\n"
            "0x00000084  0x0000003C  +\n"
            "0x000000C0  0x00000040  *\n"
            "0x00000100  0x0000002C  ?\n");
  // Test stopped in the retest of the block at 64: what it found good there is done as well.
  MapAreas stopped;
  stopped.failed.Add(64, 65);
  stopped.failed.Add(66, 128);
  stopped.failed_alone.Add(64, 65);
  // Sector 65 lies beyond the last sector done, 63, so without this entry it would be ? and not +.
  stopped.passed_alone.Add(65, 66);
  EXPECT_EQ(SectorMapText(MapRange{0, 299, 1}, stopped, 63, false, ""),
            "# current_pos  current_status  current_pass\n0x00000040     ?               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00000040  +\n"
            "0x00000040  0x00000001  -\n"
            "0x00000041  0x00000001  +\n"
            "0x00000042  0x0000003E  *\n"
            "0x00000080  0x000000AC  ?\n");
}

TEST(StampCheckTest, StampHeld) {
  const auto image = [](const std::string& text, uint8_t fill) {
    std::vector<uint8_t> sector(512, fill);
    std::copy(text.begin(), text.end(), sector.begin() + 16);
    return sector;
  };
  // The stamp counts only if the sector fits it: a blank, digits without a leading zero (0 itself
  // is allowed), a blank, and the fill byte behind it to the end. The number must fit 64 bits; one
  // above the largest gives nothing, not a wrapped value. With a digit as fill byte the number
  // still ends at its blank, so 12 is read and the 3s after it are not.
  const struct {
    std::string name;
    std::vector<uint8_t> sector;
    uint8_t fill;
    std::optional<uint64_t> holds;
  } cases[] = {
      {"a stamp", image(" 6291456 ", 0x6C), 0x6C, 6291456},
      {"sector 0", image(" 0 ", 0x00), 0x00, 0},
      {"the largest number", image(" 18446744073709551615 ", 0x6C), 0x6C, UINT64_MAX},
      {"too large", image(" 18446744073709551616 ", 0x6C), 0x6C, std::nullopt},
      {"another fill byte", image(" 12 ", 0x6C), 0xA5, std::nullopt},
      {"a byte changed behind it",
       [&] {
         auto s = image(" 12 ", 0x6C);
         s[511] = 0;
         return s;
       }(),
       0x6C, std::nullopt},
      {"a leading zero", image(" 012 ", 0x6C), 0x6C, std::nullopt},
      {"no digits", image("  ", 0x6C), 0x6C, std::nullopt},
      {"no blank behind", image(" 12", 0x6C), 0x6C, std::nullopt},
      {"a digit as fill byte", image(" 12 ", '3'), '3', 12},
      {"a blank as fill byte", image(" 12 ", ' '), ' ', 12},
      {"zeros", std::vector<uint8_t>(512, 0), 0x00, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StampHeld(c.sector.data(), c.sector.size(), c.fill), c.holds);
  }
}

TEST(StampCheckTest, TheUsableSizeIsTheFirstSectorSharingStorageWithALowerOne) {
  const struct {
    std::string name;
    // A run is its first sector, its length and the stamp the first sector holds.
    std::vector<AliasRun> runs;
    // Two sectors share storage when one holds the other's stamp or both hold the same; the higher
    // one bounds the size. In the wrap, sectors 0 and 2097152 both hold 6291456, which gives
    // 2097152. Sector 1000 holding stamp 0 gives 1000, and sector 5 holding 900 gives 900, as the
    // stamp may be the higher of the two.
    uint64_t usable;
  } cases[] = {
      // 4 GiB over 1 GiB, as an Overwrite leaves it: three quarters hold the last quarter's.
      {"wrap over a quarter",
       {{0, 2097152, 6291456}, {2097152, 2097152, 6291456}, {4194304, 2097152, 6291456}},
       2097152},
      {"the upper half holds the lower's stamps", {{1000, 1000, 0}}, 1000},
      {"one sector holds a higher one's", {{5, 1, 900}}, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ContentVerdict v = JudgeContent(10'000'000, c.runs, 3);
    EXPECT_EQ(v.kind, ContentVerdict::Kind::kAliased);
    EXPECT_EQ(v.usable_sectors, c.usable);
  }
  EXPECT_EQ(JudgeContent(100, {}, 0).kind, ContentVerdict::Kind::kOwnStamps);
  // With no aliased run, a single unstamped sector among 100 is enough to withhold kOwnStamps.
  EXPECT_EQ(JudgeContent(100, {}, 1).kind, ContentVerdict::Kind::kNoStamps);
  // The fourth argument is the sector size, from which the text gets its bytes: 4 * 512 = 2048.
  EXPECT_EQ(VerdictText(JudgeContent(8, {{0, 4, 4}}, 0, 512)),
            "addresses wrap: sector 0 holds the stamp of sector 4; 4 of 8 sectors read hold "
            "another sector's stamp; usable size the stamps prove: 4 sectors, 2048 bytes");
}

TEST(RunReportTest, CountsSectorsBesideRequestsAndTimesTheRunApart) {
  // An Overwrite whose writes of 130-131 the host refuses, and a Test with two bad sectors.
  struct Case {
    std::string name;
    Dialog dialog;
    uint64_t failed_sectors, refused_writes;
    int errors;
  };
  Dialog overwrite;
  overwrite.drives = {"sectors=1000,wbad=130-131:03"};
  overwrite.operation = OverwriteKeys("", false);
  Dialog test;
  test.drives = {"sectors=1000,bad=100-101:10"};
  test.operation = TestKeys();
  test.run_keys = "<Enter><Enter>";
  // The refused write is one request of 64 sectors, so 1 error but 64 failed sectors. The test has
  // 3 errors for 2 failed sectors: the block 64-127 and the retests of 100 and 101.
  const std::vector<Case> cases = {{"refused writes", overwrite, 64, 1, 1},
                                   {"bad sectors", test, 2, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecord record;
    const SimOutcome r = RunRecorded(c.dialog, record);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    RunFacts facts;
    facts.start = 1'700'000'000;
    // The run's own times come from the record; setting the host's start 7 s before them and its
    // end 0.5 s after makes the two durations differ by a known 7.5 s.
    facts.start_ns = *record.RunStartNs() - 7'000'000'000;  // the dialog took 7 s
    const int64_t end_ns = *record.RunEndNs() + 500'000'000;
    const nlohmann::json report = nlohmann::json::parse(
        ReportJson(facts, record, record.EndOf(RunEnd::Program(0), 0), facts.start + 8, end_ns));
    EXPECT_EQ(report["schema_version"], kReportSchemaVersion);
    EXPECT_EQ(report["counters"]["errors"], c.errors) << "the summary's count of requests";
    EXPECT_EQ(report["counters"]["failed_sectors"], c.failed_sectors);
    EXPECT_EQ(report["counters"]["refused_writes"], c.refused_writes);
    EXPECT_EQ(report["counters"]["mismatching_sectors"], 0);
    const double run = report["run"]["duration_seconds"];
    EXPECT_DOUBLE_EQ(run, static_cast<double>(*record.RunEndNs() - *record.RunStartNs()) / 1e9);
    EXPECT_DOUBLE_EQ(report["duration_seconds"].get<double>(), run + 7.5);
    EXPECT_EQ(report["run"]["start"], IsoTime(facts.start + 7));
    EXPECT_EQ(report["content"], nullptr);
  }
}

TEST(RunReportTest, AVerifiedWipeIsOneRecordOfTwoPasses) {
  // The Overwrite with stamps (the host refuses its writes of 130-131), then on a fresh RunState
  // the Read with check of the same range, in one simulated PC, as the host runs a verified wipe.
  Dialog wipe;
  wipe.drives = {"sectors=1000,wbad=130-131:03"};
  wipe.operation = OverwriteKeys("6C", true);
  Dialog check;
  check.operation = ReadCheckKeys("6C", true);
  std::vector<std::string> args = Args(wipe);
  // The keys are the argument after --keys, changed in place so that both dialogs read from one
  // script.
  const auto keys = std::find(args.begin(), args.end(), "--keys") + 1;
  const std::vector<std::string> check_args = Args(check);
  // The second dialog: its own answers from the range on, and go on at each mismatch.
  *keys += *(std::find(check_args.begin(), check_args.end(), "--keys") + 1) + "nnnn";
  RunRecord record;
  nlohmann::json report;
  std::string map;
  int passes_run = 0;
  const SimOutcome r = RunScenarioWith(
      [&](RunState& st) {
        record.SetState(&st);
        st.pc.AddObserver(record);
        // The simulated program may leave by throwing SimExitStop; caught here, it ends just the
        // pass, and the callback goes on to the next.
        try {
          RunZeb(st);
        } catch (const SimExitStop&) {
        }
        ++passes_run;
        // A new RunState on the same pc: the drive keeps what the wipe wrote, the key script goes
        // on where it stood, and the record stays attached as observer.
        RunState verify(st.pc);
        // Must come before the second RunZeb, so that the events that follow count to pass 2 and
        // the record looks at verify instead of st.
        record.BeginPass(&verify);
        try {
          RunZeb(verify);
        } catch (const SimExitStop&) {
        }
        ++passes_run;
        RunFacts facts;
        facts.start = 1'700'000'000;
        facts.start_ns = *record.RunStartNs();
        // Report and map are made inside the callback, while verify, whose address the record was
        // given, still exists.
        report =
            nlohmann::json::parse(ReportJson(facts, record, record.EndOf(RunEnd::Program(0), 0),
                                             facts.start + 2, *record.RunEndNs()));
        MapRange range;
        range.first_sector = 0;
        range.last_sector = 999;
        range.sector_bytes = 512;
        // The four sets have one type and are matched by position: failed, failed alone, passed
        // alone, mismatched. A swap would compile.
        map = SectorMapText(range,
                            {record.FailedSectors(), record.FailedAloneSectors(),
                             record.PassedAloneSectors(), record.MismatchedSectors()},
                            record.LastSectorDone(), record.SummaryShown(), "");
      },
      args);
  ASSERT_EQ(passes_run, 2) << r.err << r.out;
  EXPECT_EQ(report["schema_version"], 4);
  ASSERT_EQ(report["passes"].size(), 2u) << report.dump(2);
  const nlohmann::json& wiped = report["passes"][0];
  const nlohmann::json& read = report["passes"][1];
  EXPECT_EQ(wiped["settings"]["operation"], "overwrite");
  EXPECT_EQ(wiped["settings"]["stamps"], true);
  EXPECT_EQ(wiped["counters"]["errors"], 1);
  EXPECT_EQ(wiped["progress"]["last_sector_done"], 999);
  EXPECT_EQ(wiped["progress"]["summary"], true);
  EXPECT_EQ(read["settings"]["operation"], "read");
  EXPECT_EQ(read["settings"]["content_check"], true);
  EXPECT_EQ(read["settings"]["fill_byte"], 0x6C);
  EXPECT_EQ(read["counters"]["errors"], 0);
  EXPECT_GE(read["counters"]["mismatches"], 1);
  EXPECT_EQ(read["progress"]["summary"], true);
  // The run's own settings are its first pass's; its counters are of both.
  EXPECT_EQ(report["settings"], wiped["settings"]);
  EXPECT_EQ(report["counters"]["errors"], 1);
  EXPECT_EQ(report["counters"]["mismatches"], read["counters"]["mismatches"]);
  EXPECT_EQ(report["ending"]["how"], "summary");
  // Each event names its pass: the refused writes of the first, the mismatches of the second.
  std::vector<std::tuple<std::string, int, uint64_t>> events;
  for (const nlohmann::json& e : report["events"]) {
    events.emplace_back(e["kind"], e["pass"], e["first_sector"]);
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), std::make_tuple(std::string("failure"), 1, uint64_t{128}));
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(std::get<0>(events[i]), "mismatch");
    EXPECT_EQ(std::get<1>(events[i]), 2);
  }
  // One map: the sectors of the refused block stay failed though their reads succeeded, and the
  // mismatching ones are failed too.
  EXPECT_EQ(Failed(record), (std::vector<std::pair<uint64_t, uint64_t>>{{128, 192}}));
  // 128 * 512 = 0x10000 and 64 * 512 = 0x8000. The status is * since these sectors failed as a
  // block and were not retested singly.
  EXPECT_NE(map.find("0x00010000  0x00008000  *"), std::string::npos) << map;
}

TEST(CommandLineTest, QuotedAsAShellTakesItAndEscapedAsTheDriveNames) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{}, "zeb"},
      {{"/4K"}, "zeb /4K"},
      {{"a b", ""}, "zeb 'a b' ''"},
      {{"it's"}, "zeb 'it'\\''s'"},
      {{"/hilfe", "Größe"}, "zeb /hilfe Größe"},
      // Control characters and bytes that are not UTF-8 never reach the log as they are.
      {{"\x1b[2J\xff"}, "zeb '\\x1b[2J\\xff'"},
  };
  // A blank, an empty text, a quote or a control character brings on single quotes, while a slash
  // or an umlaut does not. A quote inside closes the quoted part, follows with a backslash before
  // it, and opens the quoted part again.
  for (const auto& c : cases) EXPECT_EQ(CommandLine(c.arguments), c.line);
}

}  // namespace
}  // namespace zeb
