// The exit status of a run from what the host saw of it: its BIOS calls and its finished rows.
#include "platform/linux/process/run_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace zeb {
namespace {

ScreenRow Row(const std::string& utf8) {
  ScreenRow row;
  row.fill(' ');
  const std::string cp437 = EncodeCp437(utf8);
  std::copy(cp437.begin(), cp437.begin() + std::min(cp437.size(), row.size()), row.begin());
  return row;
}

BiosCall Transfer(uint8_t function, uint8_t status) {
  BiosCall call;
  call.function = function;
  call.unit = 0x80;
  call.status = status;
  call.reached_drive = status == 0;
  return call;
}

const std::vector<std::string> kSummary = {"Anzahl fehlerhafte Zugriffe : 0", "",
                                           "Anzahl INT 13 verzögert     : 0"};

TEST(RunOutcomeTest, StatusOfEachEnd) {
  struct Case {
    const char* name;
    std::vector<BiosCall> calls;
    std::vector<std::string> rows;
    int code;
    int status;
  };
  std::vector<std::string> compare_summary = kSummary;
  compare_summary.push_back("");
  compare_summary.push_back("Anzahl Vergleichs-Fehler    : 1");
  std::vector<std::string> mismatch_rows = {"Lese      0  64  Vergleichs-Fehler!"};
  mismatch_rows.insert(mismatch_rows.end(), compare_summary.begin(), compare_summary.end());
  const Case cases[] = {
      {"clean run", {Transfer(0x42, 0), Transfer(0x43, 0)}, kSummary, 0, 0},
      // A refused write is a failed call like any other.
      {"failures", {Transfer(0x43, 0x03), Transfer(0x43, 0)}, kSummary, 0, kStatusFailures},
      {"failed verify", {Transfer(0x44, 0x10)}, kSummary, 0, kStatusFailures},
      // A failed call that is no transfer (the drive parameters) is no failure of the run.
      {"failed probe", {Transfer(0x48, 0x01)}, kSummary, 0, 0},
      {"mismatches", {Transfer(0x42, 0)}, mismatch_rows, 0, kStatusMismatches},
      {"both", {Transfer(0x42, 0x10)}, mismatch_rows, 0, kStatusFailures | kStatusMismatches},
      {"Esc", {Transfer(0x43, 0x03)}, {"Beschreibe 0", "", "", "Abbruch!"}, 0, kStatusEndedEarly},
      {"Ctrl-C", {}, {"Festplatte (0-1) [0] ? ", "^C"}, 255, kStatusEndedEarly},
      {"Ctrl-C after the summary", {}, kSummary, 255, kStatusEndedEarly},
      {"bad switch", {}, {"Abbruch! Ungültiger Parameter."}, 0, kStatusUsage},
      {"no disk", {}, {"Abbruch! Keine Festplatte erkannt."}, 0, kStatusCannotStart},
      {"help", {}, {"ZEB 2.0 ..."}, 0, 0},
      // "Abbruch mit <ESC>." opens every run and ends none.
      {"nothing after the start", {}, {"Abbruch mit <ESC>."}, 0, 0},
  };
  for (const Case& c : cases) {
    RunOutcome outcome;
    for (const BiosCall& call : c.calls) outcome.BiosCallFinished(call);
    for (const std::string& row : c.rows) outcome.RowFinished(Row(row));
    EXPECT_EQ(outcome.ProgramStatus(c.code), c.status) << c.name;
  }
}

TEST(RunOutcomeTest, FinisherSetsOnlyTheProgramsEnds) {
  RunOutcome outcome;
  outcome.BiosCallFinished(Transfer(0x43, 0x03));
  for (const std::string& row : kSummary) outcome.RowFinished(Row(row));
  {
    HostExit exit;
    exit.Add(ExitStage::kOutcome, outcome.Finisher());
    EXPECT_EQ(exit.Finish(RunEnd::Program(0)).Status(), kStatusFailures);
  }
  {
    HostExit exit;
    exit.Add(ExitStage::kOutcome, outcome.Finisher());
    EXPECT_EQ(exit.Finish(RunEnd::Signal(15)).Status(), 143);
  }
  {
    // A failed flush after it keeps the outcome's status; one before a clean run gives 1.
    HostExit exit;
    exit.Add(ExitStage::kOutcome, outcome.Finisher());
    exit.Add(ExitStage::kDrives, [](ExitReport& r) { r.Fail("zeb: flush"); });
    EXPECT_EQ(exit.Finish(RunEnd::Program(0)).Status(), kStatusFailures);
  }
}

}  // namespace
}  // namespace zeb
