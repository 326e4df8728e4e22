// The start-up confirmations on the simulated PC: the boot-drive warning, the sector-size
// warning, their questions, the 32 KiB check and the Esc hint.
#include "driver/confirm_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario/dialog_support.h"

namespace zeb {
namespace {

using dialog::Concat;
using dialog::Cursor;
using dialog::CursorOf;
using dialog::kBootedFromA;
using dialog::kErrorSweep;
using dialog::kEscHint;
using dialog::kShortTone;
using dialog::Record;
using dialog::StartUpRows;
using dialog::Tones;
using dialog::ToneText;

const std::string kBootWarning = "Achtung! Der Rechner wurde nicht extern unter DOS gebootet.";
const std::string kBootQuestion = "Soll ZEB dennoch ausgeführt werden [N] ?";
const std::string kSizeQuestion =
    "Soll ZEB dennoch mit dieser Sektorgrösse ausgeführt werden [N] ?";
// The end of every run here that gets past the confirmations: no drive is attached.
const std::vector<std::string> kPastTheConfirmations = {std::string(kEscHint), "",
                                                        "Abbruch! Keine Festplatte erkannt."};

// The warning takes nine rows, the last one blank, so the question stands directly behind these
// rows in the expected screen.
std::vector<std::string> SizeWarning(const std::string& bytes) {
  return {"Achtung!",
          "",
          "Sie haben die Sektorgrösse " + bytes + " Bytes gewählt. ZEB nimmt keine Überprüfung",
          "vor, ob diese Sektorgrösse für die ausgewählte Festplatte korrekt ist.",
          "",
          "Darüber hinaus wird hiermit ausdrücklich darauf hingewiesen, dass die korrekte",
          "Funktion von ZEB mit grossen Sektoren vom Autor mangels geeigneter Hardware",
          "bisher noch nicht vollständig getestet werden konnte.",
          ""};
}

// zeb-sim [--env COMSPEC=...] --keys KEYS -- ARGUMENTS; `comspec` "-" leaves COMSPEC unset.
SimOutcome RunZeb(const std::string& comspec, const std::string& keys,
                  const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> options;
  // An empty `comspec` still sets the variable, to an empty value; that is a case of its own
  // beside the unset one.
  if (comspec != "-") options.insert(options.end(), {"--env", "COMSPEC=" + comspec});
  // Without keys the option is left out altogether, and a run that asks a question ends with
  // kSimStatusNoMoreKeys.
  if (!keys.empty()) options.insert(options.end(), {"--keys", keys});
  // What follows the separator is meant for zeb, so switches such as /1K are not taken for options
  // of the simulator.
  options.push_back("--");
  options.insert(options.end(), arguments.begin(), arguments.end());
  SimOutcome outcome = RunScenario(options);
  // A missing run means that the simulator did not accept the options, so no program was started.
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

TEST(ConfirmStartScenarioTest, TheBootWarningAppearsUnlessComspecStartsWithA) {
  struct Case {
    std::string comspec;  // "-": not set
    bool warned;
  };
  // What counts is the first three characters: a or A, a colon and a backslash. "A:\" alone is
  // enough, while "A:" is too short, "A:/" has the wrong slash and a leading blank shifts
  // everything by one.
  const std::vector<Case> cases = {
      {"a:\\command.com", false},
      {"A:\\COMMAND.COM", false},
      {"A:\\", false},
      {"a:\\DOS\\COMMAND.COM", false},
      {"-", true},
      {"", true},
      {"A:", true},
      {"A:/COMMAND.COM", true},
      {"C:\\COMMAND.COM", true},
      {"B:\\COMMAND.COM", true},
      {"C:\\WINDOWS\\COMMAND.COM", true},
      {" A:\\COMMAND.COM", true},
  };
  for (const Case& c : cases) {
    // No keys: a warned run stops at its question.
    const SimOutcome run = RunZeb(c.comspec, "");
    if (c.warned) {
      EXPECT_EQ(run.status, kSimStatusNoMoreKeys) << c.comspec;
      // The start-up text takes five rows, so the warning stands in row 6 and the question in row
      // 8. The question has 40 characters; with the blank behind it the cursor waits in column 42.
      EXPECT_EQ(Record(run), Concat({StartUpRows(), {kBootWarning, "", kBootQuestion}}))
          << c.comspec;
      // The cursor waits behind "? ", the question's signal has sounded.
      EXPECT_EQ(CursorOf(run), (Cursor{8, 42})) << c.comspec;
      EXPECT_EQ(ToneText(run.Tones()), ToneText(kShortTone)) << c.comspec;
    } else {
      // Status 0 without any keys shows that nothing was asked: the run went on to the missing
      // drive and ended there by itself.
      EXPECT_EQ(run.status, 0) << c.comspec << ": " << run.err;
      EXPECT_EQ(Record(run), Concat({StartUpRows(), kPastTheConfirmations})) << c.comspec;
    }
  }
}

TEST(ConfirmStartScenarioTest, AnswersAtTheBootQuestion) {
  struct Case {
    std::string keys;
    std::vector<std::string> rows;  // from the question row on
    std::vector<SimTone> tones;
  };
  // The first tone belongs to the question. The second tells how the run ended: a short one for an
  // abort by the user, the error sweep when no drive was found.
  const std::vector<SimTone> question_and_abort = Tones({kShortTone, kShortTone});
  const std::vector<SimTone> question_and_no_drive = Tones({kShortTone, kErrorSweep});
  // The question row tells the answers apart. Enter alone leaves an N behind the question, Esc
  // alone leaves it bare, and Esc after j leaves the J that was already typed. Letters are shown
  // in upper case however they were typed.
  const std::vector<Case> cases = {
      // Enter takes the default N, echoed; No ends with two blank lines and "Abbruch!".
      {"<Enter>", {kBootQuestion + " N", "", "Abbruch!"}, question_and_abort},
      {"n<Enter>", {kBootQuestion + " N", "", "Abbruch!"}, question_and_abort},
      {"N<Enter>", {kBootQuestion + " N", "", "Abbruch!"}, question_and_abort},
      // Not a yes/no letter: nothing is typed, the default N is taken.
      {"x<Enter>", {kBootQuestion + " N", "", "Abbruch!"}, question_and_abort},
      {"ä<Enter>", {kBootQuestion + " N", "", "Abbruch!"}, question_and_abort},
      {"j<BS>n<Enter>", {kBootQuestion + " N", "", "Abbruch!"}, question_and_abort},
      // Esc, before or after typing, aborts the same way.
      {"<Esc>", {kBootQuestion, "", "Abbruch!"}, question_and_abort},
      {"j<Esc>", {kBootQuestion + " J", "", "Abbruch!"}, question_and_abort},
      // Yes ends the question line and leaves one empty row.
      {"j<Enter>", Concat({{kBootQuestion + " J", ""}, kPastTheConfirmations}),
       question_and_no_drive},
      {"J<Enter>", Concat({{kBootQuestion + " J", ""}, kPastTheConfirmations}),
       question_and_no_drive},
      {"y<Enter>", Concat({{kBootQuestion + " Y", ""}, kPastTheConfirmations}),
       question_and_no_drive},
      // One letter at most: the n after the j is not taken.
      {"jn<Enter>", Concat({{kBootQuestion + " J", ""}, kPastTheConfirmations}),
       question_and_no_drive},
  };
  for (const Case& c : cases) {
    const SimOutcome run = RunZeb("C:\\COMMAND.COM", c.keys);
    // An abort by the user also ends with status 0, so this shows only that the keys sufficed;
    // rows and tones tell the outcomes apart.
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(Record(run), Concat({StartUpRows(), {kBootWarning, ""}, c.rows})) << c.keys;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones)) << c.keys;
    EXPECT_EQ(CursorOf(run).column, 1) << c.keys;
  }
}

TEST(ConfirmStartScenarioTest, TheSectorSizeWarningNamesTheChosenSize) {
  struct Case {
    std::vector<std::string> arguments;
    std::string bytes;  // empty: no warning
  };
  // The last switch wins, in either order: /1K /4K gives 4096 and /4K /1K gives 1024. Lower case
  // is accepted too.
  const std::vector<Case> cases = {
      {{}, ""},          {{"/1K"}, "1024"},        {{"/2k"}, "2048"},
      {{"/4K"}, "4096"}, {{"/1K", "/4K"}, "4096"}, {{"/4K", "/1K"}, "1024"},
  };
  for (const Case& c : cases) {
    const std::string name = c.arguments.empty() ? "none" : c.arguments.back();
    // COMSPEC names drive A, which keeps the boot warning out, so any question here is the one
    // about the sector size.
    const SimOutcome run = RunZeb("A:\\COMMAND.COM", "", c.arguments);
    if (c.bytes.empty()) {
      EXPECT_EQ(run.status, 0) << name << ": " << run.err;
      EXPECT_EQ(Record(run), Concat({StartUpRows(), kPastTheConfirmations})) << name;
      // Without a switch there is no warning, and the run reaches the missing drive without a key.
      continue;
    }
    EXPECT_EQ(run.status, kSimStatusNoMoreKeys) << name;
    EXPECT_EQ(Record(run), Concat({StartUpRows(), SizeWarning(c.bytes), {kSizeQuestion}})) << name;
    // Five start-up rows and nine of the warning put the question in row 15. It has 64 characters,
    // so behind the blank the cursor waits in column 66.
    EXPECT_EQ(CursorOf(run), (Cursor{15, 66})) << name;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(kShortTone)) << name;
  }
}

TEST(ConfirmStartScenarioTest, AnswersAtTheSectorSizeQuestion) {
  struct Case {
    std::string keys;
    std::vector<std::string> rows;  // from the question row on
    std::vector<SimTone> tones;
  };
  // Only Enter confirms: y followed by Esc shows the Y but still aborts. Each run sounds two
  // tones, the question's and the one at its end.
  const std::vector<Case> cases = {
      {"<Enter>", {kSizeQuestion + " N", "", "Abbruch!"}, Tones({kShortTone, kShortTone})},
      {"n<Enter>", {kSizeQuestion + " N", "", "Abbruch!"}, Tones({kShortTone, kShortTone})},
      {"<Esc>", {kSizeQuestion, "", "Abbruch!"}, Tones({kShortTone, kShortTone})},
      {"y<Esc>", {kSizeQuestion + " Y", "", "Abbruch!"}, Tones({kShortTone, kShortTone})},
      {"j<Enter>", Concat({{kSizeQuestion + " J", ""}, kPastTheConfirmations}),
       Tones({kShortTone, kErrorSweep})},
      {"Y<Enter>", Concat({{kSizeQuestion + " Y", ""}, kPastTheConfirmations}),
       Tones({kShortTone, kErrorSweep})},
  };
  for (const Case& c : cases) {
    // The lower-case drive letter suppresses the boot warning as well, so the keys go to the size
    // question.
    const SimOutcome run = RunZeb("a:\\command.com", c.keys, {"/2K"});
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(Record(run), Concat({StartUpRows(), SizeWarning("2048"), c.rows})) << c.keys;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones)) << c.keys;
  }
}

TEST(ConfirmStartScenarioTest, TheBootWarningComesFirstAndEitherNoEndsTheRun) {
  // The accepted boot question with the empty row behind it; the size warning follows directly.
  const std::vector<std::string> boot = {kBootWarning, "", kBootQuestion + " J", ""};
  struct Case {
    std::string keys;
    std::vector<std::string> rows;  // after start-up
    std::vector<SimTone> tones;
  };
  // Each question sounds its own short tone, so two questions and a missing drive give two short
  // tones and a sweep. Answering n at the first leaves only two short tones, the question's and
  // the abort's.
  const std::vector<Case> cases = {
      {"j<Enter>j<Enter>",
       Concat({boot, SizeWarning("4096"), {kSizeQuestion + " J", ""}, kPastTheConfirmations}),
       Tones({kShortTone, kShortTone, kErrorSweep})},
      {"j<Enter><Enter>",
       Concat({boot, SizeWarning("4096"), {kSizeQuestion + " N", "", "Abbruch!"}}),
       Tones({kShortTone, kShortTone, kShortTone})},
      // No at the first question: the second is never asked.
      {"n<Enter>",
       {kBootWarning, "", kBootQuestion + " N", "", "Abbruch!"},
       Tones({kShortTone, kShortTone})},
  };
  for (const Case& c : cases) {
    // COMSPEC is unset and two sizes are given, so both warnings are due, the second for 4096 as
    // the last switch. The n case brings keys for one question only; a second question would end
    // the run with kSimStatusNoMoreKeys instead of 0.
    const SimOutcome run = RunZeb("-", c.keys, {"/1K", "/4K"});
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(Record(run), Concat({StartUpRows(), c.rows})) << c.keys;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones)) << c.keys;
  }
}

TEST(ConfirmStartScenarioTest, ASizeThatDoesNotFillABlockIsAnInternalError) {
  struct Case {
    uint16_t sector_size;
    uint8_t sectors_per_block;
    std::string keys;  // for the size question when the size is not 512
    std::vector<std::string> rows;
    std::vector<SimTone> tones;
  };
  // Size times count has to give 32768 bytes. 512 x 32 is 16384, 512 x 0 and 0 x 64 are 0, and
  // 1024 x 64 is 65536, so these fail; 4096 x 8 fits. For sizes other than 512 the warning and its
  // question come before this check, so the error appears only after the J.
  const std::vector<Case> cases = {
      {512, 32, "", {"Abbruch! Interner Fehler 1."}, kErrorSweep},
      {512, 0, "", {"Abbruch! Interner Fehler 1."}, kErrorSweep},
      {0, 64, "j<Enter>",
       Concat({SizeWarning("0"), {kSizeQuestion + " J", "", "Abbruch! Interner Fehler 1."}}),
       Tones({kShortTone, kErrorSweep})},
      {1024, 64, "j<Enter>",
       Concat({SizeWarning("1024"), {kSizeQuestion + " J", "", "Abbruch! Interner Fehler 1."}}),
       Tones({kShortTone, kErrorSweep})},
      // The check holds for a consistent pair: the Esc hint follows.
      {4096, 8, "j<Enter>",
       Concat({SizeWarning("4096"), {kSizeQuestion + " J", "", "Abbruch mit <ESC>."}}), kShortTone},
  };
  for (const Case& c : cases) {
    // Sets the pair in the run state directly, without the command line, and calls only
    // ConfirmStart; the expected rows therefore lack the start-up text.
    const auto program = [&c](RunState& st) {
      st.sectorSize = c.sector_size;
      st.sectorsPerBlock = c.sectors_per_block;
      ConfirmStart(st);
      // Reached only if ConfirmStart returns. An internal error ends the run inside it with status
      // 0, so 7 marks the one case that passes.
      st.pc.Exit(7);  // returned
    };
    // The environment says the PC was booted from A, so no boot question uses up the keys.
    const SimOutcome run = dialog::RunKeys(program, c.keys, {"--env", std::string(kBootedFromA)});
    const std::string name =
        std::to_string(c.sector_size) + "x" + std::to_string(c.sectors_per_block);
    // The expected status follows from the last expected row: the Esc hint means that ConfirmStart
    // returned.
    EXPECT_EQ(run.status, c.rows.back() == kEscHint ? 7 : 0) << name << ": " << run.err;
    EXPECT_EQ(Record(run), c.rows) << name;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(c.tones)) << name;
  }
}

}  // namespace
}  // namespace zeb
