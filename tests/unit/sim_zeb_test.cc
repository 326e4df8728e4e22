// zeb-sim with ZEB itself: the runner, the BIOS emulation and the simulated drives together.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/zeb_sim.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace {

// Booted from A:, so that no boot-drive question comes first.
const std::vector<std::string> kFromA = {"--env", "COMSPEC=A:\\COMMAND.COM"};

// Takes args by value, so kFromA itself is never changed, and puts the extra options behind it.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SimZebTest, RunZebSimPrintsTheRecordAndReturnsZebsExitCode) {
  std::ostringstream out, err;
  const int status = RunZebSim({"--no-fpu", "--tones"}, out, err);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(err.str(), "");
  // A second run with the same options must give the same record, which ties RunZebSim to the
  // RunScenario used in the other tests.
  const SimOutcome same = RunScenario({"--no-fpu", "--tones"});
  EXPECT_EQ(out.str(), same.out);
  EXPECT_EQ(same.Row(1), "Numeric co-processor required");
  EXPECT_TRUE(same.out.ends_with("tones:\ncursor: 2 1\nexit: 255\n"));
}

TEST(SimZebTest, RunZebSimRefusesAMalformedDrive) {
  std::ostringstream out, err;
  // The range is refused because it runs backwards, from 7 to 3.
  EXPECT_EQ(RunZebSim({"--drive", "sectors=10,bad=7-3"}, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "zeb-sim: --drive: bad item 'bad=7-3'\n");
}

TEST(SimZebTest, NoHardDiskWhenNoneIsGivenOrTheCountFails) {
  // One run has no drive at all, the other has one that the failing count hides. Both must end the
  // same way, before the first disk request.
  for (const auto& extra :
       std::vector<std::vector<std::string>>{{}, {"--drive", "sectors=1000", "--count-fails"}}) {
    SimOutcome r = RunScenario(With(kFromA, extra));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.Shows("Abbruch! Keine Festplatte erkannt.")) << r.out;
    EXPECT_TRUE(r.requests.empty());
  }
}

TEST(SimZebTest, DrivesAreListedWithTheirOwnSizes) {
  SimOutcome r =
      RunScenario(With(kFromA, {"--drive", "sectors=2000000", "--drive", "sectors=10,ext=no",
                                "--drive", "sectors=1000,ss=4096"}));
  // No keys are given, so the run stops at the first question, with the drive list already on the
  // screen.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "zeb-sim: no more keys\n");
  EXPECT_TRUE(r.Shows("Anzahl erkannte Festplatten : 3"));
  // Drives are numbered from 0: this is the second one, given with ext=no.
  EXPECT_TRUE(r.Shows("Festplatte 1 : Kein Zugriff möglich. INT 13 Extensions nicht verfügbar."));
}

TEST(SimZebTest, OverwriteWritesTheChosenRangeAndNothingElse) {
  // The two --keys strings form one script. 100 and 299 are the first and last sector, both
  // included, which makes 200 sectors.
  SimOutcome r = RunScenario(
      With(kFromA, {"--drive", "sectors=1000", "--keys", "100<Enter>299<Enter>n<Enter><Enter>",
                    "--keys", "S<Enter><Enter>n<Enter>j<Enter>"}));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(r.Shows("Anzahl fehlerhafte Zugriffe : 0"));
  EXPECT_EQ(r.DriveBytes(0, 100, 200), std::vector<uint8_t>(200 * 512, 0x6C));
  EXPECT_EQ(r.DriveBytes(0, 99, 1), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(r.DriveBytes(0, 300, 1), std::vector<uint8_t>(512, 0));
  ASSERT_GT(r.CountRequests(0x43), 0u);
  for (const DiskRequest& q : r.requests) {
    // Only writes are held to the range; other requests may touch any sector.
    if (q.function != 0x43) continue;
    EXPECT_GE(q.lba, 100u);
    // lba + count is the first sector behind the request, so 300 is allowed. 200 is no multiple of
    // 64: a full block from 292 would reach 356, so the last one has to be shorter.
    EXPECT_LE(q.lba + q.count, 300u);
  }
}

TEST(SimZebTest, TestRunReportsFaultsAndDelaysOfTheDrive) {
  // Sector 500 lies in the block from 448 to 511, which is why the message names 448. The slow
  // sector 700 lies in the block from 640 to 703, so just one delay is counted.
  SimOutcome r =
      RunScenario(With(kFromA, {"--drive", "sectors=1000,bad=500:BB,slow=700:200", "--keys",
                                "<Enter><Enter>n<Enter><Enter>T<Enter>n<Enter>"}));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(
      r.Shows("Teste Festplatte 0, 64 Sektoren ab 448                   undefinierter Fehler"))
      << r.out;
  EXPECT_TRUE(r.Shows("INT 13 verzögert!"));
  EXPECT_EQ(r.State().delayCount, 1);
  EXPECT_EQ(r.CountRequests(0x43), 0u) << "the failing sector was not overwritten";
}

TEST(SimZebTest, DriveSectorsLargerThanZebExpectsNeverOverrunItsBuffer) {
  // ZEB asks for 64 sectors of 512 bytes; 64 of the drive's 4096-byte sectors would not fit.
  SimOutcome r = RunScenario(With(kFromA, {"--drive", "sectors=1000,ss=4096", "--keys",
                                           "<Enter><Enter>n<Enter><Enter>L<Enter>n<Enter>"}));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(
      r.Shows("Lese Festplatte 0, 64 Sektoren ab 0                      DMA über mehr als 64 K"))
      << r.out;
  // 1000 sectors in blocks of 64 make 16 requests, the last with 40 sectors. Even that one is
  // 163840 bytes, so every request fails.
  EXPECT_EQ(r.State().errorCount, 16);
  EXPECT_EQ(r.CountRequests(0x42), 0u) << "no read reached the drive";
}

TEST(SimZebTest, EscDuringARunAborts) {
  // 100 MB/s: a block of 64 sectors takes about 0.43 ms, so the run is still going at 0.1 s.
  SimOutcome r =
      RunScenario(With(kFromA, {"--drive", "sectors=10000000", "--keys",
                                "<Enter><Enter>n<Enter><Enter>T<Enter><wait 0.1><Esc>"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Shows("Abbruch!"));
  const size_t verifies = r.CountRequests(0x44);
  // At about 0.43 ms a block, 0.1 s is enough for some 230 verifies. The lower limit shows that
  // the run was under way, the upper one, 156250 for the whole disk, that Esc cut it short.
  EXPECT_GT(verifies, 100u);
  EXPECT_LT(verifies, 10000000u / 64);
}

TEST(SimZebTest, CtrlBreakAtAPromptEndsWithCode255) {
  // The break is a plain key, typed at the read that follows 1 and 2, in the middle of an answer.
  SimOutcome r = RunScenario(With(kFromA, {"--drive", "sectors=1000", "--keys", "12<Break>"}));
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.Shows("^C"));
  EXPECT_TRUE(r.out.ends_with("exit: 255\n"));
}

}  // namespace
}  // namespace zeb
