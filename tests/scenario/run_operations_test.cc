// The five operations end to end on the simulated PC: every sector size, ranges of one sector,
// one full block, a partial last block and several blocks; the transfers each run makes, the
// rows it leaves and, on image files, every byte of the drives afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/bios_structures.h"
#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;

struct SizeCase {
  uint32_t sector_bytes;
  std::string size_switch;
  uint32_t per_block;
};
const std::vector<SizeCase> kSizes = {
    {512, "", 64}, {1024, "/1K", 32}, {2048, "/2K", 16}, {4096, "/4K", 8}};

struct RangeCase {
  std::string name;
  uint64_t first;
  uint64_t last;
};
std::vector<RangeCase> Ranges(uint32_t per_block) {
  return {{"one sector", 7, 7},
          {"one full block", 3, 3 + per_block - 1},
          {"partial last block", 3, 3 + per_block + per_block / 2 - 1},
          {"several blocks", 0, 3 * per_block + 4}};
}
// Room behind every range, so that a write past its end would show.
uint64_t DriveSectors(uint32_t per_block) {
  return 4 * per_block + 10;
}

// The transfers of a range: for each block, one transfer per (function, drive) in order.
std::vector<Transfer> Expected(uint64_t first, uint64_t last, uint32_t per_block,
                               const std::vector<std::pair<uint8_t, uint16_t>>& per_each) {
  std::vector<Transfer> all;
  for (const Block& b : Blocks(first, last, per_block)) {
    for (const auto& [function, drive] : per_each) all.push_back({function, drive, b.lba, b.count});
  }
  return all;
}

Dialog RangeDialog(const SizeCase& size, const RangeCase& range) {
  Dialog d;
  d.size_switch = size.size_switch;
  d.first = std::to_string(range.first);
  d.last = std::to_string(range.last);
  return d;
}

// The row the last block leaves: its header line.
std::string LastHeader(std::string_view label, int drive, const RangeCase& range,
                       uint32_t per_block) {
  const Block last = Blocks(range.first, range.last, per_block).back();
  return Header(label, drive, last.count, last.lba);
}

TEST(RunOperationsTest, TestVerifiesEachBlockOnceAndWritesNothing) {
  for (const SizeCase& size : kSizes) {
    for (const RangeCase& range : Ranges(size.per_block)) {
      SCOPED_TRACE(std::to_string(size.sector_bytes) + " bytes, " + range.name);
      Dialog d = RangeDialog(size, range);
      d.drives = {"sectors=" + std::to_string(DriveSectors(size.per_block)) +
                  ",ss=" + std::to_string(size.sector_bytes)};
      d.operation = TestKeys();
      const SimOutcome r = RunDialog(d);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Transfers(r), Expected(range.first, range.last, size.per_block, {{kVerify, 0}}));
      EXPECT_EQ(RunRows(r),
                Concat({{LastHeader("Teste", 0, range, size.per_block), ""}, Summary(0, 0)}));
      EXPECT_EQ(r.State().currentSector, static_cast<SectorNumber>(range.last + 1));
    }
  }
}

TEST(RunOperationsTest, OverwriteWritesFillAndStampsInTheRangeAndNothingElse) {
  struct Fill {
    std::string typed;  // at the fill-byte prompt; empty takes 6C
    uint8_t byte;
    bool stamp;
  };
  const std::vector<Fill> fills = {{"", 0x6C, false}, {"a5", 0xA5, true}, {"0", 0x00, true}};
  for (const SizeCase& size : kSizes) {
    for (const RangeCase& range : Ranges(size.per_block)) {
      for (const Fill& fill : fills) {
        SCOPED_TRACE(std::to_string(size.sector_bytes) + " bytes, " + range.name + ", fill " +
                     std::to_string(fill.byte) + (fill.stamp ? " with stamps" : ""));
        const std::vector<uint8_t> before =
            PatternBytes(DriveSectors(size.per_block) * size.sector_bytes, 1);
        const ImageFile image(before);
        Dialog d = RangeDialog(size, range);
        d.drives = {image.Drive("ss=" + std::to_string(size.sector_bytes))};
        d.operation = OverwriteKeys(fill.typed, fill.stamp);
        const SimOutcome r = RunDialog(d);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(image.Bytes(), Overwritten(before, size.sector_bytes, range.first, range.last,
                                             fill.byte, fill.stamp));
        EXPECT_EQ(Transfers(r), Expected(range.first, range.last, size.per_block, {{kWrite, 0}}));
        EXPECT_EQ(RunRows(r), Concat({{LastHeader("Beschreibe", 0, range, size.per_block), ""},
                                      Summary(0, 0)}));
      }
    }
  }
}

// Overwrite, then Read with the check over the same range: no mismatch; then one byte changed
// in some blocks (and one outside the range): one mismatch for each of those blocks.
TEST(RunOperationsTest, ReadCheckFindsWhatOverwriteWroteAndOneMismatchPerChangedBlock) {
  for (const SizeCase& size : kSizes) {
    for (const RangeCase& range : Ranges(size.per_block)) {
      for (const bool stamp : {false, true}) {
        SCOPED_TRACE(std::to_string(size.sector_bytes) + " bytes, " + range.name +
                     (stamp ? ", stamps" : ""));
        const ImageFile image(PatternBytes(DriveSectors(size.per_block) * size.sector_bytes, 3));
        Dialog d = RangeDialog(size, range);
        d.drives = {image.Drive("ss=" + std::to_string(size.sector_bytes))};
        d.operation = OverwriteKeys("3c", stamp);
        ASSERT_EQ(RunDialog(d).status, 0);

        d.operation = ReadCheckKeys("3c", stamp);
        const SimOutcome clean = RunDialog(d);
        ASSERT_EQ(clean.status, 0) << clean.err;
        EXPECT_EQ(Transfers(clean),
                  Expected(range.first, range.last, size.per_block, {{kRead, 0}}));
        EXPECT_EQ(RunRows(clean),
                  Concat({{LastHeader("Lese", 0, range, size.per_block), ""}, Summary(0, 0, 0)}));
        EXPECT_EQ(clean.State().mismatchCount, 0);

        // The last byte of the first block's last sector, the stamp of the last block's first
        // sector, and a sector behind the range.
        const std::vector<Block> blocks = Blocks(range.first, range.last, size.per_block);
        std::vector<uint8_t> changed = image.Bytes();
        const uint64_t s = size.sector_bytes;
        changed[(blocks.front().lba + blocks.front().count) * s - 1] ^= 0x01;
        changed[blocks.back().lba * s + 16] = 'x';
        changed[(range.last + 1) * s] ^= 0xFF;
        image.Store(changed);
        std::vector<Block> differing = {blocks.front()};
        if (blocks.size() > 1) differing.push_back(blocks.back());

        d.run_keys = "";
        for (size_t k = 0; k < differing.size(); ++k) d.run_keys += "<Enter>";
        const SimOutcome dirty = RunDialog(d);
        ASSERT_EQ(dirty.status, 0) << dirty.err;
        std::vector<std::string> rows;
        for (const Block& b : differing) {
          rows.push_back(Reported(Header("Lese", 0, b.count, b.lba), "Vergleichs-Fehler!"));
        }
        std::vector<std::string> rows_seen = RunRows(dirty);
        std::vector<std::string> reports;
        for (const std::string& row : rows_seen) {
          if (row.find("Vergleichs-Fehler!") != std::string::npos) reports.push_back(row);
        }
        EXPECT_EQ(reports, rows);
        EXPECT_EQ(dirty.State().mismatchCount, static_cast<int32_t>(differing.size()));
        // The summary counts the mismatches, as after a Compare.
        const std::vector<std::string> summary = Summary(0, 0, static_cast<int>(differing.size()));
        EXPECT_EQ(std::vector<std::string>(rows_seen.end() - 5, rows_seen.end()), summary);
        EXPECT_EQ(image.Bytes(), changed) << "Read wrote to the drive";
      }
    }
  }
}

TEST(RunOperationsTest, ReadCheckWithStampsOverUnstampedSectorsReportsEveryBlockOnce) {
  struct Case {
    bool written_stamp;
    std::string read_fill;
    bool read_stamp;
    bool mismatch;
  };
  const std::vector<Case> cases = {{false, "6c", true, true},
                                   {true, "6c", false, true},
                                   {false, "6d", false, true},
                                   {true, "6c", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("written ") + (c.written_stamp ? "with" : "without") +
                 " stamps, read fill " + c.read_fill + (c.read_stamp ? " with stamps" : ""));
    const ImageFile image(PatternBytes(300 * 512, 5));
    Dialog d;
    d.drives = {image.Drive()};
    d.first = "10";
    d.last = "209";  // three full blocks and one of 8 sectors
    d.operation = OverwriteKeys("", c.written_stamp);
    ASSERT_EQ(RunDialog(d).status, 0);
    d.operation = ReadCheckKeys(c.read_fill, c.read_stamp);
    d.run_keys = "n";  // the first prompt: stop waiting
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    if (c.mismatch) {
      for (const Block& b : Blocks(10, 209, 64)) {
        expected.push_back(Reported(Header("Lese", 0, b.count, b.lba), "Vergleichs-Fehler!"));
      }
    } else {
      expected.push_back(Header("Lese", 0, 8, 202));
    }
    // A report ends its row, so the summary's own line end leaves a second empty row.
    expected.insert(expected.end(), c.mismatch ? 2 : 1, "");
    expected = Concat({expected, Summary(0, 0, c.mismatch ? 4 : 0)});
    EXPECT_EQ(RunRows(r), expected);
    EXPECT_EQ(r.State().mismatchCount, c.mismatch ? 4 : 0);
  }
}

TEST(RunOperationsTest, CopyMakesTheTargetEqualInTheRangeAndLeavesTheRestAlone) {
  for (const SizeCase& size : kSizes) {
    for (const RangeCase& range : Ranges(size.per_block)) {
      SCOPED_TRACE(std::to_string(size.sector_bytes) + " bytes, " + range.name);
      const size_t bytes = DriveSectors(size.per_block) * size.sector_bytes;
      const std::vector<uint8_t> source_before = PatternBytes(bytes, 11);
      const std::vector<uint8_t> target_before = PatternBytes(bytes, 12);
      const ImageFile source(source_before), target(target_before);
      const std::string ss = "ss=" + std::to_string(size.sector_bytes);
      Dialog d = RangeDialog(size, range);
      d.drives = {source.Drive(ss), target.Drive(ss)};
      d.operation = CopyKeys(1);
      const SimOutcome r = RunDialog(d);
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<uint8_t> expected = target_before;
      std::copy(
          source_before.begin() + static_cast<std::ptrdiff_t>(range.first * size.sector_bytes),
          source_before.begin() + static_cast<std::ptrdiff_t>((range.last + 1) * size.sector_bytes),
          expected.begin() + static_cast<std::ptrdiff_t>(range.first * size.sector_bytes));
      EXPECT_EQ(target.Bytes(), expected);
      EXPECT_EQ(source.Bytes(), source_before);
      EXPECT_EQ(Transfers(r),
                Expected(range.first, range.last, size.per_block, {{kRead, 0}, {kWrite, 1}}));
      // The write's header covers the read's exactly.
      EXPECT_EQ(RunRows(r),
                Concat({{LastHeader("Schreibe", 1, range, size.per_block), ""}, Summary(0, 0)}));
    }
  }
}

TEST(RunOperationsTest, CompareCountsTheDifferingBlocksInAThirdSummaryLine) {
  for (const SizeCase& size : kSizes) {
    for (const RangeCase& range : Ranges(size.per_block)) {
      SCOPED_TRACE(std::to_string(size.sector_bytes) + " bytes, " + range.name);
      const size_t bytes = DriveSectors(size.per_block) * size.sector_bytes;
      const std::vector<uint8_t> first_drive = PatternBytes(bytes, 21);
      std::vector<uint8_t> second_drive = first_drive;
      // Differences: the range's last sector, and sectors outside the range on both sides.
      second_drive[range.last * size.sector_bytes + 100] ^= 0x80;
      second_drive[(range.last + 1) * size.sector_bytes] ^= 0x80;
      if (range.first > 0) second_drive[(range.first - 1) * size.sector_bytes] ^= 0x80;
      const ImageFile a(first_drive), b(second_drive);
      const std::string ss = "ss=" + std::to_string(size.sector_bytes);
      Dialog d = RangeDialog(size, range);
      d.drives = {a.Drive(ss), b.Drive(ss)};
      d.operation = CompareKeys(1);
      d.run_keys = "<Enter>";
      const SimOutcome r = RunDialog(d);
      ASSERT_EQ(r.status, 0) << r.err;
      // The blocks without a difference leave no row: the last one's header covers theirs.
      const Block last = Blocks(range.first, range.last, size.per_block).back();
      EXPECT_EQ(
          RunRows(r),
          Concat({{Reported(Header("Vergleiche", 1, last.count, last.lba), "Vergleichs-Fehler!"),
                   "", ""},
                  Summary(0, 0, 1)}));
      EXPECT_EQ(Transfers(r),
                Expected(range.first, range.last, size.per_block, {{kRead, 0}, {kRead, 1}}));
      EXPECT_EQ(a.Bytes(), first_drive);
      EXPECT_EQ(b.Bytes(), second_drive);
    }
  }
}

TEST(RunOperationsTest, CompareReportsEveryDifferingBlockOnceHoweverManyBytesDiffer) {
  const std::vector<uint8_t> first_drive = PatternBytes(400 * 512, 31);
  std::vector<uint8_t> second_drive = first_drive;
  // Block 0 (sectors 0-63): one byte; block 2 (128-191): every byte of two sectors; block 5
  // (320-383): its first byte.
  second_drive[5 * 512 + 7] ^= 1;
  for (size_t i = 130 * 512; i < 132 * 512; ++i) second_drive[i] ^= 0x55;
  second_drive[320 * 512] ^= 1;
  const ImageFile a(first_drive), b(second_drive);
  Dialog d;
  d.drives = {a.Drive(), b.Drive()};
  d.operation = CompareKeys(1);
  d.run_keys = "<Enter><Enter><Enter>";
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Vergleiche", 1, 64, 0), "Vergleichs-Fehler!"),
                                 Reported(Header("Vergleiche", 1, 64, 128), "Vergleichs-Fehler!"),
                                 Reported(Header("Vergleiche", 1, 64, 320), "Vergleichs-Fehler!"),
                                 Header("Vergleiche", 1, 16, 384), ""},
                                Summary(0, 0, 3)}));
  // Each mismatch waited behind the short signal; the last tone ends the run.
  EXPECT_EQ(CountTones(r, kShortTone), 4u);
}

TEST(RunOperationsTest, CopyAndCompareWithTheSameDriveTwiceRunLikeAnyPair) {
  const std::vector<uint8_t> bytes = PatternBytes(150 * 512, 41);
  const ImageFile image(bytes);
  Dialog d;
  d.drives = {image.Drive()};
  d.operation = CopyKeys(0);
  const SimOutcome copy = RunDialog(d);
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(Transfers(copy), Expected(0, 149, 64, {{kRead, 0}, {kWrite, 0}}));
  EXPECT_EQ(image.Bytes(), bytes);

  d.operation = CompareKeys(0);
  const SimOutcome compare = RunDialog(d);
  ASSERT_EQ(compare.status, 0) << compare.err;
  EXPECT_EQ(Transfers(compare), Expected(0, 149, 64, {{kRead, 0}, {kRead, 0}}));
  EXPECT_EQ(RunRows(compare), Concat({{Header("Vergleiche", 0, 22, 128), ""}, Summary(0, 0, 0)}));
}

// With four drives, only the drives chosen are touched, and each only within the range.
TEST(RunOperationsTest, NoTransferReachesADriveThatWasNotChosen) {
  struct Case {
    std::string operation;
    std::vector<std::pair<uint8_t, uint16_t>> per_block;
  };
  const std::vector<Case> cases = {{TestKeys(), {{kVerify, 2}}},
                                   {OverwriteKeys("", true), {{kWrite, 2}}},
                                   {ReadCheckKeys("", false), {{kRead, 2}}},
                                   {CopyKeys(1), {{kRead, 2}, {kWrite, 1}}},
                                   {CompareKeys(3), {{kRead, 2}, {kRead, 3}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Dialog d;
    d.drives = {"sectors=1000", "sectors=1000", "sectors=1000", "sectors=1000"};
    d.drive = 2;
    d.first = "100";
    d.last = "299";
    d.operation = c.operation;
    d.run_keys = "nnnn";  // Read with the check meets mismatches on the empty drive
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Transfers(r), Expected(100, 299, 64, c.per_block));
    ExpectWritesOnlyWithin(r, c.per_block.back().second, 100, 299);
  }
}

// A header line shorter than the one before it on its row leaves nothing of the older one: a
// last block of one sector behind a full one, "64 Sektoren ab 0" then " 1 Sektor ab 64".
TEST(RunOperationsTest, AShorterHeaderLineLeavesNoTailOfTheOneBefore) {
  struct Case {
    std::string operation;
    std::string label;
    int drive;
  };
  const std::vector<Case> cases = {{TestKeys(), "Teste", 0},
                                   {ReadKeys(), "Lese", 0},
                                   {OverwriteKeys("", false), "Beschreibe", 0},
                                   {CopyKeys(1), "Schreibe", 1},
                                   {CompareKeys(1), "Vergleiche", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Dialog d;
    d.drives = {"sectors=200", "sectors=200"};
    d.first = "0";
    d.last = "64";
    d.operation = c.operation;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = RunRows(r);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), Header(c.label, c.drive, 1, 64));
  }
}

// The request packet and registers of the last request of a run, read back from conventional
// memory: the packet names the buffer of that request, also for a verify, which moves no data.
TEST(RunOperationsTest, TheLastRequestsPacketNamesItsBuffer) {
  struct Case {
    std::string operation;
    bool pattern_buffer;  // the last request used PatternBuffer, else ReadBuffer
    uint8_t function;
    uint8_t unit;
  };
  const std::vector<Case> cases = {{TestKeys(), false, kVerify, 0x80},
                                   {OverwriteKeys("", false), true, kWrite, 0x80},
                                   {ReadKeys(), false, kRead, 0x80},
                                   {CopyKeys(1), false, kWrite, 0x81},
                                   {CompareKeys(1), true, kRead, 0x81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const ImageFile a(PatternBytes(300 * 512, 91)), b(PatternBytes(300 * 512, 92));
    Dialog d;
    d.drives = {a.Drive(), b.Drive()};
    d.first = "10";
    d.last = "109";  // the last block: 36 sectors from 74
    d.operation = c.operation;
    d.run_keys = "n";  // the drives differ: Compare's first mismatch stops the waiting
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    RunState& st = *r.run->state;
    const FarPtr buffer = c.pattern_buffer ? st.PatternBuffer.address : st.ReadBuffer.address;
    const uint8_t* packet = r.run->pc->Memory().At(PacketAddress(st), 16);
    const std::vector<uint8_t> expected = {0x10,
                                           0,
                                           36,
                                           0,
                                           static_cast<uint8_t>(buffer.offset),
                                           static_cast<uint8_t>(buffer.offset >> 8),
                                           static_cast<uint8_t>(buffer.segment),
                                           static_cast<uint8_t>(buffer.segment >> 8),
                                           74,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0};
    EXPECT_EQ(std::vector<uint8_t>(packet, packet + 16), expected);
    EXPECT_EQ(st.registers.dl(), c.unit);
    EXPECT_EQ(r.requests.back().function, c.function);
  }
}

// A verify transfers nothing: after Test over sectors full of data, ReadBuffer is as start-up
// left it.
TEST(RunOperationsTest, TestLeavesTheReadBufferUntouched) {
  const ImageFile image(PatternBytes(300 * 512, 93));
  Dialog d;
  d.drives = {image.Drive()};
  d.operation = TestKeys();
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  const uint8_t* data = r.State().ReadBuffer.data;
  EXPECT_EQ(std::vector<uint8_t>(data, data + BlockSize), std::vector<uint8_t>(BlockSize, 0));
}

// The drive's last sector: the range may end there, and no request goes past it.
TEST(RunOperationsTest, ARangeEndingAtTheLastSectorOfTheDrive) {
  const std::vector<uint8_t> before = PatternBytes(200 * 2048, 51);
  const ImageFile image(before);
  Dialog d;
  d.size_switch = "/2K";
  d.drives = {image.Drive("ss=2048")};
  d.first = "150";
  d.operation = OverwriteKeys("ff", true);  // the last sector offered is 199
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Transfers(r), Expected(150, 199, 16, {{kWrite, 0}}));
  EXPECT_EQ(image.Bytes(), Overwritten(before, 2048, 150, 199, 0xFF, true));
}

}  // namespace
}  // namespace zeb
