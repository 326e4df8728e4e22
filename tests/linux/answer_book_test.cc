// The answer book: each prompt of the dialog answered by its text, in any order and as often as
// it comes; a prompt it does not know, or a number its bounds refuse, has no answer.
#include "platform/linux/answer_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

// Puts literal German prompts to answer books built from commands and compares the keys they would
// type. Parsed turns an argument list into a Command and fails the test with the parser's message
// when it is refused, yet still returns, so the caller goes on with whatever was parsed. The first
// test crosses commands with prompts, the second asks one book repeatedly, and the last builds its
// Command by hand instead of parsing it.
Command Parsed(const std::vector<std::string>& arguments) {
  const CommandParse parse = ParseCommandLine(arguments, false);
  EXPECT_EQ(parse.error, "");
  return parse.command;
}

TEST(AnswerBookTest, EveryPromptOfEachOperation) {
  struct Case {
    std::vector<std::string> arguments;
    const char* prompt;
    const char* keys;  // nullptr: no answer
  };
  // The bounds 10 and 99 differ from the defaults the prompts offer, so the keys "10" and "99" can
  // only come from the command. The fill byte is given as "0" but must be typed as the two digits
  // "00".
  const std::vector<std::string> wipe = {"--op",     "overwrite", "--drive", "d",  "--fill", "0",
                                         "--stamps", "--yes",     "--first", "10", "--last", "99"};
  // With no range given, the first sector is answered by 0 and the last by a bare Return, which
  // accepts the default in brackets. With no --repair, the repair question gets "n".
  const std::vector<std::string> test = {"--op", "test", "--drive", "d"};
  // The fill byte is given in lower case and expected as "AB".
  const std::vector<std::string> repair = {"--op", "test",   "--drive", "d",    "--repair",
                                           "yes",  "--fill", "ab",      "--yes"};
  // --check without --fill: the content question is answered "j", while the fill byte prompt gets
  // a bare Return and so keeps its default.
  const std::vector<std::string> read = {"--op", "read", "--drive", "d", "--check"};
  const std::vector<std::string> copy = {"--op", "copy", "--drive", "a", "--to", "b", "--yes"};
  const std::vector<std::string> compare = {"--op", "compare", "--drive", "a", "--to", "b"};
  const Case cases[] = {
      {test, "Soll ZEB dennoch ausgeführt werden [N] ?", "j\r"},
      {test, "Soll ZEB dennoch mit dieser Sektorgrösse ausgeführt werden [N] ?", "j\r"},
      {test, "Festplatte (0-0) [0] ?", "0\r"},
      {test, "erster Sektor (0-2047) [0] ?", "0\r"},
      {test, "letzter Sektor (0-2047) [2047] ?", "\r"},
      {wipe, "erster Sektor (0-2047) [0] ?", "10\r"},
      {wipe, "letzter Sektor (10-2047) [2047] ?", "99\r"},
      // A number the prompt would refuse is no answer: the prompt would come again for ever.
      {wipe, "erster Sektor (0-9) [0] ?", nullptr},
      {wipe, "letzter Sektor (10-50) [50] ?", nullptr},
      {test, "Bei Auftreten eines fehlerhaften Zugriffs auf Tastendruck warten [J] ?", "n\r"},
      {test, "Bei Auftreten eines 'INT 13 verzögert!' auf Tastendruck warten [N] ?", "n\r"},
      {test, "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?", "T\r"},
      {wipe, "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?", "S\r"},
      {read, "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?", "L\r"},
      {copy, "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?", "K\r"},
      {compare, "<T>esten, Über<S>chreiben, <L>esen, <K>opieren oder <V>ergleichen ?", "V\r"},
      {wipe, "Füllbyte ($00-$FF) [$6C] ? $", "00\r"},
      {read, "Füllbyte ($00-$FF) [$6C] ? $", "\r"},
      {wipe, "Sektornummer (Ascii-Klartext ab Offset $10) in die Sektoren schreiben [N] ?", "j\r"},
      {wipe, "Wirklich ausführen [N] ?", "j\r"},
      {copy, "Wirklich ausführen [N] ?", "j\r"},
      {read, "Inhalt der Sektoren auf Füllbyte testen [J] ?", "j\r"},
      {read, "Sektornummer (Ascii-Klartext ab Offset $10) in den Sektoren vorhanden [N] ?", "n\r"},
      {copy, "Ziel-Festplatte (0-1) [1] ?", "1\r"},
      {compare, "Vergleichs-Festplatte (0-1) [1] ?", "1\r"},
      {copy, "Festplatte (0-1) [0] ?", "0\r"},
      // The repair question of every failing sector, each time.
      {test, "Soll Sektor 2000 überschrieben werden [N] ?", "n\r"},
      {repair, "Soll Sektor 2000 überschrieben werden [N] ?", "j\r"},
      {repair, "Soll Sektor 12345678901 überschrieben werden [N] ?", "j\r"},
      {repair, "Füllbyte ($00-$FF) [$6C] ? $", "AB\r"},
      // The wait prompts: go on, and wait no more.
      {test, "<Ret> fortsetzen, <W>iederholen, <N>icht auf Taste warten.", "n"},
      {compare, "<Ret> fortsetzen, <N>icht auf Taste warten.", "n"},
      {compare, "Lese      0  64  Vergleichs-Fehler! <Ret> fortsetzen, <N>icht auf Taste warten.",
       "n"},
      // Prompts the command has no answer for.
      {test, "Bitte Taste drücken.. (Abbruch mit <ESC>)", nullptr},
      {test, "Wirklich ausführen [N] ?", nullptr},
      {test, "Teste Festplatte 0, 64 Sektoren ab 0", nullptr},
      {test, "", nullptr},
      {wipe, "Soll Sektor 2000 überschrieben werden [N] ?", nullptr},
  };
  for (const Case& c : cases) {
    // A fresh book for each case, so no answer can depend on a prompt asked before it.
    const BookAnswer answer = AnswerBook(Parsed(c.arguments)).Answer(c.prompt);
    if (c.keys == nullptr) {
      // The message dereferences keys, which is sound because gtest evaluates it only when the
      // expectation fails, that is, when keys holds a value.
      EXPECT_FALSE(answer.keys.has_value()) << c.prompt << ": " << *answer.keys;
      EXPECT_NE(answer.why, "") << c.prompt;
    } else {
      // value_or turns a missing answer into a readable mismatch instead of reading an empty
      // optional. Every argument list above starts with "--op", so arguments[1] is the operation's
      // name.
      EXPECT_EQ(answer.keys.value_or("(none)"), c.keys) << c.prompt << " " << c.arguments[1];
    }
  }
}

TEST(AnswerBookTest, TheSameAnswerEachTimeInAnyOrder) {
  // The book is const and is shared by all 12 questions. Sector 7 is asked twice within a round,
  // so an answer that was used up after its first use would show at once.
  const AnswerBook book(Parsed({"--op", "test", "--drive", "d", "--repair", "no"}));
  const std::vector<std::string> prompts = {
      "Soll Sektor 7 überschrieben werden [N] ?", "<Ret> fortsetzen, <N>icht auf Taste warten.",
      "Soll Sektor 8 überschrieben werden [N] ?", "Soll Sektor 7 überschrieben werden [N] ?"};
  for (int round = 0; round < 3; ++round) {
    for (const std::string& prompt : prompts) EXPECT_TRUE(book.Answer(prompt).keys) << prompt;
  }
}

}  // namespace
TEST(AnswerBookTest, TheReadBackOfTheDialogsOverwriteNamesItsDrive) {
  // The verify pass of ZEB_VERIFY=1 reads the drive the dialog's Overwrite wrote.
  Command verify;
  // No drive path is set, just the number 2, so the book has to answer the drive prompt from
  // drive_number.
  verify.run = true;
  verify.op = CommandOp::kRead;
  verify.check = true;
  verify.drive_number = 2;
  const AnswerBook book(verify);
  EXPECT_EQ(book.Answer("Festplatte (0-3) [0] ?").keys, std::optional<std::string>("2\r"));
  // Drive 2 lies outside 0-1, so the book must give no answer rather than a number the prompt
  // would refuse.
  EXPECT_FALSE(book.Answer("Festplatte (0-1) [0] ?").keys.has_value());
  // The prompt offers N as its default, but check is set: the answer follows the command and not
  // the default.
  EXPECT_EQ(book.Answer("Inhalt der Sektoren auf Füllbyte testen [N] ?").keys,
            std::optional<std::string>("j\r"));
}

}  // namespace zeb
