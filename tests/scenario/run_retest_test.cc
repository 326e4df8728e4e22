// Test's retest: a block whose verify fails is verified again sector by sector, and each failing
// sector may be overwritten with the fill byte, so that a drive that remaps it replaces it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/run_support.h"

namespace zeb {
namespace {

using namespace run_test;

// Test over sectors 0-199: blocks 0, 64, 128 and 192 (8 sectors).
Dialog TestRun(const std::string& drive, const std::string& run_keys = "") {
  Dialog d;
  d.drives = {drive};
  d.first = "0";
  d.last = "199";
  d.operation = TestKeys();
  d.run_keys = run_keys;
  return d;
}

const std::string kEcc = "ECC, keine Fehlerkorr.";

std::string Question(uint64_t sector, char answer) {
  return "Soll Sektor " + std::to_string(sector) + " überschrieben werden [N] ? " + answer;
}
std::string FillPrompt(const std::string& offered, const std::string& taken) {
  return "Füllbyte ($00-$FF) [$" + offered + "] ? $" + taken;
}

// The verifies of a run over 0-199 whose block 64 failed: the block, then each of its sectors.
std::vector<Transfer> VerifiesWithRetestOf64() {
  std::vector<Transfer> all = {{kVerify, 0, 0, 64}, {kVerify, 0, 64, 64}};
  for (uint64_t s = 64; s < 128; ++s) all.push_back({kVerify, 0, s, 1});
  all.insert(all.end(), {{kVerify, 0, 128, 64}, {kVerify, 0, 192, 8}});
  return all;
}

std::string Hex2(uint8_t value) {
  const char* digits = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

// The fault layer's verdict on a sector after the run, as the drive would verify it now.
uint8_t VerifyNow(const SimOutcome& r, uint64_t sector) {
  return r.run->pc->Disk().DriveAt(0).Verify(sector, 1);
}

TEST(RunRetestTest, ABlockThatFailsWhileItsSectorsPassCountsOneError) {
  const SimOutcome r = RunDialog(TestRun("sectors=300,flaky=70:1"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The single-sector headers were written over each other and then under the next blocks'.
  EXPECT_EQ(RunRows(r),
            Concat({{Reported(Header("Teste", 0, 64, 64), kEcc), Header("Teste", 0, 8, 192), ""},
                    Summary(1, 0)}));
  EXPECT_EQ(Transfers(r), VerifiesWithRetestOf64());
  EXPECT_FALSE(r.Shows("Soll Sektor"));
}

TEST(RunRetestTest, AFailingSectorDeclinedIsNotWrittenAndTheRetestGoesOn) {
  // n or Enter (the default N) decline; with waiting on errors each failure waits first.
  struct Case {
    std::string name;
    bool wait;
    std::string keys;
    char echoed;
  };
  const std::vector<Case> cases = {{"n", false, "n<Enter>", 'N'},
                                   {"Enter", false, "<Enter>", 'N'},
                                   {"waiting on errors", true, "<Enter><Enter>n<Enter>", 'N'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d = TestRun("sectors=300,bad=100", c.keys);
    d.wait_on_error = c.wait;
    const SimOutcome r = RunDialog(d);
    ASSERT_EQ(r.status, 0) << r.err;
    // The block and the sector both count: two errors for one bad sector.
    EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Teste", 0, 64, 64), kEcc),
                                   Reported(Header("Teste", 0, 1, 100), kEcc), "",
                                   Question(100, c.echoed), "", Header("Teste", 0, 8, 192), ""},
                                  Summary(2, 0)}));
    EXPECT_EQ(Transfers(r), VerifiesWithRetestOf64());
    EXPECT_EQ(VerifyNow(r, 100), 0x10) << "still bad";
  }
}

TEST(RunRetestTest, AFailingSectorOverwrittenWithTheFillByteOnly) {
  struct Case {
    std::string name;
    std::string drive_items;
    std::string fill_typed;
    uint8_t fill;
    std::vector<std::string> write_rows;
    int errors;
    uint8_t verify_after;  // sector 100 verified once the run is over
  };
  const std::string write = Header("Beschreibe", 0, 1, 100);
  const std::vector<Case> cases = {
      {"a drive that remaps the sector heals", ",heal", "", 0x6C, {write, ""}, 2, 0},
      {"another fill byte", ",heal", "00", 0x00, {write, ""}, 2, 0},
      {"a drive that does not remap stays bad", "", "a5", 0xA5, {write, ""}, 2, 0x10},
      {"the write fails as well: a third error",
       ",wbad=100:0B",
       "",
       0x6C,
       {Reported(write, "Bad Track - Markierung"), "", ""},
       3,
       0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> before = PatternBytes(300 * 512, 71);
    const ImageFile image(before);
    const SimOutcome r = RunDialog(
        TestRun(image.Drive("bad=100" + c.drive_items), "j<Enter>" + c.fill_typed + "<Enter>"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string taken = c.fill_typed.empty() ? "6C" : Hex2(c.fill);
    EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Teste", 0, 64, 64), kEcc),
                                   Reported(Header("Teste", 0, 1, 100), kEcc), "",
                                   Question(100, 'J'), "", FillPrompt("6C", taken), ""},
                                  c.write_rows,
                                  {Header("Teste", 0, 8, 192), ""},
                                  Summary(c.errors, 0)}));
    // One write: the sector alone, with the fill byte and no stamp.
    std::vector<Transfer> expected = VerifiesWithRetestOf64();
    expected.insert(expected.begin() + 2 + 37, Transfer{kWrite, 0, 100, 1});
    EXPECT_EQ(Transfers(r), expected);
    const bool written = c.errors == 2;
    EXPECT_EQ(image.Bytes(), written ? Overwritten(before, 512, 100, 100, c.fill, false) : before);
    EXPECT_EQ(VerifyNow(r, 100), c.verify_after);
  }
}

TEST(RunRetestTest, EveryFailingSectorOfTheBlockIsAskedForAndTheFillByteIsKept) {
  // Sectors 64 (the block's first), 100 and 127 (its last) fail. 64 is declined; 100 gets the
  // fill byte A5, which 127 is then offered and takes.
  const std::vector<uint8_t> before = PatternBytes(300 * 512, 73);
  const ImageFile image(before);
  const SimOutcome r = RunDialog(TestRun(image.Drive("bad=64,bad=100,bad=127:20,heal"),
                                         "n<Enter>j<Enter>a5<Enter>j<Enter><Enter>"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Teste", 0, 64, 64), kEcc),
                                 Reported(Header("Teste", 0, 1, 64), kEcc),
                                 "",
                                 Question(64, 'N'),
                                 "",
                                 Reported(Header("Teste", 0, 1, 100), kEcc),
                                 "",
                                 Question(100, 'J'),
                                 "",
                                 FillPrompt("6C", "A5"),
                                 "",
                                 Header("Beschreibe", 0, 1, 100),
                                 "",
                                 Reported(Header("Teste", 0, 1, 127), "Controller-Fehler"),
                                 "",
                                 Question(127, 'J'),
                                 "",
                                 FillPrompt("A5", "A5"),
                                 "",
                                 Header("Beschreibe", 0, 1, 127),
                                 "",
                                 Header("Teste", 0, 8, 192),
                                 ""},
                                Summary(4, 0)}));
  std::vector<uint8_t> expected = Overwritten(before, 512, 100, 100, 0xA5, false);
  expected = Overwritten(expected, 512, 127, 127, 0xA5, false);
  EXPECT_EQ(image.Bytes(), expected);
  ExpectWritesOnlyWithin(r, 0, 100, 127);
  EXPECT_EQ(r.CountRequests(kWrite), 2u);
  EXPECT_EQ(r.CountRequests(kVerify), 4u + 64u);
}

TEST(RunRetestTest, TheRetestOfAPartialLastBlockCoversOnlyItsSectors) {
  Dialog d = TestRun("sectors=300,bad=68", "n<Enter>");
  d.last = "69";
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Transfer> expected = {{kVerify, 0, 0, 64}, {kVerify, 0, 64, 6}};
  for (uint64_t s = 64; s < 70; ++s) expected.push_back({kVerify, 0, s, 1});
  EXPECT_EQ(Transfers(r), expected);
  EXPECT_EQ(RunRows(r), Concat({{Reported(Header("Teste", 0, 6, 64), kEcc),
                                 Reported(Header("Teste", 0, 1, 68), kEcc), "", Question(68, 'N'),
                                 "", Header("Teste", 0, 1, 69), ""},
                                Summary(2, 0)}));
}

TEST(RunRetestTest, ASectorRepeatedWithWIsVerifiedAgainAndCountedOnce) {
  // Sector 100 fails twice more after the block, then passes: the block fails, the sector's
  // first attempt fails and is repeated, the second attempt passes.
  Dialog d = TestRun("sectors=300,flaky=100:3", "<Enter>ww");
  d.wait_on_error = true;
  const SimOutcome r = RunDialog(d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RunRows(r),
            Concat({{Reported(Header("Teste", 0, 64, 64), kEcc),
                     Reported(Header("Teste", 0, 1, 100), kEcc),
                     Reported(Header("Teste", 0, 1, 100), kEcc), Header("Teste", 0, 8, 192), ""},
                    Summary(1, 0)}));
  EXPECT_EQ(r.CountRequests(kVerify), 4u + 64u + 2u);
  EXPECT_FALSE(r.Shows("Soll Sektor"));
}

// The time spent at the question and at the fill-byte prompt delays no request.
TEST(RunRetestTest, TheTimeAtTheQuestionsIsNoDelay) {
  const SimOutcome r = RunDialog(TestRun("sectors=300,bad=100,bad=110,latency=10",
                                         "<wait 4>n<wait 1><Enter>"
                                         "<wait 4>j<wait 1><Enter>"
                                         "<wait 4>ff<wait 1><Enter>"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.State().delayCount, 0);
  EXPECT_EQ(r.State().errorCount, 3);
  EXPECT_EQ(r.CountRequests(kWrite), 1u);
}

}  // namespace
}  // namespace zeb
