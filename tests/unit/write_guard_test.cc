// The WriteGuard: which transfers it lets pass for each operation, what it reports for the
// others, and its request budget.
#include "tests/support/write_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "disk/block_transfer.h"
#include "platform/sim/sim_pc.h"

namespace zeb {
namespace {

// These fill the first field of a DiskRequest; the drive, the first sector and the sector count
// follow, so {kWrite, 1, 64, 36} is a write of sectors 64 to 99 on drive 1.
constexpr uint8_t kRead = 0x42, kWrite = 0x43, kVerify = 0x44;

struct JudgeCase {
  Operation operation;
  DiskRequest request;
  const char* wrong;  // part of the report; empty when the transfer is allowed
};

// The write being judged is the same in each case; only the transfer before it and that transfer's
// result vary.
struct CopyCase {
  std::optional<DiskRequest> previous;
  // Becomes lastAccessOk, so it is the result of the previous transfer even where that was a
  // write.
  bool read_ok;
  const char* wrong;
};

// A copy write must match the previous read in start and count, and that read must have come from
// the source drive and succeeded. After a read of 35 sectors from 164, sector 199 would be written
// without having been read. The same write may follow itself only if it failed.
TEST(WriteGuardTest, CopyWritesOnlyTheBlockItHasJustReadWithSuccess) {
  const DiskRequest write = {kWrite, 1, 164, 36};
  const CopyCase cases[] = {
      {DiskRequest{kRead, 0, 164, 36}, true, ""},
      {DiskRequest{kRead, 0, 164, 36}, false, "not the sectors just read"},
      {std::nullopt, false, "not the sectors just read"},
      {DiskRequest{kRead, 0, 100, 64}, true, "not the sectors just read"},  // an older block
      {DiskRequest{kRead, 0, 164, 35}, true, "not the sectors just read"},
      {DiskRequest{kRead, 1, 164, 36}, true, "not the sectors just read"},
      {DiskRequest{kWrite, 1, 164, 36}, false, ""},  // the repeat of a failed write
      {DiskRequest{kWrite, 1, 164, 36}, true, "not the sectors just read"},  // written twice
      {DiskRequest{kWrite, 1, 100, 64}, false, "not the sectors just read"},
  };
  SimPc pc(SimMachine{});
  RunState st(pc);
  st.operation = Operation::kCopy;
  st.secondDrive = 1;
  st.firstSector = 100;
  st.lastSector = 199;
  st.currentSector = 164;
  // The range includes both ends: after a full block of 64 sectors, 100 to 163, there remain 199 -
  // 164 + 1 = 36.
  st.blockSectors = 36;
  for (const CopyCase& c : cases) {
    st.lastAccessOk = c.read_ok;
    // A null pointer tells Judge that no transfer has gone before.
    const std::string judgement = WriteGuard::Judge(st, write, c.previous ? &*c.previous : nullptr);
    SCOPED_TRACE(judgement);
    // The empty case needs its own branch, since find("") succeeds at position 0 in any text and
    // would let every report pass.
    if (std::string(c.wrong).empty()) {
      EXPECT_EQ(judgement, "");
    } else {
      EXPECT_NE(judgement.find(c.wrong), std::string::npos) << "expected: " << c.wrong;
    }
  }
}

TEST(WriteGuardTest, JudgesEachTransferByTheSettledOperationRangeAndBlock) {
  // Drive 0 is the run's, drive 1 the second; range 100-199, block 164+36 (the last one).
  const char* kPlan = "not a transfer of";
  // Several cases sit on a limit. Sector 164 with count 37 ends at 200, one past the range, while
  // 100 with count 64 is in the range but belongs to the previous block. UINT64_MAX + 1 wraps to
  // 0, and 199 + UINT32_MAX would be 198 in 32 bits, so a plain sum could make either look valid.
  // A count of 0 is refused as well. A test may write a single sector, not two.
  const JudgeCase cases[] = {
      {Operation::kNone, {kRead, 0, 164, 36}, "transfer before an operation was settled"},
      {Operation::kNone, {kWrite, 0, 164, 36}, "transfer before an operation was settled"},
      {Operation::kTest, {kVerify, 0, 164, 36}, ""},
      {Operation::kTest, {kWrite, 0, 199, 1}, ""},  // repair of a failing sector
      {Operation::kTest, {kWrite, 0, 170, 2}, kPlan},
      {Operation::kTest, {kRead, 0, 164, 36}, kPlan},
      {Operation::kTest, {kVerify, 1, 164, 36}, kPlan},
      {Operation::kOverwrite, {kWrite, 0, 164, 36}, ""},
      {Operation::kOverwrite, {kWrite, 1, 164, 36}, kPlan},
      {Operation::kOverwrite, {kRead, 0, 164, 36}, kPlan},
      {Operation::kOverwrite, {kWrite, 0, 164, 37}, "outside the chosen range"},
      {Operation::kOverwrite, {kWrite, 0, 99, 1}, "outside the chosen range"},
      {Operation::kOverwrite, {kWrite, 0, UINT64_MAX, 1}, "outside the chosen range"},
      {Operation::kOverwrite, {kWrite, 0, 199, UINT32_MAX}, "outside the chosen range"},
      {Operation::kOverwrite, {kWrite, 0, 100, 64}, "outside the block in progress"},
      {Operation::kOverwrite, {kWrite, 0, 164, 0}, "outside the chosen range"},
      {Operation::kRead, {kRead, 0, 164, 36}, ""},
      {Operation::kRead, {kWrite, 0, 164, 36}, kPlan},
      {Operation::kRead, {kRead, 1, 164, 36}, kPlan},
      {Operation::kCopy, {kRead, 0, 164, 36}, ""},
      {Operation::kCopy, {kWrite, 1, 164, 36}, "not the sectors just read"},  // no read before
      {Operation::kCopy, {kWrite, 0, 164, 36}, kPlan},
      {Operation::kCopy, {kRead, 1, 164, 36}, kPlan},
      {Operation::kCompare, {kRead, 0, 164, 36}, ""},
      {Operation::kCompare, {kRead, 1, 164, 36}, ""},
      {Operation::kCompare, {kWrite, 1, 164, 36}, kPlan},
      {Operation::kCompare, {kVerify, 0, 164, 36}, kPlan},
  };
  SimPc pc(SimMachine{});
  RunState st(pc);
  st.drive = 0;
  st.secondDrive = 1;
  st.firstSector = 100;
  st.lastSector = 199;
  st.currentSector = 164;
  st.blockSectors = 36;
  for (const JudgeCase& c : cases) {
    st.operation = c.operation;
    // No previous transfer is passed, which is why the copy write to the right drive and block is
    // still refused here.
    const std::string judgement = WriteGuard::Judge(st, c.request);
    SCOPED_TRACE(judgement);
    if (std::string(c.wrong).empty()) {
      EXPECT_EQ(judgement, "");
    } else {
      EXPECT_NE(judgement.find(c.wrong), std::string::npos) << "expected: " << c.wrong;
    }
  }
}

// The whole report is compared, so a change to its wording or field order shows up here. The range
// is printed as first and last sector, the block as start and count.
TEST(WriteGuardTest, ReportTellsTheTransferAndTheRecordAtThatMoment) {
  SimPc pc(SimMachine{});
  RunState st(pc);
  st.operation = Operation::kCopy;
  st.drive = 0;
  // With drive 2 as the target, a write to drive 1 belongs to neither side of the copy. No read
  // came before it either, yet the report names the wrong drive's transfer as the reason.
  st.secondDrive = 2;
  st.firstSector = 0;
  st.lastSector = 99;
  st.currentSector = 64;
  st.blockSectors = 36;
  EXPECT_EQ(WriteGuard::Judge(st, {kWrite, 1, 64, 36}),
            "write of drive 1, 36 sectors from 64: not a transfer of Copy (operation Copy, drive "
            "0, second drive 2, range 0-99, block 64+36)");
}

// Real key sequences drive the program, each after the same opening keys. A drive of 100 sectors
// takes two blocks, 64 and 36, so operations on one drive need 2 transfers, and copy and compare
// need 4.
TEST(WriteGuardTest, EveryOperationOfZebPassesTheGuard) {
  const struct {
    const char* keys;
    size_t transfers;
  } cases[] = {
      {"t<Enter>", 2},
      {"s<Enter><Enter>j<Enter>j<Enter>", 2},
      {"l<Enter><Enter><Enter><Enter><Enter>n", 2},
      {"k<Enter>1<Enter>j<Enter>", 4},
      {"k<Enter>0<Enter>j<Enter>", 4},  // onto the drive itself
      {"v<Enter>1<Enter>", 4},
      // Test of a failing sector, overwritten when asked: the failed block, its 64 sectors, the
      // write, the second block.
      {"t<Enter>j<Enter><Enter>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // A count of 0 marks the repair case, whose first drive has a bad sector 7 and whose total is
    // worked out below.
    const bool repair = c.transfers == 0;
    // A new guard for each case keeps the violations of one run out of the next.
    WriteGuard guard;
    const SimOutcome r = RunGuardedScenario(
        {"--env", "COMSPEC=A:\\COMMAND.COM", "--drive",
         repair ? "sectors=100,bad=7,heal" : "sectors=100", "--drive", "sectors=100", "--keys",
         std::string("<Enter><Enter><Enter>n<Enter><Enter>") + c.keys},
        guard);
    ASSERT_NE(r.run, nullptr) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The repair run comes to 67 requests. The count matters because a run without transfers would
    // also have no violations.
    EXPECT_EQ(r.requests.size(), repair ? 1 + 64 + 1 + 1 : c.transfers);
    EXPECT_EQ(guard.Violations(), std::vector<std::string>{});
  }
}

// A small program that calls AccessBlock directly takes the place of the normal run, so it can
// make transfers that the guard must report.
TEST(WriteGuardTest, CatchesTransfersOfAProgramThatBreaksTheRules) {
  WriteGuard guard;
  const SimOutcome r = RunScenarioWith(
      Guarded(guard,
              [](RunState& st) {
                // The sector size and the buffer are set by hand before the first transfer uses
                // them.
                st.sectorSize = 512;
                st.ReadBuffer.address = *st.pc.Memory().Allocate(BlockSize);
                st.ReadBuffer.data = st.pc.Memory().At(st.ReadBuffer.address, BlockSize);
                // Before any operation is settled.
                AccessBlock(st, st.ReadBuffer, 0, 5, 1, kAccessWrite, "Beschreibe");
                st.operation = Operation::kOverwrite;
                st.lastSector = 9;
                // The block is as long as the range, so sectors 3 and 4 pass the block check as
                // well.
                st.blockSectors = 10;
                AccessBlock(st, st.ReadBuffer, 0, 3, 2, kAccessWrite, "Beschreibe");  // allowed
                // Sectors 9 and 10 are asked for, but the range ends at 9.
                AccessBlock(st, st.ReadBuffer, 0, 9, 2, kAccessWrite, "Beschreibe");
                AccessBlock(st, st.ReadBuffer, 1, 3, 2, kAccessWrite, "Beschreibe");
                st.pc.Exit(0);
              }),
      {"--drive", "sectors=100", "--drive", "sectors=100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string>& v = guard.Violations();
  // This must stop the test on a wrong count, because the lines below index three entries.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NE(v[0].find("transfer before an operation was settled"), std::string::npos) << v[0];
  EXPECT_NE(v[1].find("outside the chosen range"), std::string::npos) << v[1];
  EXPECT_NE(v[2].find("not a transfer of Overwrite"), std::string::npos) << v[2];
  // All four transfers are recorded, the allowed one included: a violation is noted and the
  // program runs on to its own exit.
  EXPECT_EQ(guard.Requests().size(), 4u);
}

// With a budget of 2, the blocks 0-63 and 64-127 are written and the third request ends the run as
// failed. Sector 127 therefore holds the fill byte 0x6C, while sector 128, the first of the third
// block, is still zero.
TEST(WriteGuardTest, BudgetStopsTheRunBeforeTheNextTransferReachesItsDrive) {
  WriteGuard guard(2);
  const SimOutcome r =
      RunGuardedScenario({"--env", "COMSPEC=A:\\COMMAND.COM", "--drive", "sectors=1000", "--keys",
                          "<Enter><Enter><Enter><Enter>s<Enter><Enter><Enter>j<Enter>"},
                         guard);
  ASSERT_NE(r.run, nullptr) << r.err;
  EXPECT_TRUE(guard.BudgetSpent());
  EXPECT_EQ(r.run->end, SimEnd::kFailed);
  // The request that broke the budget is not among those the drives received.
  EXPECT_EQ(r.requests.size(), 2u);
  EXPECT_EQ(r.DriveBytes(0, 127, 1), std::vector<uint8_t>(512, 0x6C));
  EXPECT_EQ(r.DriveBytes(0, 128, 1), std::vector<uint8_t>(512, 0x00));
}

}  // namespace
}  // namespace zeb
