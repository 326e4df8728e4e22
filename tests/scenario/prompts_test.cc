// The typed prompts on the simulated PC: number and sector prompts with their bounds and
// "Falsche Eingabe!", the yes/no prompt and the fill-byte prompt, alone and in the dialog.
#include "console/prompts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/signals.h"
#include "console/text.h"
#include "tests/scenario/dialog_support.h"

namespace zeb {
namespace {

using dialog::Cursor;
using dialog::CursorOf;
using dialog::kBootedFromA;
using dialog::kErrorSweep;
using dialog::kShortTone;
using dialog::Record;
using dialog::RunKeys;
using dialog::ToneText;

constexpr int64_t kMaxSector = INT64_MAX;  // 9223372036854775807, 19 digits

// The error signal `n` times.
std::vector<SimTone> Sweeps(int n) {
  std::vector<SimTone> tones;
  for (int i = 0; i < n; ++i) tones.insert(tones.end(), kErrorSweep.begin(), kErrorSweep.end());
  return tones;
}

struct NumberCase {
  std::string label;
  int64_t default_value, min, max;
  std::string keys;
  int64_t value;
  std::string row;  // the prompt row at the end
  int wrong;        // answers refused with "Falsche Eingabe!"
};

// Asks with AskNumber (when the bounds fit 32 bits and `sector` is false) or AskSector, below
// whatever `before` leaves on the row, and ends with code 0.
void ExpectAnswers(const std::vector<NumberCase>& cases, bool sector,
                   const std::string& before = "") {
  for (const NumberCase& c : cases) {
    auto value = std::make_shared<int64_t>(-1);
    const SimOutcome run = RunKeys(
        [&c, sector, before, value](RunState& st) {
          Print(st, before);
          if (sector) {
            *value = AskSector(st, c.label, c.default_value, c.min, c.max);
          } else {
            *value = AskNumber(st, c.label, static_cast<int32_t>(c.default_value),
                               static_cast<int32_t>(c.min), static_cast<int32_t>(c.max));
          }
          st.pc.Exit(0);
        },
        c.keys);
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(*value, c.value) << c.keys;
    // Every attempt takes the same row; the accepted answer ends the line.
    EXPECT_EQ(Record(run), std::vector<std::string>{c.row}) << c.keys;
    EXPECT_EQ(CursorOf(run), (Cursor{2, 1})) << c.keys;
    EXPECT_EQ(ToneText(run.Tones()), ToneText(Sweeps(c.wrong))) << c.keys;
  }
}

TEST(PromptScenarioTest, AskNumberTakesDigitsUpToTheLengthOfTheUpperBound) {
  const std::string drive01 = "Festplatte (0-1) [0] ? ";
  const std::string drive010 = "Festplatte (0-10) [0] ? ";
  ExpectAnswers(
      {
          {"Festplatte", 0, 0, 1, "<Enter>", 0, drive01 + "0", 0},
          {"Festplatte", 0, 0, 1, "1<Enter>", 1, drive01 + "1", 0},
          // One digit only: the 2 cannot be typed.
          {"Festplatte", 0, 0, 1, "12<Enter>", 1, drive01 + "1", 0},
          {"Festplatte", 0, 0, 1, "5<Enter>1<Enter>", 1, drive01 + "1", 1},
          {"Festplatte", 0, 0, 1, "5<Enter><Enter>", 0, drive01 + "0", 1},
          {"Festplatte", 0, 0, 10, "10<Enter>", 10, drive010 + "10", 0},
          {"Festplatte", 0, 0, 10, "11<Enter>99<Enter>10<Enter>", 10, drive010 + "10", 2},
          {"Festplatte", 0, 0, 10, "7<Enter>", 7, drive010 + "7", 0},
          // Leading zeros are allowed and count towards the length.
          {"Festplatte", 0, 0, 10, "01<Enter>", 1, drive010 + "01", 0},
          {"Festplatte", 0, 0, 10, "001<Enter>", 0, drive010 + "00", 0},
          // min == max: only that value, or Enter when it is the default.
          {"X", 3, 3, 3, "<Enter>", 3, "X (3-3) [3] ? 3", 0},
          {"X", 3, 3, 3, "2<Enter>4<Enter>3<Enter>", 3, "X (3-3) [3] ? 3", 2},
          // A default outside the range is refused like any other value; "Falsche Eingabe!"
          // is longer than this prompt and leaves nothing behind.
          {"X", 0, 3, 3, "<Enter>3<Enter>", 3, "X (3-3) [0] ? 3", 1},
          {"Ziel-Festplatte", 5, 1, 9, "0<Enter><Enter>", 5, "Ziel-Festplatte (1-9) [5] ? 5", 1},
          // Ten digits: values beyond 32 bits are refused, not wrapped.
          {"Zahl", 0, 0, INT32_MAX, "2147483647<Enter>", INT32_MAX,
           "Zahl (0-2147483647) [0] ? 2147483647", 0},
          {"Zahl", 0, 0, INT32_MAX, "2147483648<Enter>9999999999<Enter>4294967297<Enter><Enter>", 0,
           "Zahl (0-2147483647) [0] ? 0", 3},
      },
      false);
}

TEST(PromptScenarioTest, ThePromptStartsAtColumnOneAndClearsItsRow) {
  ExpectAnswers({{"Festplatte", 0, 0, 1, "1<Enter>", 1, "Festplatte (0-1) [0] ? 1", 0},
                 {"X", 3, 3, 3, "<Enter>", 3, "X (3-3) [3] ? 3", 0}},
                false, "Text, der vorher in der Zeile stand und länger ist als jede Frage hier");
}

TEST(PromptScenarioTest, AWrongAnswerShowsFalscheEingabeThenTheSamePromptOnTheSameRow) {
  // Stopped while waiting for the second answer: the prompt stands again, alone on its row.
  const SimOutcome waiting = RunKeys(
      [](RunState& st) {
        AskNumber(st, "Festplatte", 0, 0, 1);
        st.pc.Exit(0);
      },
      "5<Enter>");
  EXPECT_EQ(waiting.status, kSimStatusNoMoreKeys) << waiting.err;
  EXPECT_EQ(Record(waiting), std::vector<std::string>{"Festplatte (0-1) [0] ?"});
  EXPECT_EQ(CursorOf(waiting), (Cursor{1, 24}));
  EXPECT_EQ(ToneText(waiting.Tones()), ToneText(kErrorSweep));
  // Caught during the sweep (Ctrl-Break acts at the next output): the message has replaced the
  // prompt and the wrong answer.
  const SimOutcome during = RunKeys(
      [](RunState& st) {
        AskSector(st, "letzter Sektor", 999, 500, 999);
        st.pc.Exit(0);
      },
      "499<Enter><wait 0.1><Break>");
  EXPECT_EQ(during.status, 255) << during.err;
  EXPECT_EQ(Record(during), std::vector<std::string>{"Falsche Eingabe!^C"});
}

TEST(PromptScenarioTest, AskSectorHandlesTheWholeSectorNumberRange) {
  const std::string last = "letzter Sektor (500-999) [999] ? ";
  const std::string wide = "Sektor (0-9223372036854775807) [0] ? ";
  ExpectAnswers(
      {
          {"letzter Sektor", 999, 500, 999, "<Enter>", 999, last + "999", 0},
          {"letzter Sektor", 999, 500, 999, "0<Enter>499<Enter>500<Enter>", 500, last + "500", 2},
          {"letzter Sektor", 999, 500, 999, "999<Enter>", 999, last + "999", 0},
          // A four-digit number cannot be typed.
          {"letzter Sektor", 999, 500, 999, "9999<Enter>", 999, last + "999", 0},
          {"letzter Sektor", 999, 500, 999, "1000<Enter>777<Enter>", 777, last + "777", 1},
          // 19 digits, exact to the last one.
          {"Sektor", 0, 0, kMaxSector, "9223372036854775807<Enter>", kMaxSector,
           wide + "9223372036854775807", 0},
          {"Sektor", 0, 0, kMaxSector, "9223372036854775806<Enter>", kMaxSector - 1,
           wide + "9223372036854775806", 0},
          {"Sektor", 0, 0, kMaxSector, "0000000000000000001<Enter>", 1,
           wide + "0000000000000000001", 0},
          // Beyond 2^63 - 1: refused, not wrapped into a small or negative number.
          {"Sektor", 0, 0, kMaxSector, "9223372036854775808<Enter><Enter>", 0, wide + "0", 1},
          {"Sektor", 0, 0, kMaxSector,
           "99999999999999999999<Enter>9300000000000000000<Enter><Enter>", 0, wide + "0", 2},
          {"Sektor", 0, 0, kMaxSector - 1, "9223372036854775807<Enter>5<Enter>", 5,
           "Sektor (0-9223372036854775806) [0] ? 5", 1},
          // 18 digits shown and compared exactly.
          {"S", 999999999999999999, 0, 999999999999999999, "<Enter>", 999999999999999999,
           "S (0-999999999999999999) [999999999999999999] ? 999999999999999999", 0},
          {"S", 999999999999999999, 0, 999999999999999999, "999999999999999998<Enter>",
           999999999999999998, "S (0-999999999999999999) [999999999999999999] ? 999999999999999998",
           0},
          {"S", 123456789012345, 123456789012345, 123456789012346,
           "123456789012344<Enter>123456789012347<Enter>123456789012346<Enter>", 123456789012346,
           "S (123456789012345-123456789012346) [123456789012345] ? 123456789012346", 2},
      },
      true);
}

struct YesNoCase {
  uint8_t signal;
  char default_letter;
  std::string keys;
  bool result;
  std::string line;  // inputLine afterwards
  std::string row;
};

TEST(PromptScenarioTest, AskYesNoShowsTheDefaultAndTakesJNOrY) {
  const std::vector<YesNoCase> cases = {
      {kSignalSilent, 'j', "<Enter>", true, "J", "Frage [J] ? J"},
      {kSignalSilent, 'j', "n<Enter>", false, "N", "Frage [J] ? N"},
      {kSignalSilent, 'j', "y<Enter>", true, "Y", "Frage [J] ? Y"},
      {kSignalSilent, 'j', "J<Enter>", true, "J", "Frage [J] ? J"},
      {kSignalSilent, 'n', "<Enter>", false, "N", "Frage [N] ? N"},
      {kSignalSilent, 'N', "<Enter>", false, "N", "Frage [N] ? N"},
      {kSignalSilent, 'n', "j<Enter>", true, "J", "Frage [N] ? J"},
      {kSignalSilent, 'n', "Y<Enter>", true, "Y", "Frage [N] ? Y"},
      {kSignalSilent, 'n', "x1<Tab><F1>n<Enter>", false, "N", "Frage [N] ? N"},
      {kSignalSilent, 'n', "jy<Enter>", true, "J", "Frage [N] ? J"},
      {kSignalSilent, 'n', "j<BS><Enter>", false, "N", "Frage [N] ? N"},
      {kSignalSilent, 'y', "<Enter>", true, "Y", "Frage [Y] ? Y"},
      // A default letter that is neither J nor Y answers No.
      {kSignalSilent, 'x', "<Enter>", false, "X", "Frage [X] ? X"},
      {kSignalShort, 'n', "j<Enter>", true, "J", "Frage [N] ? J"},
      {kSignalError, 'n', "<Enter>", false, "N", "Frage [N] ? N"},
  };
  for (const YesNoCase& c : cases) {
    auto result = std::make_shared<int>(-1);
    const SimOutcome run = RunKeys(
        [&c, result](RunState& st) {
          Print(st, "Frage");
          st.inputLine = "ALT";
          *result = AskYesNo(st, c.signal, c.default_letter) ? 1 : 0;
          st.pc.Exit(0);
        },
        c.keys);
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(*result, c.result ? 1 : 0) << c.default_letter << " " << c.keys;
    EXPECT_EQ(run.State().inputLine, c.line) << c.default_letter << " " << c.keys;
    EXPECT_EQ(Record(run), std::vector<std::string>{c.row}) << c.default_letter << " " << c.keys;
    // No line end: the cursor stands behind the answer.
    EXPECT_EQ(CursorOf(run), (Cursor{1, 14})) << c.keys;
    const std::vector<SimTone> tones = c.signal == kSignalShort   ? kShortTone
                                       : c.signal == kSignalError ? kErrorSweep
                                                                  : std::vector<SimTone>{};
    EXPECT_EQ(ToneText(run.Tones()), ToneText(tones)) << c.keys;
  }
}

TEST(PromptScenarioTest, AskYesNoSoundsBeforeReadingAndKeepsKeysTypedMeanwhile) {
  // The signal sounds first; a key typed while it sounds is the answer.
  const SimOutcome run = RunKeys(
      [](RunState& st) {
        Print(st, "Frage");
        st.pc.Exit(AskYesNo(st, kSignalShort, 'n') ? 1 : 2);
      },
      "<wait 0.05>j<Enter>");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Record(run), std::vector<std::string>{"Frage [N] ? J"});
}

struct FillCase {
  uint8_t preset;
  std::string keys;
  uint8_t fill_byte;
  std::string line;  // inputLine afterwards
  std::string row;
};

TEST(PromptScenarioTest, AskFillByteTakesOneOrTwoHexDigitsOrKeepsTheDefault) {
  const std::string prompt = "Füllbyte ($00-$FF) [$6C] ? $";
  const std::vector<FillCase> cases = {
      {0x6C, "<Enter>", 0x6C, "", prompt + "6C"},
      {0x6C, "ff<Enter>", 0xFF, "FF", prompt + "FF"},
      {0x6C, "FF<Enter>", 0xFF, "FF", prompt + "FF"},
      // A single digit is the low four bits alone.
      {0x6C, "5<Enter>", 0x05, "5", prompt + "5"},
      {0x6C, "0<Enter>", 0x00, "0", prompt + "0"},
      {0x6C, "00<Enter>", 0x00, "00", prompt + "00"},
      {0x6C, "a1<Enter>", 0xA1, "A1", prompt + "A1"},
      {0x6C, "123<Enter>", 0x12, "12", prompt + "12"},
      {0x6C, "c<BS>e<Enter>", 0x0E, "E", prompt + "E"},
      // Nothing but hex digits can be typed.
      {0x6C, "gxz<Space><Enter>", 0x6C, "", prompt + "6C"},
      {0x05, "<Enter>", 0x05, "", "Füllbyte ($00-$FF) [$05] ? $05"},
      {0x00, "<Enter>", 0x00, "", "Füllbyte ($00-$FF) [$00] ? $00"},
      {0xAB, "7<Enter>", 0x07, "7", "Füllbyte ($00-$FF) [$AB] ? $7"},
  };
  for (const FillCase& c : cases) {
    const SimOutcome run = RunKeys(
        [&c](RunState& st) {
          // The prompt starts where the cursor stands: no carriage return, no clearing.
          Print(st, "> ");
          st.fillByte = c.preset;
          st.inputLine = "ALT";
          AskFillByte(st);
          st.pc.Exit(0);
        },
        c.keys);
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(int{run.State().fillByte}, int{c.fill_byte}) << c.keys;
    EXPECT_EQ(run.State().inputLine, c.line) << c.keys;
    EXPECT_EQ(Record(run), std::vector<std::string>{"> " + c.row}) << c.keys;
    // No line end; no signal.
    EXPECT_EQ(CursorOf(run).row, 1) << c.keys;
    EXPECT_TRUE(run.Tones().empty()) << c.keys;
  }
}

// zeb-sim --env COMSPEC=A:\COMMAND.COM --drive ... --keys KEYS
SimOutcome RunDialog(const std::vector<std::string>& drives, const std::string& keys) {
  std::vector<std::string> args = {"--env", std::string(kBootedFromA), "--keys", keys};
  for (const std::string& drive : drives) args.insert(args.end(), {"--drive", drive});
  SimOutcome outcome = RunScenario(args);
  EXPECT_NE(outcome.run, nullptr) << outcome.err;
  return outcome;
}

// The rows of the record that begin with `start`.
std::vector<std::string> RowsStartingWith(const SimOutcome& run, const std::string& start) {
  std::vector<std::string> rows;
  for (const std::string& row : run.run->RecordRows()) {
    if (row.rfind(start, 0) == 0) rows.push_back(row);
  }
  return rows;
}

TEST(PromptScenarioTest, TheDriveNumberInTheDialogIsAskedAgainOnItsRow) {
  struct Case {
    int drives;
    std::string keys;  // for the drive prompt; Esc at the first sector prompt follows
    std::string row;
    int drive;
    int wrong;
  };
  const std::vector<Case> cases = {
      {2, "<Enter>", "Festplatte (0-1) [0] ? 0", 0, 0},
      {2, "5<Enter>1<Enter>", "Festplatte (0-1) [0] ? 1", 1, 1},
      {11, "11<Enter>10<Enter>", "Festplatte (0-10) [0] ? 10", 10, 1},
      {11, "010<Enter>", "Festplatte (0-10) [0] ? 01", 1, 0},
  };
  for (const Case& c : cases) {
    const SimOutcome run =
        RunDialog(std::vector<std::string>(c.drives, "sectors=1000"), c.keys + "<Esc>");
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(RowsStartingWith(run, "Festplatte ("), std::vector<std::string>{c.row}) << c.keys;
    EXPECT_FALSE(run.Shows("Falsche Eingabe!")) << c.keys;
    EXPECT_EQ(run.State().drive, c.drive) << c.keys;
    // The sweeps of the wrong answers, then the short tone of the Esc.
    EXPECT_EQ(ToneText(run.Tones()), ToneText(dialog::Tones({Sweeps(c.wrong), kShortTone})))
        << c.keys;
  }
}

TEST(PromptScenarioTest, TheSectorRangeInTheDialogKeepsItsBounds) {
  const SimOutcome run = RunDialog({"sectors=1000"}, "500<Enter>499<Enter>0<Enter><Enter><Esc>");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(RowsStartingWith(run, "erster Sektor"),
            std::vector<std::string>{"erster Sektor (0-999) [0] ? 500"});
  EXPECT_EQ(RowsStartingWith(run, "letzter Sektor"),
            std::vector<std::string>{"letzter Sektor (500-999) [999] ? 999"});
  EXPECT_EQ(run.State().firstSector, 500);
  EXPECT_EQ(run.State().lastSector, 999);
  EXPECT_EQ(ToneText(run.Tones()), ToneText(dialog::Tones({Sweeps(2), kShortTone})));
}

TEST(PromptScenarioTest, TheFillByteInTheOverwriteDialog) {
  struct Case {
    std::string keys;
    std::string row;
    uint8_t fill_byte;
  };
  const std::string prompt = "Füllbyte ($00-$FF) [$6C] ? $";
  const std::vector<Case> cases = {
      {"<Enter>", prompt + "6C", 0x6C},
      {"5<Enter>", prompt + "5", 0x05},
      {"ff<Enter>", prompt + "FF", 0xFF},
  };
  for (const Case& c : cases) {
    // Range and wait options by default, Overwrite, the fill byte, no stamps, then Esc at the
    // confirmation.
    const SimOutcome run = RunDialog(
        {"sectors=1000"}, "<Enter><Enter><Enter><Enter>s<Enter>" + c.keys + "<Enter><Esc>");
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(RowsStartingWith(run, "Füllbyte ("), std::vector<std::string>{c.row}) << c.keys;
    EXPECT_EQ(int{run.State().fillByte}, int{c.fill_byte}) << c.keys;
    // The confirmation names the byte with two digits.
    EXPECT_EQ(
        RowsStartingWith(run, "Füllbyte $"),
        std::vector<std::string>{"Füllbyte $" + FormatHex(c.fill_byte, 2) + " überschrieben!"})
        << c.keys;
  }
}

}  // namespace
}  // namespace zeb
