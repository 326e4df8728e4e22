// The host's view of a run: every BIOS call with its sectors, status and time, and every screen
// row once it is finished, on whole runs of ZEB on the simulated PC.
#include "platform/pc_observer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;

// Keeps copies of the calls and the finished rows in order of arrival. In the tests below a
// Watcher is either declared before the outcome that holds the PC, so that it outlives it, or
// removed before it goes out of scope.
struct Watcher : PcObserver {
  std::vector<BiosCall> calls;
  std::vector<std::string> rows;
  void BiosCallFinished(const BiosCall& call) override { calls.push_back(call); }
  void RowFinished(const ScreenRow& row) override { rows.push_back(RowUtf8(row)); }
};

// Drops blank rows only from the end: {"a", "", "b", "", ""} becomes {"a", "", "b"}, and an empty
// list stays empty.
std::vector<std::string> WithoutTrailingBlankRows(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The second drive has as many sectors as the first has in every case below.
Dialog Scenario(const std::string& drive, const std::string& operation, const std::string& keys) {
  Dialog d;
  d.drives = {drive, "sectors=4000"};
  d.operation = operation;
  d.run_keys = keys;
  return d;
}

TEST(PcObserverTest, TheFinishedRowsAreTheWholeRecordOfTheScreen) {
  struct Case {
    std::string name;
    Dialog dialog;
    int status;
  };
  // Each bad entry gives sectors and the BIOS status in hex, slow gives a sector and its delay in
  // milliseconds.
  const std::string faulty = "sectors=4000,bad=70-71:10,bad=1000:04,slow=2000:300,heal";
  Dialog overwriting_one = Scenario(faulty, TestKeys(), "j<Enter><Enter>n<Enter>n<Enter>");
  // The range 0 to 1100 takes in the bad sectors 70, 71 and 1000 but ends before the slow one at
  // 2000.
  overwriting_one.first = "0";
  overwriting_one.last = "1100";
  const std::vector<Case> cases = {
      {"test, overwriting one sector", overwriting_one, 0},
      {"copy", Scenario(faulty, CopyKeys(1), ""), 0},
      {"compare", Scenario(faulty, CompareKeys(1), ""), 0},
      {"read with check", Scenario(faulty, ReadCheckKeys("", true), "n"), 0},
      {"Esc during the run", Scenario("sectors=4000,slow=0-4000:100", ReadKeys(), "<wait 1><Esc>"),
       0},
      {"Ctrl-Break at a prompt", Scenario(faulty, "<Break>", ""), 255},
      {"rows beyond the screen", Scenario("sectors=4000,bad=0-3999:10", ReadKeys(), ""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watcher watcher;
    const SimOutcome r =
        RunDialogWith(c.dialog, [&watcher](RunState& st) { st.pc.AddObserver(watcher); });
    ASSERT_EQ(r.status, c.status) << r.err << r.out;
    // Only the record is trimmed. A blank row reported at the end, a row reported twice or one out
    // of order therefore fails here.
    EXPECT_EQ(watcher.rows, WithoutTrailingBlankRows(r.run->RecordRows()));
  }
}

TEST(PcObserverTest, EveryBiosCallArrivesWithItsSectorsStatusAndTime) {
  Dialog d;
  // With blocks of 64 sectors, sector 70 falls in the block at 64, 150 in the one at 128, and 200
  // and 201 both in the one at 192.
  d.drives = {"sectors=300,rate=1,bad=70:10,bad=200-201:20,slow=150:500"};
  d.operation = ReadKeys();
  Watcher watcher;
  const SimOutcome r = RunDialogWith(d, [&watcher](RunState& st) { st.pc.AddObserver(watcher); });
  ASSERT_EQ(r.status, 0) << r.err;

  // The transfers are those that reached the drive, in order.
  std::vector<Transfer> transfers;
  std::vector<BiosCall> failed;
  int64_t last_end = 0;
  for (const BiosCall& call : watcher.calls) {
    // Calls may touch but not overlap: each starts no earlier than the one before it ended.
    EXPECT_LE(last_end, call.start_ns);
    EXPECT_LE(call.start_ns, call.end_ns);
    last_end = call.end_ns;
    if (!call.IsTransfer()) continue;
    ASSERT_TRUE(call.reached_drive);
    EXPECT_EQ(call.Drive(), 0);
    transfers.push_back({call.function, static_cast<uint16_t>(call.Drive()), call.lba, call.count});
    if (call.status != 0) failed.push_back(call);
  }
  EXPECT_EQ(transfers, Transfers(r));
  // Three bad sectors make two failed calls, because 200 and 201 share a block. The assertion also
  // guards the indexing below.
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].lba, 64u);
  EXPECT_EQ(failed[0].count, 64u);
  EXPECT_EQ(failed[0].status, 0x10);
  EXPECT_EQ(failed[1].lba, 192u);
  EXPECT_EQ(failed[1].status, 0x20);
  // The slow block took its half second more in virtual time.
  for (const BiosCall& call : watcher.calls) {
    if (call.IsTransfer() && call.lba == 128) {
      // A lower bound, since the transfer's own time comes on top of the delay.
      EXPECT_GE(call.end_ns - call.start_ns, 500'000'000);
    }
  }
  // The calls before the run: drive count, extensions check and parameters, all answered.
  ASSERT_GE(watcher.calls.size(), 3u);
  EXPECT_EQ(watcher.calls[0].function, 0x08);
  EXPECT_EQ(watcher.calls[0].status, 0);
}

TEST(PcObserverTest, ARefusedTransferIsSeenWithThePacketsSectors) {
  // A first sector beyond the drive never reaches it: 04h from the emulation's range check.
  SimOutcome r = RunScenarioWith(
      [](RunState& st) {
        Watcher watcher;
        st.pc.AddObserver(watcher);
        uint8_t* packet = st.pc.Memory().At(st.pc.Memory().ProgramData(), 16);
        // A 16-byte disk address packet, little-endian: its size, a count of 1, a zero buffer
        // address, then the sector number 0x2710 = 10000, far beyond the drive's 100 sectors.
        const uint8_t bytes[16] = {16, 0, 1, 0, 0, 0, 0, 0, 0x10, 0x27, 0, 0, 0, 0, 0, 0};
        std::copy(bytes, bytes + 16, packet);
        // Function 44h verifies without moving data, so the zero buffer address does no harm.
        st.registers.set_ah(0x44);
        st.registers.set_dl(0x80);
        // The BIOS takes the packet's address from DS:SI.
        st.registers.ds = st.pc.Memory().ProgramData().segment;
        st.registers.si = st.pc.Memory().ProgramData().offset;
        st.pc.Int13(st.registers);
        // Removed ahead of the assertions, because a failing ASSERT returns from the lambda at
        // once and would leave the PC with a destroyed observer.
        st.pc.RemoveObserver(watcher);
        ASSERT_EQ(watcher.calls.size(), 1u);
        EXPECT_EQ(watcher.calls[0].lba, 10000u);
        EXPECT_EQ(watcher.calls[0].count, 1u);
        EXPECT_FALSE(watcher.calls[0].reached_drive);
        EXPECT_EQ(watcher.calls[0].status, 0x04);
        st.pc.Exit(0);
      },
      {"--drive", "sectors=100"});
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace zeb
