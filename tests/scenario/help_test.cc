// The paged help on the simulated PC: `zeb /?` with keys at its pauses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "help/help_text.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace {

constexpr std::string_view kPrompt = "Bitte Taste drücken.. (Abbruch mit <ESC>)";
// What start-up writes before it meets the help switch.
const std::vector<std::string> kStartUpRows = {
    "", "***** ZEB : Festplatte Testen/Überschreiben/Lesen/Kopieren/Vergleichen. *****", ""};

// zeb-sim --keys KEYS -- /?
SimOutcome RunHelp(const std::string& keys) {
  std::vector<std::string> args;
  if (!keys.empty()) args = {"--keys", keys};
  args.insert(args.end(), {"--", "/?"});
  SimOutcome outcome = RunScenario(args);
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

// zeb-sim's status when the run waits for a key the script does not have.
constexpr int kNoMoreKeysStatus = 3;

// Help rows first..last (numbered from 1) as the screen shows them.
std::vector<std::string> HelpRows(int first, int last) {
  std::vector<std::string> rows;
  for (int row = first; row <= last; ++row) rows.emplace_back(kHelpRows[row - 1]);
  return rows;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(HelpScenarioTest, SevenKeysShowTheWholeHelpAndEndWithTheIdentification) {
  const SimOutcome run = RunHelp("       ");
  ASSERT_EQ(run.status, 0) << run.err;
  // Every prompt was erased and its row taken by the next help row; the end leaves the cursor
  // on the row below the identification.
  const std::vector<std::string> expected = Concat(
      {kStartUpRows, HelpRows(1, kHelpRowCount), {"", std::string(kHelpIdentification), ""}});
  EXPECT_EQ(run.run->RecordRows(), expected);
  // zeb-sim prints the same record, then where the cursor stands and the exit code.
  std::vector<std::string> printed = expected;
  printed.insert(printed.end(), {"cursor: 25 1", "exit: 0"});
  EXPECT_EQ(run.Lines(), printed);
  EXPECT_EQ(run.err, "");
  // The last screen shows the last page: the screen's 25 rows are the record's last 25.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(run.Row(row), expected[expected.size() - 25 + row - 1]) << "screen row " << row;
  }
  EXPECT_EQ(run.run->pc->Screen().CursorRow(), 25);
  EXPECT_EQ(run.run->pc->Screen().CursorColumn(), 1);
}

TEST(HelpScenarioTest, EachPauseStandsOnTheBottomRowBelowAFullPage) {
  // With `pages_seen` keys the run stops at the next pause, waiting for a key.
  for (size_t pages_seen = 0; pages_seen < kHelpPauseRows.size(); ++pages_seen) {
    const SimOutcome run = RunHelp(std::string(pages_seen, ' '));
    ASSERT_EQ(run.status, kNoMoreKeysStatus) << "after " << pages_seen << " keys: " << run.err;
    const int pause_row = kHelpPauseRows[pages_seen];
    EXPECT_EQ(run.Row(25), kPrompt) << "pause after row " << pause_row;
    EXPECT_EQ(run.run->pc->Screen().CursorColumn(), 42) << "the cursor behind the 41-column prompt";
    EXPECT_EQ(run.Row(24), kHelpRows[pause_row - 1]) << "pause after row " << pause_row;
    // The page above: 24 help rows, on the first page 22 below the banner and its empty line.
    const int page_first = pages_seen == 0 ? 1 : kHelpPauseRows[pages_seen - 1] + 1;
    const int top = 25 - (pause_row - page_first + 1);
    EXPECT_EQ(top, pages_seen == 0 ? 3 : 1);
    for (int row = page_first; row <= pause_row; ++row) {
      EXPECT_EQ(run.Row(top + row - page_first), kHelpRows[row - 1]) << "help row " << row;
    }
    if (pages_seen == 0) {
      EXPECT_EQ(run.Row(1), kStartUpRows[1]);
      EXPECT_EQ(run.Row(2), "");
    }
    EXPECT_EQ(run.Tones().size(), pages_seen + 1) << "one short tone per pause so far";
  }
}

TEST(HelpScenarioTest, EscAtTheFirstPauseAbortsOnThePromptRow) {
  const SimOutcome run = RunHelp("<Esc>");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected =
      Concat({kStartUpRows, HelpRows(1, kHelpPauseRows[0]), {"Abbruch!", ""}});
  EXPECT_EQ(run.run->RecordRows(), expected) << "no help row after the first page";
  // The pause signal, then the abort signal.
  EXPECT_EQ(run.Tones(), (std::vector<SimTone>{{1000, 100}, {1000, 100}}));
}

TEST(HelpScenarioTest, AnyOtherKeyAtAPauseContinues) {
  for (std::string_view key :
       {"<F1>", "<Up>", "<PgDn>", "<Enter>", "<Space>", "<BS>", "a", "ä", "x"}) {
    // The key continues after the first page; Esc at the second pause then ends the run.
    const SimOutcome run = RunHelp(std::string(key) + "<Esc>");
    ASSERT_EQ(run.status, 0) << key << ": " << run.err;
    const std::vector<std::string> expected =
        Concat({kStartUpRows, HelpRows(1, kHelpPauseRows[1]), {"Abbruch!", ""}});
    EXPECT_EQ(run.run->RecordRows(), expected) << key;
  }
}

TEST(HelpScenarioTest, AFullRunSoundsSevenPausesAndTheEnd) {
  const SimOutcome run = RunHelp("       ");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.Tones(), std::vector<SimTone>(kHelpPauseRows.size() + 1, SimTone{1000, 100}));
}

TEST(HelpScenarioTest, KeysTypedAheadOfAPromptAreThrownAway) {
  // A timed key arrives while a page is still being written; the pause discards it and waits
  // for the next one, so the run still stops at the first pause.
  const SimOutcome run = RunHelp("<wait 0>x");
  ASSERT_EQ(run.status, kNoMoreKeysStatus) << run.err;
  EXPECT_EQ(run.Row(25), kPrompt);
  EXPECT_EQ(run.Row(24), kHelpRows[kHelpPauseRows[0] - 1]);
}

}  // namespace
}  // namespace zeb
