// The operation menu on the simulated PC: the five letters, the dialog of each, the proposal of
// the second drive, the confirmations and what a declined dialog leaves behind.
//
// Most runs end with an Esc typed right after the last answer: the run loop sees it before its
// first block, so the record and RunState show the menu's outcome and no request was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/scenario/dialog_support.h"
#include "tests/support/sim_run.h"

namespace zeb {
namespace {

using dialog::kErrorSweep;  // signal kind 3
// The tone expected for an abort and for an empty menu answer. Tones() is compared as a whole
// list, so a missing or additional tone fails a test just as a wrong one does.
constexpr SimTone kShortTone = {1000, 100};

// Ends at the question mark without a trailing blank, because it serves both as the prefix
// MenuRows searches for and as the whole row of an unanswered menu. Tests that expect an answer
// add the blank and the letter themselves.
const std::string kMenu = "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?";
// Typed at once after the last answer: the run loop's first poll reads it.
const std::string kEscBeforeFirstBlock = "<wait 0><Esc>";
// What that Esc adds below the menu's last row.
const std::vector<std::string> kAbortRows = {"", "Abbruch!", ""};

// Unlike kMenu, this question and the three below keep their trailing blank, so an echo can be
// appended directly. A test that expects one of them unanswered must strip that blank before
// comparing.
const std::string kStampWrite =
    "Sektornummer (Ascii-Klartext ab Offset $10) in die Sektoren schreiben [N] ? ";
const std::string kStampExpected =
    "Sektornummer (Ascii-Klartext ab Offset $10) in den Sektoren vorhanden [N] ? ";
const std::string kContentCheck = "Inhalt der Sektoren auf Füllbyte testen [J] ? ";
const std::string kConfirm = "Wirklich ausführen [N] ? ";

// zeb-sim booted from A: with these drives; drive `chosen` is picked when there are several,
// the range is sector 0 alone and both wait options keep their defaults; then `menu_keys`.
SimOutcome RunMenuOn(const std::vector<std::string>& drives, int chosen,
                     const std::string& menu_keys) {
  std::vector<std::string> args = {"--env", "COMSPEC=A:\\COMMAND.COM"};
  for (const std::string& spec : drives) args.insert(args.end(), {"--drive", spec});
  // With a single drive there is no drive question, so `chosen` is ignored and must not produce
  // keys; a stray answer would shift every later one by a question.
  std::string keys = drives.size() > 1 ? std::to_string(chosen) + "<Enter>" : "";
  // Enter and 0 settle the range, the last two Enters the wait options. With two drives and
  // `chosen` 1 the script is 1<Enter><Enter>0<Enter><Enter><Enter> followed by `menu_keys`, which
  // therefore starts exactly at the menu.
  keys += "<Enter>0<Enter><Enter><Enter>" + menu_keys;
  args.insert(args.end(), {"--keys", keys});
  SimOutcome outcome = RunScenario(args);
  // A fatal assertion cannot be used in a function that returns a value, so a refused command line
  // is only recorded here. Callers assert the status before they touch `run`.
  EXPECT_NE(outcome.run, nullptr) << "command line refused: " << outcome.err;
  return outcome;
}

// The same with `drives` drives of 1000 sectors each.
SimOutcome RunMenu(size_t drives, int chosen, const std::string& menu_keys) {
  return RunMenuOn(std::vector<std::string>(drives, "sectors=1000"), chosen, menu_keys);
}

// The record up to the cursor's row: the rows below it were never written.
std::vector<std::string> Transcript(const SimOutcome& outcome) {
  std::vector<std::string> rows = outcome.run->RecordRows();
  // The record ends with the 25 screen rows and the cursor row counts from 1, so the difference is
  // the number of rows below the cursor. With the cursor on row 20 the last 5 rows are dropped, on
  // row 25 none.
  rows.resize(rows.size() - (25 - outcome.run->pc->Screen().CursorRow()));
  return rows;
}

// The transcript from the first menu question on.
std::vector<std::string> MenuRows(const SimOutcome& outcome) {
  const std::vector<std::string> rows = Transcript(outcome);
  // Matches the menu as a prefix, since the answer letter may follow on the same row; rfind with
  // position 0 looks at the start of the row only. If the menu was never shown, the result is
  // empty and the comparison with the expected rows fails.
  const auto first = std::find_if(rows.begin(), rows.end(),
                                  [](const std::string& row) { return row.rfind(kMenu, 0) == 0; });
  return std::vector<std::string>(first, rows.end());
}

// Lets an expected screen be put together from shared blocks and single literal rows. Rows are
// kept in order and empty ones are kept too, as blank lines are part of what is compared.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Gives two uppercase digits, high half first: 0xB7 becomes 11 and 7, so "B7", and 0x05 keeps its
// leading zero as "05".
std::string Hex2(uint8_t value) {
  const char* digits = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

// The rows of the Overwrite dialog on drive 0 up to the confirmation with its answer.
std::vector<std::string> OverwriteRows(const std::string& fill_echo, const std::string& stamp_echo,
                                       uint8_t fill, bool stamp, const std::string& confirm_echo) {
  // The echo and the value are separate parameters because they can differ: typing 5 leaves "$5"
  // in the question, but the warning shows "$05". The list ends with one empty row; a declined
  // dialog puts the menu right after it, a confirmed one adds another empty row first.
  return {kMenu + " S",
          "",
          "Füllbyte ($00-$FF) [$6C] ? $" + fill_echo,
          "",
          kStampWrite + stamp_echo,
          "",
          "Alle Daten in den ausgewählten Sektoren werden auf Festplatte 0 mit",
          "Füllbyte $" + Hex2(fill) + (stamp ? " und der jeweiligen Sektornummer" : "") +
              " überschrieben!",
          "",
          kConfirm + confirm_echo,
          ""};
}

// Looks at all BlockSize bytes, so a partly filled buffer fails. The value 0x00 also describes a
// buffer nobody has filled, which is how several tests below express that the menu left it alone.
bool PatternBufferHolds(const SimOutcome& outcome, uint8_t value) {
  const uint8_t* data = outcome.State().PatternBuffer.data;
  return std::all_of(data, data + BlockSize, [value](uint8_t b) { return b == value; });
}

TEST(OperationMenuScenarioTest, TestStartsAtOnce) {
  // The loop variable is a std::string on purpose: the list holds plain literals, and the `+` in
  // the body needs a string on its left side.
  for (const std::string letter : {"t", "T"}) {
    const SimOutcome r = RunMenu(1, 0, letter + "<Enter>" + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << letter << ": " << r.err;
    // Either case of the letter is echoed as a capital, so both runs share one expected screen.
    EXPECT_EQ(MenuRows(r), Join({{kMenu + " T", "", ""}, kAbortRows})) << letter;
    EXPECT_EQ(r.State().operation, Operation::kTest) << letter;
    EXPECT_TRUE(r.State().waitOnMismatch);
    // Test asks for no fill byte, so this is the value the state holds before any dialog changes
    // it. It is also the default the Overwrite and Read dialogs offer.
    EXPECT_EQ(r.State().fillByte, 0x6C);
    EXPECT_EQ(r.Tones(), std::vector<SimTone>{kShortTone}) << letter << ": only the abort";
    EXPECT_TRUE(r.requests.empty());
  }
}

TEST(OperationMenuScenarioTest, AnEmptyAnswerAsksForAChoice) {
  // Keys outside the five letters are not taken, so the answer stays empty.
  for (const std::string refused : {"", "x", "X", "1", "ä", " ", "<Tab>", "<F1>", "<BS>", "j"}) {
    // Each run gives two empty answers: the refused key with its Enter, then a bare Enter. The
    // menu must come back both times before the t is accepted.
    const SimOutcome r = RunMenu(1, 0, refused + "<Enter><Enter>t<Enter>" + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << refused << ": " << r.err;
    // The first row is the menu without any letter, which shows that the refused key left no echo.
    const std::vector<std::string> choose = {kMenu, "", "Bitte treffen Sie eine Auswahl!", ""};
    EXPECT_EQ(MenuRows(r), Join({choose, choose, {kMenu + " T", "", ""}, kAbortRows})) << refused;
    EXPECT_EQ(r.Tones(), (std::vector<SimTone>{kShortTone, kShortTone, kShortTone}))
        << refused << ": one short tone per empty answer, then the abort";
    EXPECT_EQ(r.State().operation, Operation::kTest);
  }
}

TEST(OperationMenuScenarioTest, TheMenuTakesOneLetter) {
  struct Case {
    std::string keys;
    std::string echo;
    Operation operation;
  };
  // A refused key does not block the next one (xt), and backspace frees the single place again (k,
  // backspace, t). Compare needs one more Enter than Test because it still asks for the second
  // drive.
  const Case cases[] = {
      {"xt<Enter>", "T", Operation::kTest},
      {"tk<Enter>", "T", Operation::kTest},  // a second letter is not taken
      {"k<BS>t<Enter>", "T", Operation::kTest},
      {"<Up>v<Enter><Enter>", "V", Operation::kCompare},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunMenu(1, 0, c.keys + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
    EXPECT_EQ(MenuRows(r).at(0), kMenu + " " + c.echo) << c.keys;
    EXPECT_EQ(r.State().operation, c.operation) << c.keys;
  }
}

TEST(OperationMenuScenarioTest, OverwriteShowsItsDialogAndFillsThePatternBuffer) {
  struct Case {
    std::string fill_keys;
    std::string fill_echo;
    std::string stamp_keys;
    std::string stamp_echo;
    uint8_t fill;
    bool stamp;
  };
  // One digit is enough (5 gives 0x05). In the last case the a is erased, b and 7 fill both places
  // and the c is not taken, giving 0xB7. Both j and y mean yes, yet each is echoed as typed, in
  // capitals.
  const Case cases[] = {
      {"<Enter>", "6C", "<Enter>", "N", 0x6C, false},
      {"00<Enter>", "00", "j<Enter>", "J", 0x00, true},
      {"ff<Enter>", "FF", "y<Enter>", "Y", 0xFF, true},
      {"5<Enter>", "5", "n<Enter>", "N", 0x05, false},
      {"a<BS>b7c<Enter>", "B7", "<Enter>", "N", 0xB7, false},
  };
  for (const Case& c : cases) {
    const SimOutcome r =
        RunMenu(1, 0, "s<Enter>" + c.fill_keys + c.stamp_keys + "j<Enter>" + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << c.fill_keys << ": " << r.err;
    // The empty row between the dialog and the abort rows appears only after a confirmed dialog,
    // so this also tells acceptance from a return to the menu.
    EXPECT_EQ(
        MenuRows(r),
        Join({OverwriteRows(c.fill_echo, c.stamp_echo, c.fill, c.stamp, "J"), {""}, kAbortRows}))
        << c.fill_keys;
    const RunState& st = r.State();
    EXPECT_EQ(st.operation, Operation::kOverwrite) << c.fill_keys;
    EXPECT_EQ(st.fillByte, c.fill) << c.fill_keys;
    EXPECT_EQ(st.stampNumbers, c.stamp) << c.fill_keys;
    EXPECT_TRUE(PatternBufferHolds(r, c.fill)) << c.fill_keys << ": all 32 KiB";
    EXPECT_EQ(r.Tones(), std::vector<SimTone>{kShortTone}) << "the dialog is silent";
    EXPECT_TRUE(r.requests.empty());
  }
}

TEST(OperationMenuScenarioTest, ADeclinedOverwriteReturnsToTheMenuAndKeepsItsAnswers) {
  for (const std::string decline : {"<Enter>", "n<Enter>", "N<Enter>"}) {
    // No Esc is scripted: after the refusal the menu waits for a key that does not come, which
    // ends the run with kSimStatusNoMoreKeys and leaves the menu as the last row.
    const SimOutcome r = RunMenu(1, 0, "s<Enter>ab<Enter>j<Enter>" + decline);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << decline << ": " << r.err;
    EXPECT_EQ(MenuRows(r), Join({OverwriteRows("AB", "J", 0xAB, true, "N"), {kMenu}})) << decline;
    const RunState& st = r.State();
    // The operation stays unset until a dialog is completed, while the answers given on the way
    // are stored at once and survive the refusal.
    EXPECT_EQ(st.operation, Operation::kNone) << decline;
    EXPECT_EQ(st.fillByte, 0xAB) << decline;
    EXPECT_TRUE(st.stampNumbers) << decline;
    // The nonzero fill byte AB matters here: finding 0x00 proves that the buffer is filled only
    // after the confirmation, not when the fill byte is entered.
    EXPECT_TRUE(PatternBufferHolds(r, 0x00)) << decline << ": still as memory was handed out";
    EXPECT_TRUE(r.Tones().empty()) << decline;
  }
}

TEST(OperationMenuScenarioTest, TheFillByteOfADeclinedDialogIsTheNextDefault) {
  struct Case {
    std::string fill;
    std::string next;  // the dialog that follows the declined Overwrite
    std::string fill_row;
  };
  // The value 00 is tried as well as 5A to show that zero is remembered like any other byte and
  // does not fall back to the initial 6C. The l cases need an additional Enter to pass the content
  // check question first.
  const Case cases[] = {
      {"00", "l<Enter><Enter>", "Füllbyte ($00-$FF) [$00] ? $"},
      {"5A", "l<Enter><Enter>", "Füllbyte ($00-$FF) [$5A] ? $"},
      {"00", "s<Enter>", "Füllbyte ($00-$FF) [$00] ? $"},
  };
  for (const Case& c : cases) {
    // After the fill byte, one Enter takes the stamp default and n declines. `next` then stops at
    // the fill byte question, so that question is the last row of the transcript.
    const SimOutcome r = RunMenu(1, 0, "s<Enter>" + c.fill + "<Enter><Enter>n<Enter>" + c.next);
    ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << c.fill << " " << c.next << ": " << r.err;
    EXPECT_EQ(Transcript(r).back(), c.fill_row) << c.fill << " " << c.next;
  }
  // Taking that default fills the buffer for Read with it.
  const SimOutcome r = RunMenu(
      1, 0, "s<Enter>00<Enter><Enter>n<Enter>l<Enter><Enter><Enter><Enter>" + kEscBeforeFirstBlock);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.State().operation, Operation::kRead);
  EXPECT_EQ(r.State().fillByte, 0x00);
  EXPECT_TRUE(PatternBufferHolds(r, 0x00));
}

TEST(OperationMenuScenarioTest, ReadAsksForFillByteAndStampOnlyWithTheContentCheck) {
  struct Case {
    std::string keys;               // after the letter
    std::vector<std::string> rows;  // after the menu row
    bool check;
    uint8_t fill;
    bool stamp;
  };
  // Answering n skips the two later questions, so the dialog ends after one row, and fill byte and
  // stamp keep their starting values. The other cases take the defaults and then replace each of
  // them.
  const Case cases[] = {
      {"<Enter><Enter><Enter>",
       {"", kContentCheck + "J", "", "Füllbyte ($00-$FF) [$6C] ? $6C", "", kStampExpected + "N", "",
        ""},
       true,
       0x6C,
       false},
      {"j<Enter>e5<Enter>y<Enter>",
       {"", kContentCheck + "J", "", "Füllbyte ($00-$FF) [$6C] ? $E5", "", kStampExpected + "Y", "",
        ""},
       true,
       0xE5,
       true},
      {"n<Enter>", {"", kContentCheck + "N", "", ""}, false, 0x6C, false},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunMenu(1, 0, "l<Enter>" + c.keys + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
    EXPECT_EQ(MenuRows(r), Join({{kMenu + " L"}, c.rows, kAbortRows})) << c.keys;
    const RunState& st = r.State();
    EXPECT_EQ(st.operation, Operation::kRead) << c.keys;
    EXPECT_EQ(st.checkContent, c.check) << c.keys;
    EXPECT_EQ(st.fillByte, c.fill) << c.keys;
    EXPECT_EQ(st.stampNumbers, c.stamp) << c.keys;
    // Without the check the buffer is left as memory was handed out.
    EXPECT_TRUE(PatternBufferHolds(r, c.check ? c.fill : 0x00)) << c.keys;
  }
}

// One row for both the Copy and the Compare test, so the two dialogs are held to the same rule for
// proposing a drive.
struct ProposalCase {
  size_t drives;
  int chosen;
  int proposal;
};
// The proposal is the chosen drive plus one, wrapping to 0 after the last: with three drives 1
// gives 2 and 2 gives 0. A single drive wraps to itself.
const ProposalCase kProposals[] = {{1, 0, 0}, {2, 0, 1}, {2, 1, 0},
                                   {3, 0, 1}, {3, 1, 2}, {3, 2, 0}};

TEST(OperationMenuScenarioTest, CopyProposesTheNextDriveAndAsksForConfirmation) {
  for (const ProposalCase& c : kProposals) {
    const SimOutcome r =
        RunMenu(c.drives, c.chosen, "k<Enter><Enter>j<Enter>" + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << c.drives << "/" << c.chosen << ": " << r.err;
    // Drives are numbered from 0, so the upper bound in the question is one less than the count:
    // three drives give "(0-2)".
    const std::string max = std::to_string(c.drives - 1);
    const std::string proposal = std::to_string(c.proposal);
    EXPECT_EQ(
        MenuRows(r),
        Join({{kMenu + " K", "", "Das Programm prüft nicht die Parameter der Ziel-Festplatte.", "",
               "Ziel-Festplatte (0-" + max + ") [" + proposal + "] ? " + proposal, "",
               "Alle Daten in den ausgewählten Sektoren werden von Festplatte " +
                   std::to_string(c.chosen) + " auf",
               "Festplatte " + proposal + " kopiert!", "", kConfirm + "J", "", ""},
              kAbortRows}))
        << c.drives << " drives, drive " << c.chosen;
    EXPECT_EQ(r.State().operation, Operation::kCopy);
    // Taking the proposal with a bare Enter must store it as the second drive while the source
    // chosen before the menu stays as it was.
    EXPECT_EQ(r.State().secondDrive, c.proposal);
    EXPECT_EQ(r.State().drive, c.chosen);
    EXPECT_TRUE(PatternBufferHolds(r, 0x00)) << "Copy does not fill the pattern buffer";
  }
}

TEST(OperationMenuScenarioTest, CompareProposesTheNextDriveWithoutConfirmation) {
  for (const ProposalCase& c : kProposals) {
    // One Enter fewer than in the Copy test: after the drive is accepted, Compare starts without a
    // question, so the Esc follows directly.
    const SimOutcome r = RunMenu(c.drives, c.chosen, "v<Enter><Enter>" + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << c.drives << "/" << c.chosen << ": " << r.err;
    const std::string max = std::to_string(c.drives - 1);
    const std::string proposal = std::to_string(c.proposal);
    EXPECT_EQ(MenuRows(r),
              Join({{kMenu + " V", "",
                     "Das Programm prüft nicht die Parameter der Vergleichs-Festplatte.", "",
                     "Vergleichs-Festplatte (0-" + max + ") [" + proposal + "] ? " + proposal, "",
                     "Alle Daten in den ausgewählten Sektoren werden zwischen Festplatte " +
                         std::to_string(c.chosen) + " und",
                     "Festplatte " + proposal + " verglichen!", "", ""},
                    kAbortRows}))
        << c.drives << " drives, drive " << c.chosen;
    EXPECT_EQ(r.State().operation, Operation::kCompare);
    EXPECT_EQ(r.State().secondDrive, c.proposal);
  }
}

TEST(OperationMenuScenarioTest, TheSecondDriveIsAskedWithinTheDriveCount) {
  struct Case {
    size_t drives;
    std::string keys;  // from the letter on
    std::string question;
    DriveIndex second;
    size_t refusals;
    Operation operation;
  };
  // The source is drive 0 throughout. A number above the range is refused and asked again, while
  // naming the source itself is accepted, even where another drive exists. In the second case 9
  // and 5 are both refused before 1 is taken, hence two refusals.
  const Case cases[] = {
      {2, "k<Enter>2<Enter>0<Enter>j<Enter>", "Ziel-Festplatte (0-1) [1] ? 0", 0, 1,
       Operation::kCopy},
      {2, "k<Enter>9<Enter>5<Enter>1<Enter>j<Enter>", "Ziel-Festplatte (0-1) [1] ? 1", 1, 2,
       Operation::kCopy},
      {2, "v<Enter>2<Enter>0<Enter>", "Vergleichs-Festplatte (0-1) [1] ? 0", 0, 1,
       Operation::kCompare},
      // With a single drive only the source itself can be named.
      {1, "k<Enter>1<Enter><Enter>j<Enter>", "Ziel-Festplatte (0-0) [0] ? 0", 0, 1,
       Operation::kCopy},
      {1, "v<Enter>9<Enter>0<Enter>", "Vergleichs-Festplatte (0-0) [0] ? 0", 0, 1,
       Operation::kCompare},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunMenu(c.drives, 0, c.keys + kEscBeforeFirstBlock);
    ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
    EXPECT_TRUE(r.Shows(c.question)) << c.keys;
    EXPECT_EQ(r.State().secondDrive, c.second) << c.keys;
    EXPECT_EQ(r.State().operation, c.operation) << c.keys;
    std::vector<SimTone> tones;
    // Each refusal sounds the complete error sweep, and the closing abort adds one short tone. Two
    // refusals therefore mean two sweeps in a row and then the tone, in exactly this order.
    for (size_t k = 0; k < c.refusals; ++k) {
      tones.insert(tones.end(), kErrorSweep.begin(), kErrorSweep.end());
    }
    tones.push_back(kShortTone);
    EXPECT_EQ(r.Tones(), tones) << c.keys;
  }
}

TEST(OperationMenuScenarioTest, ADeclinedCopyReturnsToTheMenuAndKeepsTheTarget) {
  // The target 2 differs from the proposed 1, so the state checked below can only come from the
  // typed answer. The last Enter takes the confirmation's default, which is no.
  const SimOutcome r = RunMenu(3, 0, "k<Enter>2<Enter><Enter>");
  ASSERT_EQ(r.status, kSimStatusNoMoreKeys) << r.err;
  EXPECT_EQ(MenuRows(r),
            (std::vector<std::string>{
                kMenu + " K", "", "Das Programm prüft nicht die Parameter der Ziel-Festplatte.", "",
                "Ziel-Festplatte (0-2) [1] ? 2", "",
                "Alle Daten in den ausgewählten Sektoren werden von Festplatte 0 auf",
                "Festplatte 2 kopiert!", "", kConfirm + "N", "", kMenu}));
  EXPECT_EQ(r.State().operation, Operation::kNone);
  EXPECT_EQ(r.State().secondDrive, 2);
  EXPECT_TRUE(r.requests.empty());

  // The next dialog proposes the next drive again, not the target entered before.
  const SimOutcome next = RunMenu(3, 0, "k<Enter>2<Enter><Enter>v<Enter>");
  ASSERT_EQ(next.status, kSimStatusNoMoreKeys) << next.err;
  // The proposal is worked out anew from the source drive, 0 plus 1, although the state still
  // holds 2 from the declined Copy.
  EXPECT_EQ(Transcript(next).back(), "Vergleichs-Festplatte (0-2) [1] ?");
  EXPECT_EQ(next.State().secondDrive, 2) << "until the new answer";
}

// The declined writes on image drives: nothing reaches either image, and a following Test of
// sector 0 runs to its summary.
TEST(OperationMenuScenarioTest, DeclinedWritesLeaveTheDrivesUntouched) {
  const std::string dir = testing::TempDir();
  std::vector<std::string> specs;
  std::vector<std::vector<char>> contents;
  for (int d = 0; d < 2; ++d) {
    const std::string path = dir + "/operation_menu_declined_" + std::to_string(d) + ".img";
    std::vector<char> bytes(8 * 512);
    // The start value depends on the drive, so the images differ in every byte: drive 0 begins 0,
    // 7, 14 and drive 1 begins 1, 8, 15. A copy in either direction would show, as would an
    // overwrite with 00.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 + d);
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before the simulated PC opens it.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    specs.push_back("image=" + path);
    contents.push_back(bytes);
  }
  // Overwrite is declined by the default answer and Copy by an explicit n, so both ways are
  // covered. No Esc follows, so the Test started by t really runs and the request counts below
  // mean something.
  const SimOutcome r =
      RunMenuOn(specs, 0, "s<Enter>00<Enter><Enter><Enter>k<Enter><Enter>n<Enter>t<Enter>");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Shows("Anzahl fehlerhafte Zugriffe : 0"));
  // This is the request a confirmed Overwrite makes once, as the next test shows, so zero means
  // that neither declined dialog wrote.
  EXPECT_EQ(r.CountRequests(0x43), 0u);
  EXPECT_EQ(r.CountRequests(0x44), 1u) << "the Test of sector 0";
  EXPECT_EQ(r.State().operation, Operation::kTest);
  for (int d = 0; d < 2; ++d) {
    // Drops the six characters of "image=" to get the path back from the drive specification.
    std::ifstream in(specs[d].substr(6), std::ios::binary);
    // The parentheses around the first argument are needed; without them the line would be read as
    // the declaration of a function. The whole file is read, so a changed length is noticed as
    // well.
    const std::vector<char> now((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    EXPECT_EQ(now, contents[d]) << "image of drive " << d;
  }
}

// A confirmed Overwrite of sector 0 writes the buffer the menu filled.
TEST(OperationMenuScenarioTest, AConfirmedOverwriteWritesTheFillByte) {
  // No Esc is typed, so the run gets past its first poll and writes the block.
  const SimOutcome r = RunMenu(1, 0, "s<Enter>a5<Enter><Enter>j<Enter>");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.CountRequests(0x43), 1u);
  EXPECT_EQ(r.DriveBytes(0, 0, 1), std::vector<uint8_t>(512, 0xA5));
  EXPECT_EQ(r.DriveBytes(0, 1, 1), std::vector<uint8_t>(512, 0x00)) << "only the range";
}

TEST(OperationMenuScenarioTest, EscAtEachQuestionEndsTheProgram) {
  struct Case {
    std::string keys;      // before Esc
    std::string last_row;  // the question as Esc leaves it
  };
  // Each question is left both untouched and, for some, with a letter or digit already typed. An
  // answer without its Enter has no effect: even with J standing in the confirmation, nothing is
  // filled or requested.
  const Case cases[] = {
      {"", kMenu},
      {"s", kMenu + " S"},
      {"s<Enter>", "Füllbyte ($00-$FF) [$6C] ? $"},
      {"s<Enter>1", "Füllbyte ($00-$FF) [$6C] ? $1"},
      {"s<Enter><Enter>", kStampWrite},
      {"s<Enter><Enter><Enter>", kConfirm},
      {"s<Enter><Enter><Enter>j", kConfirm + "J"},
      {"l<Enter>", kContentCheck},
      {"l<Enter><Enter>", "Füllbyte ($00-$FF) [$6C] ? $"},
      {"l<Enter><Enter><Enter>", kStampExpected},
      {"k<Enter>", "Ziel-Festplatte (0-1) [1] ?"},
      {"k<Enter><Enter>", kConfirm},
      {"v<Enter>", "Vergleichs-Festplatte (0-1) [1] ?"},
      {"v<Enter>0", "Vergleichs-Festplatte (0-1) [1] ? 0"},
  };
  for (const Case& c : cases) {
    const SimOutcome r = RunMenu(2, 0, c.keys + "<Esc>");
    ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
    // The record holds rows without trailing blanks, while constants such as kConfirm end with
    // one, so the expected row is trimmed the same way.
    std::string last_row = c.last_row;
    while (!last_row.empty() && last_row.back() == ' ') last_row.pop_back();
    const std::vector<std::string> rows = Transcript(r);
    // Must be fatal: the next check steps back four rows from the end, which is undefined on a
    // shorter list.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()),
              (std::vector<std::string>{last_row, "", "Abbruch!", ""}))
        << c.keys;
    EXPECT_EQ(r.Tones(), std::vector<SimTone>{kShortTone}) << c.keys;
    // Holds even for the cases where the menu letter was already entered, because the operation is
    // set only when its dialog is complete.
    EXPECT_EQ(r.State().operation, Operation::kNone) << c.keys;
    EXPECT_TRUE(PatternBufferHolds(r, 0x00)) << c.keys;
    EXPECT_TRUE(r.requests.empty()) << c.keys;
  }
}

}  // namespace
}  // namespace zeb
