// Failed, delayed and mismatching blocks during a run: the reports from column 58, the wait
// prompt and its answers, repeats, the counters in the summary, and the delay boundary in
// simulated time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;

constexpr int kNoMoreKeys = 3;

// Read without the check over `first`..`last` of one drive.
Dialog ReadDialog(const std::string& drive, uint64_t first, uint64_t last) {
  Dialog d;
  d.drives = {drive};
  d.first = std::to_string(first);
  d.last = std::to_string(last);
  d.operation = ReadKeys();
  return d;
}

TEST(RunFailuresTest, EachBiosStatusIsReportedWithItsTextFromColumn58) {
  struct Case {
    std::string status;
    std::string text;
  };
  const std::vector<Case> cases = {{"01", "fehlerhaftes Kommando"},
                                   {"02", "Adressmarke nicht gef."},
                                   {"04", "Sektor nicht gefunden"},
                                   {"05", "Fehler bei Reset"},
                                   {"07", "Parameter-Fehler"},
                                   {"09", "DMA über mehr als 64 K"},
                                   {"0A", "Bad Track (SpeedStor)"},
                                   {"0B", "Bad Track - Markierung"},
                                   {"10", "ECC, keine Fehlerkorr."},
                                   {"11", "ECC, korrigierb. Fehl."},
                                   {"20", "Controller-Fehler"},
                                   {"40", "Seek-Fehler"},
                                   {"80", "Zeitlimit"},
                                   {"BB", "undefinierter Fehler"},
                                   {"FF", "Sense Operation failed"},
                                   {"0C", "unbekann. Fehler ($0C)"},
                                   {"03", "unbekann. Fehler ($03)"},
                                   {"AA", "unbekann. Fehler ($AA)"},
                                   {"0E", "unbekann. Fehler ($0E)"},
                                   {"FE", "unbekann. Fehler ($FE)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("status " + c.status);
    const SimOutcome r = RunDialog(ReadDialog("sectors=100,bad=5:" + c.status, 5, 5));
    ASSERT_EQ(r.status, 0) << r.err;
    // A report ends its row; the summary's own line end leaves a second empty row.
    EXPECT_EQ(RunRows(r),
              Concat({{Reported(Header("Lese", 0, 1, 5), c.text), "", ""}, Summary(1, 0)}));
    EXPECT_FALSE(r.State().lastAccessOk);
  }
}

TEST(RunFailuresTest, WithoutWaitingEveryFailureIsReportedAndCountedOnce) {
  // Overwrite over sectors 0-299 of a drive whose writes fail at 10, 70-71 and 250.
  Dialog d;
  d.drives = {"sectors=400,wbad=10:20,wbad=70-71:04,wbad=250:BB"};
  d.first = "0";
  d.last = "299";
  d.operation = OverwriteKeys("", false);
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Beschreibe", 0, 64, 0), "Controller-Fehler"),
                                 Reported(Header("Beschreibe", 0, 64, 64), "Sektor nicht gefunden"),
                                 Reported(Header("Beschreibe", 0, 64, 192), "undefinierter Fehler"),
                                 Header("Beschreibe", 0, 44, 256), ""},
                                Summary(3, 0)}));
  EXPECT_EQ(r.CountRequests(kWrite), 5u) << "nothing repeated";
  EXPECT_EQ(CountTones(r, kShortTone), 1u) << "only the end of the run";
}

// Waiting on errors: two failing blocks (sectors 5 and 70) and the answers at the prompt.
TEST(RunFailuresTest, TheWaitPromptsAnswers) {
  struct Case {
    std::string name;
    std::string keys;
    size_t prompts;      // short signals before a prompt
    bool still_waiting;  // waitOnError at the end
  };
  const std::vector<Case> cases = {
      {"Enter twice: both wait", "<Enter><Enter>", 2, true},
      {"n at the first: the second does not wait", "n", 1, false},
      {"Enter, then n", "<Enter>n", 2, false},
      // Upper-case letters, other keys and extended keys are no answers.
      {"W, N, x, F1, Tab are ignored", "WNx<F1><Tab><Enter><Enter>", 2, true},
      {"an extended key whose scan code is n (Alt-F7) is ignored", "<0x00>n<Enter><Enter>", 2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d = ReadDialog("sectors=200,bad=5,bad=70", 0, 127);
    d.wait_on_error = true;
    d.run_keys = c.keys;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each prompt erased itself; the next header line took its row.
    EXPECT_EQ(RunRows(r),
              Concat({{Reported(Header("Lese", 0, 64, 0), "ECC, keine Fehlerkorr."),
                       Reported(Header("Lese", 0, 64, 64), "ECC, keine Fehlerkorr."), "", ""},
                      Summary(2, 0)}));
    EXPECT_EQ(CountTones(r, kShortTone), c.prompts + 1);
    EXPECT_EQ(r.State().waitOnError, c.still_waiting);
    EXPECT_EQ(r.CountRequests(kRead), 2u) << "no repeat";
  }
}

TEST(RunFailuresTest, ThePromptStandsBelowTheReportUntilAnswered) {
  struct Case {
    std::string name;
    Dialog dialog;
    uint64_t block;
    std::string report;
    std::string prompt;
  };
  Dialog error = ReadDialog("sectors=200,bad=70:40", 0, 127);
  error.wait_on_error = true;
  Dialog delay = ReadDialog("sectors=200,latency=0,rate=1000000,slow=70:200", 0, 127);
  delay.wait_on_delay = true;
  Dialog mismatch = ReadDialog("sectors=200", 0, 127);
  mismatch.operation = ReadCheckKeys("", false);
  const std::vector<Case> cases = {
      {"failure", error, 64, "Seek-Fehler", kErrorPrompt},
      {"delay", delay, 64, "INT 13 verzögert!", kNoRepeatPrompt},
      {"mismatch", mismatch, 0, "Vergleichs-Fehler!", kNoRepeatPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimOutcome r = RunDialog(c.dialog);
    ASSERT_EQ(r.status, kNoMoreKeys) << "waits for the answer";
    const std::vector<std::string> rows = RunRows(r);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2], Reported(Header("Lese", 0, 64, c.block), c.report));
    EXPECT_EQ(rows.back(), c.prompt);
    EXPECT_EQ(r.run->pc->Screen().CursorColumn(), static_cast<int>(c.prompt.size()) + 1);
  }
}

TEST(RunFailuresTest, RepeatingWithWGivesAReportRowPerAttemptAndCountsOnlyTheLast) {
  struct Case {
    std::string name;
    std::string drive;
    std::string keys;
    std::vector<std::string> rows;
    int errors;
    size_t reads;
  };
  const std::string block0 = Header("Lese", 0, 64, 0);
  const std::string failed = Reported(block0, "ECC, keine Fehlerkorr.");
  const std::vector<Case> cases = {
      {"a lasting fault: w three times, then Enter", "sectors=128,bad=5", "www<Enter>",
       Concat({{failed, failed, failed, failed, Header("Lese", 0, 64, 64), ""}, Summary(1, 0)}), 1,
       5},
      {"a fault that clears after two attempts: w twice", "sectors=128,flaky=5:2", "ww",
       Concat({{failed, failed, Header("Lese", 0, 64, 64), ""}, Summary(0, 0)}), 0, 4},
      {"w, then n: the next failure is not waited for", "sectors=128,bad=5,bad=70", "wn",
       Concat(
           {{failed, failed, Reported(Header("Lese", 0, 64, 64), "ECC, keine Fehlerkorr."), "", ""},
            Summary(2, 0)}),
       2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d = ReadDialog(c.drive, 0, 127);
    d.wait_on_error = true;
    d.run_keys = c.keys;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunRows(r), c.rows);
    EXPECT_EQ(r.State().errorCount, c.errors);
    EXPECT_EQ(r.CountRequests(kRead), c.reads);
    for (const DiskRequest& req : r.requests) {
      if (req.lba == 0) {
        EXPECT_EQ(req.count, 64u) << "a repeat is the same request";
      }
    }
  }
}

TEST(RunFailuresTest, WithoutWaitingAFlakyFailureIsCountedAndNotRepeated) {
  const SimOutcome r = RunDialog(ReadDialog("sectors=128,flaky=70:1:80", 0, 127));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunRows(r),
            Concat({{Reported(Header("Lese", 0, 64, 64), "Zeitlimit"), "", ""}, Summary(1, 0)}));
  EXPECT_EQ(r.CountRequests(kRead), 2u);
}

TEST(RunFailuresTest, EscAtTheWaitPromptEndsTheRunWithoutSummary) {
  struct Case {
    std::string name;
    Dialog dialog;
    std::string report;
    size_t reads;
  };
  Dialog error = ReadDialog("sectors=200,bad=70", 0, 199);
  error.wait_on_error = true;
  Dialog delay = ReadDialog("sectors=200,latency=0,rate=1000000,slow=70:200", 0, 199);
  delay.wait_on_delay = true;
  Dialog mismatch = ReadDialog("sectors=200", 0, 199);
  mismatch.operation = ReadCheckKeys("", false);
  mismatch.first = "64";
  // The mismatch: the range starts at 64, where the empty drive differs from the fill byte.
  const std::vector<Case> cases = {{"failure", error, "ECC, keine Fehlerkorr.", 2},
                                   {"delay", delay, "INT 13 verzögert!", 2},
                                   {"mismatch", mismatch, "Vergleichs-Fehler!", 1}};
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.dialog.run_keys = "<Esc>";
    const SimOutcome r = RunDialog(c.dialog);
    ASSERT_EQ(r.status, 0) << r.err;
    // The prompt's row is cleared, ends as the one empty line, and "Abbruch!" follows.
    EXPECT_EQ(RunRows(r), (std::vector<std::string>{Reported(Header("Lese", 0, 64, 64), c.report),
                                                    "", "Abbruch!"}));
    EXPECT_EQ(CountTones(r, kShortTone), 2u) << "the prompt's signal and the abort's";
    EXPECT_EQ(r.CountRequests(kRead), c.reads) << "nothing after the prompt";
  }
}

// Reads of 64 sectors at 10^12 bytes a second take 33 ns; sector 70 takes MS milliseconds more.
std::string TimedDrive(const std::string& slow_ms) {
  return "sectors=300,latency=0,rate=1000000,slow=70:" + slow_ms;
}

TEST(RunFailuresTest, ARequestIsDelayedFromFifteenHundredthsSinceTheLastClockReading) {
  struct Case {
    std::string clock;
    std::string slow_ms;
    bool delayed;
  };
  const std::vector<Case> cases = {
      {"", "140", false},
      {"", "149", false},
      {"", "150", true},
      {"", "3000", true},
      {"00:00:12.00", "140", false},
      {"00:00:12.00", "150", true},
      {"00:00:59.80", "150", true},  // ends at 59.95: still in the same minute
      // The readings repeat every minute, so a request across a change of minute compares
      // the smaller new reading and counts as not delayed.
      {"00:00:59.90", "400", false},    // 59.90 -> 0.30
      {"00:00:59.90", "150", false},    // 59.90 -> 0.05
      {"00:00:10.00", "60050", false},  // 60.05 s later reads as 0.05 s later
      {"00:59:59.90", "400", false},    // the change of hour and minute alike
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("clock " + c.clock + ", " + c.slow_ms + " ms");
    Dialog d = ReadDialog(TimedDrive(c.slow_ms), 0, 199);
    d.clock = c.clock;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows =
        c.delayed ? Concat({{Reported(Header("Lese", 0, 64, 64), "INT 13 verzögert!"),
                             Header("Lese", 0, 8, 192), ""},
                            Summary(0, 1)})
                  : Concat({{Header("Lese", 0, 8, 192), ""}, Summary(0, 0)});
    EXPECT_EQ(RunRows(r), rows);
  }
}

TEST(RunFailuresTest, TheWaitForDelaysHasNoRepeat) {
  struct Case {
    std::string keys;
    size_t prompts;
    bool still_waiting;
  };
  // Two delayed blocks: sectors 70 and 130.
  const std::vector<Case> cases = {
      {"<Enter><Enter>", 2, true}, {"n", 1, false}, {"w<Enter>w<Enter>", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Dialog d = ReadDialog(TimedDrive("200,slow=130:200"), 0, 199);
    d.wait_on_delay = true;
    d.run_keys = c.keys;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Lese", 0, 64, 64), "INT 13 verzögert!"),
                                   Reported(Header("Lese", 0, 64, 128), "INT 13 verzögert!"),
                                   Header("Lese", 0, 8, 192), ""},
                                  Summary(0, 2)}));
    EXPECT_EQ(CountTones(r, kShortTone), c.prompts + 1);
    EXPECT_EQ(r.State().waitOnDelay, c.still_waiting);
    EXPECT_EQ(r.CountRequests(kRead), 4u);
  }
}

TEST(RunFailuresTest, AFailedRequestIsNeverAlsoDelayed) {
  // The failing read takes half a second; the next one is measured from the report.
  const SimOutcome r = RunDialog(ReadDialog(TimedDrive("500,bad=70:02"), 0, 199));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Lese", 0, 64, 64), "Adressmarke nicht gef."),
                                 Header("Lese", 0, 8, 192), ""},
                                Summary(1, 0)}));
}

// Time spent reading a report and answering its prompt is no delay of the next request.
TEST(RunFailuresTest, TheTimeAtAPromptDoesNotDelayTheNextRequest) {
  struct Case {
    std::string name;
    Dialog dialog;
  };
  // Each prompt is answered three seconds after the key before.
  Dialog error = ReadDialog("sectors=300,latency=10,bad=70,bad=140", 0, 199);
  error.wait_on_error = true;
  error.run_keys = "<wait 3><Enter><wait 3><Enter>";
  Dialog mismatch = ReadDialog("sectors=300,latency=10", 0, 199);
  mismatch.operation = ReadCheckKeys("", false);
  mismatch.run_keys = "<wait 3><Enter><wait 3><Enter><wait 3><Enter><wait 3><Enter>";
  const std::vector<Case> cases = {{"failure", error}, {"mismatch", mismatch}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimOutcome r = RunDialog(c.dialog);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.State().delayCount, 0);
  }
}

// Copy: each of the two requests of a block is measured from the clock reading before it, so
// two requests of 0.1 s each are no delay although the block takes 0.2 s.
TEST(RunFailuresTest, EachRequestOfACopyBlockIsMeasuredOnItsOwn) {
  Dialog d;
  d.drives = {"sectors=300,latency=100", "sectors=300,latency=140"};
  d.first = "0";
  d.last = "299";
  d.operation = CopyKeys(1);
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.State().delayCount, 0);
  EXPECT_EQ(RunRows(r), Concat({{Header("Schreibe", 1, 44, 256), ""}, Summary(0, 0)}));
}

TEST(RunFailuresTest, MismatchesWithAndWithoutWaiting) {
  struct Case {
    std::string keys;
    size_t prompts;
    bool still_waiting;
  };
  // Read with the check over an empty drive: every block differs from the fill byte 6C.
  const std::vector<Case> cases = {{"<Enter><Enter><Enter>", 3, true},
                                   {"n", 1, false},
                                   {"<Enter>n", 2, false},
                                   {"w<F2>N<Enter><Enter><Enter>", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Dialog d = ReadDialog("sectors=200", 0, 149);
    d.operation = ReadCheckKeys("", false);
    d.run_keys = c.keys;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunRows(r),
              Concat({{Reported(Header("Lese", 0, 64, 0), "Vergleichs-Fehler!"),
                       Reported(Header("Lese", 0, 64, 64), "Vergleichs-Fehler!"),
                       Reported(Header("Lese", 0, 22, 128), "Vergleichs-Fehler!"), "", ""},
                      Summary(0, 0, 3)}));
    EXPECT_EQ(r.State().mismatchCount, 3);
    EXPECT_EQ(r.State().waitOnMismatch, c.still_waiting);
    EXPECT_EQ(CountTones(r, kShortTone), c.prompts + 1);
    EXPECT_EQ(r.CountRequests(kRead), 3u);
  }
}

// A failed read is reported and counted; in Read with the check the block is then compared as
// well, with what the buffer still holds.
TEST(RunFailuresTest, ReadCheckComparesAfterAFailedRead) {
  Dialog d = ReadDialog("sectors=200,bad=0", 0, 63);
  d.operation = ReadCheckKeys("", false);
  d.run_keys = "<Enter>";
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.State().errorCount, 1);
  EXPECT_EQ(r.State().mismatchCount, 1);
}

// Copy does not write a block whose read failed: the buffer holds the block before, and the
// target would get those bytes under the wrong sector numbers. A read repeated with success is
// written as usual.
TEST(RunFailuresTest, CopyWritesNoBlockWhoseReadFailed) {
  struct Case {
    std::string name;
    std::string source_items;
    bool wait;
    std::string keys;
    uint64_t failing_block;
    bool copied;  // the failing block reached the target after all
    int errors;
  };
  const std::vector<Case> cases = {
      {"a lasting fault", "bad=70", false, "", 64, false, 1},
      {"a lasting fault, waited for and passed", "bad=70", true, "<Enter>", 64, false, 1},
      {"a fault repeated with success", "flaky=70:1", true, "w", 64, true, 0},
      {"a fault of the first block", "bad=0:20", false, "", 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> source_bytes = PatternBytes(300 * 512, 81);
    const std::vector<uint8_t> target_bytes = PatternBytes(300 * 512, 82);
    const ImageFile source(source_bytes), target(target_bytes);
    Dialog d;
    d.drives = {source.Drive(c.source_items), target.Drive()};
    d.first = "0";
    d.last = "199";
    d.wait_on_error = c.wait;
    d.operation = CopyKeys(1);
    d.run_keys = c.keys;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.State().errorCount, c.errors);
    const uint64_t failed = c.failing_block;
    const bool copied = c.copied;
    std::vector<uint8_t> expected = target_bytes;
    for (uint64_t s = 0; s < 200; ++s) {
      if (!copied && s >= failed && s < failed + 64) continue;
      std::copy_n(source_bytes.begin() + static_cast<std::ptrdiff_t>(s * 512), 512,
                  expected.begin() + static_cast<std::ptrdiff_t>(s * 512));
    }
    EXPECT_EQ(DifferingSectors(target.Bytes(), expected, 512), std::vector<uint64_t>{});
    for (const DiskRequest& req : r.requests) {
      if (req.function == kWrite && !copied) {
        EXPECT_NE(req.lba, failed) << "the failed block was written";
      }
    }
    ExpectWritesOnlyWithin(r, 1, 0, 199);
    EXPECT_EQ(source.Bytes(), source_bytes);
  }
}

TEST(RunFailuresTest, CountersAddUpOverAMixedRun) {
  // Compare: a failing read on each drive, a delay and two differing blocks.
  const std::vector<uint8_t> bytes = PatternBytes(400 * 512, 61);
  std::vector<uint8_t> other = bytes;
  other[200 * 512] ^= 1;
  other[330 * 512] ^= 1;
  const ImageFile a(bytes), b(other);
  Dialog d;
  d.drives = {a.Drive("bad=10:11,latency=0"), b.Drive("bad=80:05,latency=0,slow=260:300")};
  d.operation = CompareKeys(1);
  d.run_keys = "n";
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = RunRows(r);
  EXPECT_EQ(std::vector<std::string>(rows.end() - 5, rows.end()), Summary(2, 1, 4))
      << "blocks 0 and 64 compare what the failed read left behind";
  EXPECT_EQ(r.State().errorCount, 2);
  EXPECT_EQ(r.State().delayCount, 1);
}

}  // namespace
}  // namespace zeb
