// Keys pressed while a run goes on: the run loop reads at most one waiting key before each
// block; Esc ends the run, every other key is thrown away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;

// Read over sectors 0-999 (16 blocks) of a drive taking 0.1 s for each block; the keys are
// typed after the last key of the dialog, which the run follows at once.
Dialog SlowRead(const std::string& run_keys, const std::string& more_drive_items = "") {
  Dialog d;
  d.drives = {"sectors=2000,latency=100" + more_drive_items};
  d.first = "0";
  d.last = "999";
  d.operation = ReadKeys();
  d.run_keys = run_keys;
  return d;
}

TEST(RunKeysTest, EscBetweenBlocksEndsTheRunWithoutSummary) {
  struct Case {
    std::string keys;
    size_t blocks_done;
  };
  // Block k is polled for at k * 0.1 s (and a few nanoseconds).
  const std::vector<Case> cases = {{"<wait 0><Esc>", 0},
                                   {"<wait 0.05><Esc>", 1},
                                   {"<wait 0.5><Esc>", 5},
                                   {"<wait 1.5><Esc>", 15},
                                   // One key per block: x at block 3, Esc at block 4.
                                   {"<wait 0.25>x<wait 0><Esc>", 4},
                                   {"<wait 0.25><F1><wait 0><Esc>", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const SimOutcome r = RunDialog(SlowRead(c.keys));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.CountRequests(kRead), c.blocks_done);
    // Two line ends: the header row stays, one empty row, then "Abbruch!".
    std::vector<std::string> rows = {"", "Abbruch!"};
    if (c.blocks_done > 0)
      rows.insert(rows.begin(), Header("Lese", 0, 64, (c.blocks_done - 1) * 64));
    std::vector<std::string> all = r.run->RecordRows();
    while (!all.empty() && all.back().empty()) all.pop_back();
    EXPECT_EQ(
        std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(rows.size()), all.end()),
        rows);
    EXPECT_FALSE(r.Shows("Anzahl fehlerhafte Zugriffe"));
    EXPECT_EQ(CountTones(r, kShortTone), 1u);
    EXPECT_EQ(r.Tones().size(), 1u);
  }
}

TEST(RunKeysTest, OtherKeysBetweenBlocksAreThrownAway) {
  // The keys are typed while the run goes on, so the run reads them; a failure at block 10
  // then waits for a key of its own.
  const std::vector<std::string> keys = {"<wait 0.25>n",    "<wait 0.25>w",    "<wait 0.25><Enter>",
                                         "<wait 0.25><F5>", "<wait 0.25><Up>", "<wait 0.25>x"};
  for (const std::string& k : keys) {
    SCOPED_TRACE(k);
    Dialog d = SlowRead(k + "<Enter>", ",bad=650");
    d.wait_on_error = true;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Lese", 0, 64, 640), "ECC, keine Fehlerkorr."),
                                   Header("Lese", 0, 40, 960), ""},
                                  Summary(1, 0)}));
    EXPECT_TRUE(r.State().waitOnError) << "the prompt got Enter, not the key of the run";
    EXPECT_EQ(r.CountRequests(kRead), 16u) << "nothing repeated";
  }
}

// An extended key is read whole: Alt-] arrives as 0 and the scan code 1Bh, the code of Esc.
TEST(RunKeysTest, AnExtendedKeyWhoseScanCodeIsThatOfEscDoesNotAbort) {
  const SimOutcome r = RunDialog(SlowRead("<wait 0.25><0x00><wait 0><Esc>"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.CountRequests(kRead), 16u);
  EXPECT_EQ(RunRows(r), Concat({{Header("Lese", 0, 40, 960), ""}, Summary(0, 0)}));
}

TEST(RunKeysTest, CtrlBreakDuringTheRunEndsWithCode255) {
  const SimOutcome r = RunDialog(SlowRead("<wait 0.5><Break>"));
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(r.Shows("^C"));
  EXPECT_FALSE(r.Shows("Anzahl fehlerhafte Zugriffe"));
  EXPECT_LT(r.CountRequests(kRead), 16u);
}

// Keys typed during the run before a prompt are answers to it: the wait prompt does not empty
// the keyboard buffer (a key typed while its signal sounds counts as well).
TEST(RunKeysTest, AKeyTypedBeforeThePromptAnswersIt) {
  // The failing block 5 ends at 0.6 s; n arrives at 0.55 s, during block 5, and is read by the
  // prompt, not by the poll before block 6.
  Dialog d = SlowRead("<wait 0.55>n", ",bad=330,bad=700");
  d.wait_on_error = true;
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.State().waitOnError);
  EXPECT_EQ(CountTones(r, kShortTone), 2u) << "one prompt, then the end of the run";
  EXPECT_EQ(r.State().errorCount, 2);
}

}  // namespace
}  // namespace zeb
