// The run parameters on the simulated PC: the sector range with its bounds and the two wait
// options, asked after the parameter lines of the chosen drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/scenario/dialog_support.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace {

using dialog::kErrorSweep;  // signal kind 3
constexpr SimTone kShortTone = {1000, 100};

const std::string kMenuQuestion =
    "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?";
const std::string kErrorQuestion =
    "Bei Auftreten eines fehlerhaften Zugriffs auf Tastendruck warten [J] ? ";
const std::string kDelayQuestion =
    "Bei Auftreten eines 'INT 13 verzögert!' auf Tastendruck warten [N] ? ";
const std::vector<std::string> kNoPauseLines = {
    "Nach Auftreten eines fehlerhaften Zugriffs wird ohne Pause fortgefahren.",
    "Als Folge ist damit auch keine manuelle Wiederholung des fehlgeschlagenen",
    "Zugriffs möglich."};

// zeb-sim booted from A: with one drive of `spec` and these keys.
SimOutcome RunOnDrive(const std::string& spec, const std::string& keys) {
  std::vector<std::string> args = {"--env", "COMSPEC=A:\\COMMAND.COM", "--drive", spec};
  if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
  SimOutcome outcome = RunScenario(args);
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

// The record up to the cursor's row: the rows below it were never written.
std::vector<std::string> Transcript(const SimOutcome& outcome) {
  std::vector<std::string> rows = outcome.run->RecordRows();
  rows.resize(rows.size() - (25 - outcome.run->pc->Screen().CursorRow()));
  return rows;
}

// The transcript from the first row that starts with `prefix` (empty when there is none).
std::vector<std::string> RowsFrom(const SimOutcome& outcome, const std::string& prefix) {
  const std::vector<std::string> rows = Transcript(outcome);
  const auto first = std::find_if(
      rows.begin(), rows.end(), [&](const std::string& row) { return row.rfind(prefix, 0) == 0; });
  return std::vector<std::string>(first, rows.end());
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A line of ASCII text as the 80-column screen shows it: wrapped, each row without trailing blanks.
std::vector<std::string> Wrapped(const std::string& line) {
  std::vector<std::string> rows;
  for (size_t at = 0; at == 0 || at < line.size(); at += 80) {
    std::string row = line.substr(at, 80);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

std::vector<SimTone> Sweeps(size_t count) {
  std::vector<SimTone> tones;
  for (size_t k = 0; k < count; ++k)
    tones.insert(tones.end(), kErrorSweep.begin(), kErrorSweep.end());
  return tones;
}

TEST(RunParametersScenarioTest, BothDefaultsSelectTheWholeDrive) {
  const SimOutcome r = RunOnDrive("sectors=1000", "<Enter><Enter><Enter><Enter>");
  ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << r.err;
  EXPECT_EQ(
      RowsFrom(r, "Sektorgrösse"),
      (std::vector<std::string>{"Sektorgrösse    : 512 Bytes", "", "erster Sektor (0-999) [0] ? 0",
                                "", "letzter Sektor (0-999) [999] ? 999", "", kErrorQuestion + "J",
                                "", kDelayQuestion + "N", "", kMenuQuestion}));
  EXPECT_EQ(r.State().firstSector, 0);
  EXPECT_EQ(r.State().lastSector, 999);
  EXPECT_TRUE(r.State().waitOnError);
  EXPECT_FALSE(r.State().waitOnDelay);
  EXPECT_TRUE(r.Tones().empty()) << "the wait questions are silent";
}

TEST(RunParametersScenarioTest, TheRangeStaysWithinTheDrive) {
  struct Case {
    std::string spec;
    std::string keys;  // first and last sector
    std::string first_row;
    std::string last_row;
    SectorNumber first;
    SectorNumber last;
    size_t refusals;
  };
  const Case cases[] = {
      // A range of one sector, at the end and in the middle.
      {"sectors=1000", "999<Enter><Enter>", "erster Sektor (0-999) [0] ? 999",
       "letzter Sektor (999-999) [999] ? 999", 999, 999, 0},
      {"sectors=1000", "500<Enter>500<Enter>", "erster Sektor (0-999) [0] ? 500",
       "letzter Sektor (500-999) [999] ? 500", 500, 500, 0},
      // A last sector below the first one is refused.
      {"sectors=1000", "500<Enter>499<Enter>0<Enter>501<Enter>", "erster Sektor (0-999) [0] ? 500",
       "letzter Sektor (500-999) [999] ? 501", 500, 501, 2},
      // Three digits for a maximum of 999: a fourth is not taken; leading zeros are.
      {"sectors=1000", "1000<Enter><Enter>", "erster Sektor (0-999) [0] ? 100",
       "letzter Sektor (100-999) [999] ? 999", 100, 999, 0},
      {"sectors=1000", "0099<Enter>0999<Enter>", "erster Sektor (0-999) [0] ? 009",
       "letzter Sektor (9-999) [999] ? 099", 9, 99, 0},
      // Four digits for a maximum of 1499: numbers past it are refused.
      {"sectors=1500", "1500<Enter>9999<Enter>1499<Enter><Enter>",
       "erster Sektor (0-1499) [0] ? 1499", "letzter Sektor (1499-1499) [1499] ? 1499", 1499, 1499,
       2},
      // A drive of one sector has exactly one range.
      {"sectors=1", "1<Enter><Enter><Enter>", "erster Sektor (0-0) [0] ? 0",
       "letzter Sektor (0-0) [0] ? 0", 0, 0, 1},
      // The largest drive: every figure exact in 64 bits; a question longer than a row wraps.
      {"sectors=9223372036854775807", "9223372036854775806<Enter><Enter>",
       "erster Sektor (0-9223372036854775806) [0] ? 9223372036854775806",
       "letzter Sektor (9223372036854775806-9223372036854775806) [9223372036854775806] ? "
       "9223372036854775806",
       9223372036854775806, 9223372036854775806, 0},
      // Nineteen nines lie past the largest sector number and are refused, not wrapped.
      {"sectors=9223372036854775807", "9999999999999999999<Enter>1<Enter><Enter>",
       "erster Sektor (0-9223372036854775806) [0] ? 1",
       "letzter Sektor (1-9223372036854775806) [9223372036854775806] ? 9223372036854775806", 1,
       9223372036854775806, 1},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunOnDrive(c.spec, c.keys + "<Enter><Enter>");
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.keys << ": " << r.err;
    EXPECT_EQ(RowsFrom(r, "erster Sektor"),
              Join({Wrapped(c.first_row),
                    {""},
                    Wrapped(c.last_row),
                    {"", kErrorQuestion + "J", "", kDelayQuestion + "N", "", kMenuQuestion}}))
        << c.keys;
    EXPECT_FALSE(r.Shows("Falsche Eingabe!")) << c.keys << ": overwritten by the question";
    EXPECT_EQ(r.State().firstSector, c.first) << c.keys;
    EXPECT_EQ(r.State().lastSector, c.last) << c.keys;
    EXPECT_EQ(r.Tones(), Sweeps(c.refusals)) << c.keys;
  }
}

TEST(RunParametersScenarioTest, AWrongLastSectorIsAskedAgainOnTheSameRow) {
  // The refusal is overwritten by the renewed question, which then waits for the next answer.
  const SimOutcome r = RunOnDrive("sectors=1000", "1<Enter>0<Enter>");
  ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << r.err;
  EXPECT_EQ(RowsFrom(r, "erster Sektor"),
            (std::vector<std::string>{"erster Sektor (0-999) [0] ? 1", "",
                                      "letzter Sektor (1-999) [999] ?"}));
  EXPECT_EQ(r.Tones(), Sweeps(1));
}

TEST(RunParametersScenarioTest, ADriveOfNoSectorsRefusesEveryFirstSector) {
  // The range is 0 to -1: two characters may be typed, and no answer lies within it.
  const SimOutcome r = RunOnDrive("sectors=0", "<Enter>0<Enter>1<Enter>99<Enter>00<Enter><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RowsFrom(r, "Kapazität"),
            (std::vector<std::string>{"Kapazität       : 0.000 GB", "Anzahl Sektoren : 0",
                                      "Sektorgrösse    : 512 Bytes", "",
                                      "erster Sektor (0--1) [0] ?", "", "Abbruch!", ""}));
  std::vector<SimTone> tones = Sweeps(5);
  tones.push_back(kShortTone);
  EXPECT_EQ(r.Tones(), tones);
  EXPECT_TRUE(r.requests.empty());
}

TEST(RunParametersScenarioTest, TheAnswerToTheErrorQuestionDecidesTheExplanation) {
  struct Case {
    std::string key;
    std::string echo;
    bool wait;
  };
  const Case cases[] = {{"<Enter>", "J", true}, {"j", "J", true},     {"J", "J", true},
                        {"y", "Y", true},       {"n", "N", false},    {"N", "N", false},
                        {"xn", "N", false},     {"n<BS>j", "J", true}};
  for (const Case& c : cases) {
    const std::string enter = c.key == "<Enter>" ? "" : "<Enter>";
    const SimOutcome r = RunOnDrive("sectors=1000", "<Enter><Enter>" + c.key + enter + "<Enter>");
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.key << ": " << r.err;
    const std::vector<std::string> explanation =
        c.wait ? std::vector<std::string>{} : Join({{""}, kNoPauseLines});
    EXPECT_EQ(RowsFrom(r, "Bei Auftreten"), Join({{kErrorQuestion + c.echo},
                                                  explanation,
                                                  {"", kDelayQuestion + "N", "", kMenuQuestion}}))
        << c.key;
    EXPECT_EQ(r.State().waitOnError, c.wait) << c.key;
  }
}

TEST(RunParametersScenarioTest, TheAnswerToTheDelayQuestionIsTaken) {
  struct Case {
    std::string key;
    std::string echo;
    bool wait;
  };
  const Case cases[] = {{"<Enter>", "N", false}, {"n", "N", false}, {"j", "J", true},
                        {"y", "Y", true},        {"Y", "Y", true},  {"<F1>1<Tab>", "N", false}};
  for (const Case& c : cases) {
    const std::string enter = c.key == "<Enter>" ? "" : "<Enter>";
    const SimOutcome r = RunOnDrive("sectors=1000", "<Enter><Enter><Enter>" + c.key + enter);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.key << ": " << r.err;
    EXPECT_EQ(RowsFrom(r, "Bei Auftreten eines 'INT 13"),
              (std::vector<std::string>{kDelayQuestion + c.echo, "", kMenuQuestion}))
        << c.key;
    EXPECT_EQ(r.State().waitOnDelay, c.wait) << c.key;
    EXPECT_TRUE(r.State().waitOnError) << c.key;
  }
}

TEST(RunParametersScenarioTest, EscAtEachQuestionEndsTheProgram) {
  struct Case {
    std::string keys;      // before Esc
    std::string last_row;  // the question as Esc leaves it
  };
  const Case cases[] = {
      {"", "erster Sektor (0-999) [0] ?"},
      {"12", "erster Sektor (0-999) [0] ? 12"},
      {"<Enter>", "letzter Sektor (0-999) [999] ?"},
      {"<Enter>5", "letzter Sektor (0-999) [999] ? 5"},
      {"<Enter><Enter>", kErrorQuestion},
      {"<Enter><Enter>n", kErrorQuestion + "N"},
      {"<Enter><Enter><Enter>", kDelayQuestion},
      {"<Enter><Enter>n<Enter>", kDelayQuestion},
      {"<Enter><Enter><Enter>j", kDelayQuestion + "J"},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunOnDrive("sectors=1000", c.keys + "<Esc>");
    ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
    std::string last_row = c.last_row;
    while (!last_row.empty() && last_row.back() == ' ') last_row.pop_back();
    const std::vector<std::string> rows = Transcript(r);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()),
              (std::vector<std::string>{last_row, "", "Abbruch!", ""}))
        << c.keys;
    EXPECT_EQ(r.Tones(), std::vector<SimTone>{kShortTone}) << c.keys;
    EXPECT_FALSE(r.Shows(kMenuQuestion)) << c.keys;
  }
}

}  // namespace
}  // namespace zeb
