// The host's one exit path: the order of its finishers, the status and lines of each kind of end,
// and the final flush of the drives.
#include "platform/linux/process/host_exit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios_disk.h"
#include "platform/memory.h"

namespace zeb {
namespace {

// The stages are added out of order, with drives twice: Finish has to sort by stage and still keep
// drives 1 before drives 2.
TEST(HostExitTest, FinishersRunByStageThenInTheOrderAdded) {
  HostExit exit;
  std::vector<std::string> order;
  auto note = [&order](std::string name) {
    // The name is copied into the finisher because the parameter is gone once note returns; order
    // is shared by reference, so the finishers write to one list.
    return [&order, name](ExitReport&) { order.push_back(name); };
  };
  exit.Add(ExitStage::kTerminal, note("terminal"));
  exit.Add(ExitStage::kDrives, note("drives 1"));
  exit.Add(ExitStage::kRecord, note("record"));
  exit.Add(ExitStage::kScreen, note("screen"));
  exit.Add(ExitStage::kDrives, note("drives 2"));
  exit.Finish(RunEnd::Program(0));
  EXPECT_EQ(order,
            (std::vector<std::string>{"screen", "drives 1", "drives 2", "record", "terminal"}));
}

TEST(HostExitTest, StatusAndLinesOfEachEnd) {
  struct Case {
    RunEnd end;
    bool finisher_fails;
    int status;
    std::vector<std::string> lines;
  };
  const std::string failed = "zeb: Festplatte 0 = d: the final flush failed: x";
  const std::string no_keys =
      "zeb: the key script (ZEB_KEYS) has no more keys, and there is no terminal to type the "
      "next one.";
  // A failing finisher adds its line after the end's own and raises the status only from 0 to 1;
  // 255, 143 and 3 stay. A signal gives 128 plus its number: SIGTERM is 15, so 143, and SIGHUP is
  // 1, so 129.
  const Case cases[] = {
      {RunEnd::Program(0), false, 0, {}},
      {RunEnd::Program(0), true, 1, {failed}},
      {RunEnd::Program(255), false, 255, {}},
      {RunEnd::Program(255), true, 255, {failed}},
      {RunEnd::Signal(SIGTERM), false, 143, {"zeb: ended by SIGTERM."}},
      {RunEnd::Signal(SIGTERM), true, 143, {"zeb: ended by SIGTERM.", failed}},
      {RunEnd::Signal(SIGHUP), false, 129, {"zeb: the terminal hung up (SIGHUP)."}},
      {RunEnd::OutOfMemory(), false, 1, {"zeb: out of memory."}},
      // A used-up key script keeps its own status, also when a flush fails on the way out.
      {RunEnd::NoMoreKeys(), false, 3, {no_keys}},
      {RunEnd::NoMoreKeys(), true, 3, {no_keys, failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " fails " << c.finisher_fails);
    HostExit exit;
    // Finish runs this within the same pass of the loop, so c may be captured by reference.
    exit.Add(ExitStage::kDrives, [&](ExitReport& report) {
      if (c.finisher_fails) report.Fail(failed);
    });
    const ExitReport report = exit.Finish(c.end);
    EXPECT_EQ(report.Status(), c.status);
    EXPECT_EQ(report.Lines(), c.lines);
  }
}

// An end that comes while the way out is under way (memory running out in a finisher) goes on
// with the finishers after the one it came from: each runs once, the terminal comes back.
TEST(HostExitTest, AnEndInsideAFinisherGoesOnWithTheRest) {
  HostExit exit;
  std::vector<std::string> order;
  exit.Add(ExitStage::kDrives, [&](ExitReport&) {
    order.push_back("drives");
    // The nested call must not start drives again, which would recurse without end. Its end also
    // decides the outer result: Program(0) alone would give 0, yet the outer report below has
    // status 1 and the memory line.
    const ExitReport inner = exit.Finish(RunEnd::OutOfMemory());
    EXPECT_EQ(inner.Status(), 1);
  });
  exit.Add(ExitStage::kRecord, [&](ExitReport&) { order.push_back("record"); });
  exit.Add(ExitStage::kTerminal, [&](ExitReport&) { order.push_back("terminal"); });
  const ExitReport report = exit.Finish(RunEnd::Program(0));
  EXPECT_EQ(order, (std::vector<std::string>{"drives", "record", "terminal"}));
  EXPECT_EQ(report.Status(), 1);
  EXPECT_EQ(report.Lines(), (std::vector<std::string>{"zeb: out of memory."}));
}

// Counts flushes in the test's own variable, because the disk takes ownership of the drives and
// the test keeps no pointer to them. A flush gives back the errno value set at construction, 0 for
// success.
class FlushCountingDrive final : public Drive {
 public:
  FlushCountingDrive(int error, int& flushes) : error_(error), flushes_(flushes) {}
  uint64_t SectorCount() const override { return 8; }
  uint32_t SectorSize() const override { return 512; }
  uint8_t Read(uint64_t, uint32_t, uint8_t*) override { return 0; }
  uint8_t Write(uint64_t, uint32_t, const uint8_t*) override { return 0; }
  uint8_t Verify(uint64_t, uint32_t) override { return 0; }
  int Flush() override {
    ++flushes_;
    return error_;
  }

 private:
  int error_;
  int& flushes_;
};

TEST(HostExitTest, EveryDriveIsFlushedAndEachFailureNamesItsDrive) {
  ConventionalMemory memory;
  BiosDisk disk(memory);
  int flushes = 0;
  // Drives are numbered in the order added, and FlushDrives below takes its names in the same
  // order, so EIO belongs to drive 1 and /dev/sdb.
  disk.AddDrive(std::make_unique<FlushCountingDrive>(0, flushes));
  disk.AddDrive(std::make_unique<FlushCountingDrive>(EIO, flushes));
  disk.AddDrive(std::make_unique<FlushCountingDrive>(ENOSPC, flushes));
  HostExit exit;
  exit.Add(ExitStage::kDrives, FlushDrives(disk, {"/dev/sda", "/dev/sdb", "disk.img"}));
  const ExitReport report = exit.Finish(RunEnd::Program(0));
  // The failure of drive 1 does not keep drive 2 from being flushed.
  EXPECT_EQ(flushes, 3);
  EXPECT_EQ(report.Status(), 1);
  EXPECT_EQ(report.Lines(),
            (std::vector<std::string>{
                "zeb: Festplatte 1 = /dev/sdb: the final flush failed: Input/output error",
                "zeb: Festplatte 2 = disk.img: the final flush failed: No space left on device"}));
}

}  // namespace
}  // namespace zeb
