// The line editor on the simulated PC: echo, allowed characters, maximum length, Backspace,
// ignored keys and the Esc abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/line_editor.h"
#include "console/output.h"
#include "tests/scenario/dialog_support.h"

namespace zeb {
namespace {

using dialog::Cursor;
using dialog::CursorOf;
using dialog::kShortTone;
using dialog::Record;
using dialog::RunKeys;
using dialog::ToneText;

// Writes "? ", edits into inputLine (which holds an old answer) and ends with code 0.
SimProgram Edit(uint8_t max_length, const CharSet& allowed) {
  return [max_length, &allowed](RunState& st) {
    Print(st, "? ");
    st.inputLine = "ALT";
    EditLine(st, max_length, allowed, st.inputLine);
    st.pc.Exit(0);
  };
}

struct EditCase {
  std::string keys;
  uint8_t max_length;
  const CharSet* allowed;
  std::string text;  // code page 437
  std::string row;   // the answer as the screen shows it behind "? "
  int column;        // of the cursor
};

void ExpectEdits(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    const SimOutcome run = RunKeys(Edit(c.max_length, *c.allowed), c.keys);
    ASSERT_EQ(run.status, 0) << c.keys << ": " << run.err;
    EXPECT_EQ(run.State().inputLine, c.text) << c.keys;
    EXPECT_EQ(Record(run), std::vector<std::string>{"?" + (c.row.empty() ? "" : " " + c.row)})
        << c.keys;
    // No line end: the cursor stays behind the last echoed character.
    EXPECT_EQ(CursorOf(run), (Cursor{1, c.column})) << c.keys;
    EXPECT_TRUE(run.Tones().empty()) << c.keys << ": ignored keys make no sound";
  }
}

TEST(EditorScenarioTest, EchoesAllowedKeysUpToTheMaximumAndReturnsOnEnter) {
  ExpectEdits({
      // Enter first: an empty answer, nothing echoed, the old content gone.
      {"<Enter>", 2, &HexDigitChars, "", "", 3},
      {"<0x0D>", 2, &HexDigitChars, "", "", 3},
      // The 7 is beyond the maximum of two.
      {"a17<Enter>", 2, &HexDigitChars, "A1", "A1", 5},
      {"1234<Enter>", 3, &DigitChars, "123", "123", 6},
      {"9<Enter>", 1, &DigitChars, "9", "9", 4},
      // Enter ends the answer at any length.
      {"12<Enter>", 3, &DigitChars, "12", "12", 5},
      // Lower case is echoed and kept upper case.
      {"j<Enter>", 1, &YesNoChars, "J", "J", 4},
      {"n<Enter>", 1, &YesNoChars, "N", "N", 4},
      {"y<Enter>", 1, &YesNoChars, "Y", "Y", 4},
      {"jny<Enter>", 1, &YesNoChars, "J", "J", 4},
      {"kLsTv<Enter>", 5, &OperationChars, "KLSTV", "KLSTV", 8},
      {"fF0aA9<Enter>", 6, &HexDigitChars, "FF0AA9", "FF0AA9", 9},
      // Letters outside the set never count towards the maximum.
      {"xg1z2<Enter>", 2, &HexDigitChars, "12", "12", 5},
      {"ab<Enter>", 2, &DigitChars, "", "", 3},
      {"a1<Enter>", 2, &YesNoChars, "", "", 3},
      // A maximum of 0 takes nothing.
      {"123<Enter>", 0, &DigitChars, "", "", 3},
  });
}

TEST(EditorScenarioTest, BackspaceBlanksAndDropsTheLastCharacterButNeverGoesLeftOfTheAnswer) {
  ExpectEdits({
      {"a1<BS>7<Enter>", 2, &HexDigitChars, "A7", "A7", 5},
      // The 1 is blanked on screen and the cursor stands where it was.
      {"a1<BS><Enter>", 2, &HexDigitChars, "A", "A", 4},
      {"a1<BS><BS><Enter>", 2, &HexDigitChars, "", "", 3},
      // On an empty answer Backspace does nothing.
      {"<BS><Enter>", 2, &HexDigitChars, "", "", 3},
      {"<BS><BS>5<Enter>", 2, &DigitChars, "5", "5", 4},
      {"a<BS><BS><BS>b<Enter>", 2, &HexDigitChars, "B", "B", 4},
      // Ctrl+H is Backspace.
      {"12<0x08>3<Enter>", 3, &DigitChars, "13", "13", 5},
      // After a Backspace at the maximum a further key is taken again.
      {"123<BS>45<Enter>", 3, &DigitChars, "124", "124", 6},
  });
}

// Sets beyond the program's four, to show what the editor itself refuses.
const CharSet kControlAndDigits = MakeCharSet("\t\x01\x1F 1");
const CharSet kCapitalUmlauts = MakeCharSet("\x8E\x99\x9A\xC4");  // Ä Ö Ü in 437, Ä in Latin-1

TEST(EditorScenarioTest, ExtendedControlAndForeignKeysAreIgnoredSilently) {
  ExpectEdits({
      // Function and cursor keys: their scan codes look like allowed letters (F7..F10 are
      // 41h..44h, A to D; Left is 4Bh, K; Del is 53h, S; Ins 52h; Up 48h) and must not count.
      {"<F7><F8><F9><F10><Enter>", 2, &HexDigitChars, "", "", 3},
      {"<Left><Del><Ins><Up><Down><Right><Home><End><PgUp><PgDn><Enter>", 5, &OperationChars, "",
       "", 3},
      {"<F1>5<F12>6<Enter>", 3, &DigitChars, "56", "56", 5},
      {"1<Up><BS><Down>2<Enter>", 2, &DigitChars, "2", "2", 4},
      // Tab, space and every other control code below 20h except 08h, 0Dh and 1Bh.
      {"<Tab><Space> <0x01><0x07><0x0A><0x0C><0x1A><0x1F>3<Enter>", 2, &DigitChars, "3", "3", 4},
      {"<0x00><0x31>1<Enter>", 2, &DigitChars, "1", "1", 4},
      // Umlauts are in no set and get no German upper-casing: ä is not taken as Ä, nor as A.
      {"äöüÄÖÜß1<Enter>", 2, &HexDigitChars, "1", "1", 4},
      {"<0xE4><0xC4>j<Enter>", 1, &YesNoChars, "J", "J", 4},
      {"7<0x7F>8<Enter>", 2, &DigitChars, "78", "78", 5},
      // Codes below 20h are never taken, even by a set that holds them; the space is.
      {"<Tab><0x01><0x1F>1<Space><Enter>", 3, &kControlAndDigits, "1 ", "1", 5},
      // Only a to z are upper-cased: ä (84h, or E4h) does not become Ä.
      {"äöü<0xE4><Enter>", 2, &kCapitalUmlauts, "", "", 3},
      {"Ä<0xC4><Enter>", 2, &kCapitalUmlauts, "\x8E\xC4", "Ä─", 5},
  });
}

TEST(EditorScenarioTest, EscEndsTheProgramAfterTwoLineEndsWithAbbruch) {
  struct Case {
    std::string keys;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"<Esc>", {"?", "", "Abbruch!"}},
      {"12<Esc>", {"? 12", "", "Abbruch!"}},
      {"123<Esc>", {"? 123", "", "Abbruch!"}},
      {"12<BS><Esc>", {"? 1", "", "Abbruch!"}},
      {"<F1><Esc>", {"?", "", "Abbruch!"}},
      // After the Enter the answer is taken; the Esc belongs to the next editor.
      {"1<Enter><Esc>", {"? 1"}},
  };
  for (const Case& c : cases) {
    const SimOutcome run = RunKeys(
        [](RunState& st) {
          Print(st, "? ");
          EditLine(st, 3, DigitChars, st.inputLine);
          st.pc.Exit(7);  // returned
        },
        c.keys);
    const bool returned = c.rows.size() == 1;
    EXPECT_EQ(run.status, returned ? 7 : 0) << c.keys << ": " << run.err;
    EXPECT_EQ(Record(run), c.rows) << c.keys;
    EXPECT_EQ(CursorOf(run), returned ? (Cursor{1, 4}) : (Cursor{4, 1})) << c.keys;
    EXPECT_EQ(ToneText(run.Tones()), returned ? "" : ToneText(kShortTone)) << c.keys;
  }
}

TEST(EditorScenarioTest, KeysTypedAheadAreKeptForTheEditor) {
  // Unlike the key pause, the editor reads keys that were typed before it started.
  const SimOutcome run = RunKeys(Edit(2, DigitChars), "<wait 0>4<wait 0>2<Enter>");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.State().inputLine, "42");
  EXPECT_EQ(Record(run), std::vector<std::string>{"? 42"});
}

}  // namespace
}  // namespace zeb
