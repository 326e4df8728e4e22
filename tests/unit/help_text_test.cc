// The layout of the help text: row count, empty rows, the opening line of every paragraph, the
// indentation rules, line lengths on the 80-column screen and the identification line.
#include "help/help_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace zeb {
namespace {

// Row numbers count from 1, as in the block table and in Row(). These rows appear in no block, so
// moving an empty row means changing this list and the first and last rows of the blocks behind it
// together.
constexpr std::array<int, 13> kEmptyRows = {15,  46,  57,  67,  77,  94, 104,
                                            142, 160, 166, 174, 183, 185};

// The layout decides two things: the blanks that Indentation() returns, which are none except for
// kIndented, and the checks made on each row. Headings and labels are also exempt from the rule
// that a paragraph ends in a full stop.
enum class Layout {
  kHeading,   // one row at column 1: an operation's name or "Achtung!"
  kLabel,     // one row at column 1 ending in a colon: a note on one DOS
  kIndented,  // body of an operation section or of a DOS note: two blanks, then text
  kPlain,     // general section: text from column 1
};

// Both ends are inclusive and count from 1, so a heading has first equal to last. The opening is
// compared with the whole first row, not just its start, and has to hold the complete text of that
// row.
struct Block {
  int first;
  int last;
  Layout layout;
  std::string_view opening;  // the first row without its indentation
};

// Every non-empty row belongs to exactly one of these, in row order.
constexpr Block kBlocks[] = {
    {1, 1, Layout::kHeading, "Testen"},
    {2, 6, Layout::kIndented,
     "Die Festplatte wird auf Fehlerfreiheit getestet, indem alle Sektoren"},
    {7, 8, Layout::kIndented,
     "Zusätzlich wird eine Meldung ausgegeben, wenn die Festplatte eine längere"},
    {9, 9, Layout::kIndented, "Lesefehler und Verzögerungen werden am Ende als Summe angezeigt."},
    {10, 14, Layout::kIndented,
     "Die Sektoren werden von der Festplatte gelesen, dabei aber nur auf Les-"},
    {16, 16, Layout::kHeading, "Überschreiben"},
    {17, 19, Layout::kIndented,
     "Die Sektoren einer Festplatte werden mit einem frei wählbarem Füllbyte"},
    {20, 24, Layout::kIndented, "Mit dieser Funktion kann eine Festplatte wieder in einen"},
    {25, 30, Layout::kIndented,
     "Je nach Zustand der Festplatte können defekte Sektoren durch das zwangs-"},
    {31, 35, Layout::kIndented,
     "Diese Funktion arbeitet ohne Low-Level-Formatierung, die eine Festplatte"},
    {36, 42, Layout::kIndented,
     "Eine Wiederherstellung der überschriebenen urspünglichen Daten ist nicht"},
    {43, 45, Layout::kIndented,
     "Optional kann ZEB in jeden Sektor zusätzlich die aktuelle Sektornummer"},
    {47, 47, Layout::kHeading, "Lesen"},
    {48, 54, Layout::kIndented,
     "Die Sektoren einer Festplatte werden gelesen und der Inhalt auf das ange-"},
    {55, 56, Layout::kIndented,
     "Alternativ kann mit dieser Funktion auch ein Leercheck der Festplatte ge-"},
    {58, 58, Layout::kHeading, "Kopieren"},
    {59, 59, Layout::kIndented,
     "Die Sektoren einer Festplatte werden auf eine zweite Festplatte kopiert."},
    {60, 62, Layout::kIndented,
     "Die Kopie erfolgt unabhängig vom Inhalt. Die Partitionierung spielt daher"},
    {63, 66, Layout::kIndented,
     "ZEB prüft nicht die Grösse der Ziel-Festplatte. Wenn bis an des Ende der"},
    {68, 68, Layout::kHeading, "Vergleichen"},
    {69, 70, Layout::kIndented,
     "Die Sektoren einer Festplatte werden mit den Sektoren einer zweiten"},
    {71, 73, Layout::kIndented, "Diese Funktion kann/sollte nach der Funktion"},
    {74, 76, Layout::kIndented,
     "ZEB prüft nicht die Grösse der zweiten (Vergleichs-)Festplatte. Wenn auf"},
    {78, 83, Layout::kPlain,
     "ZEB greift ausschliesslich über den INT 13 und der zu diesem Interrupt ge-"},
    {84, 93, Layout::kPlain,
     "In Abhängigkeit des Boards und des Bios kann die tatsächlich maximal unter-"},
    {95, 95, Layout::kPlain, "ZEB ist ein DOS-Programm zum Einsatz unter nativen DOS."},
    {96, 97, Layout::kPlain,
     "Idealerweise wird der Rechner extern (von Diskette, CD oder USB-Stick)"},
    {98, 100, Layout::kPlain,
     "An einer Eingabe-Aufforderung unter NT-basierenden Windows-Versionen (NT, 2K,"},
    {101, 103, Layout::kPlain,
     "Soll jedoch auf externe USB-Festplatten zugegriffen werden, kann ZEB auch in"},
    {105, 113, Layout::kPlain,
     "Da ZEB alle notwendigen Routinen fuer den Zugriff auf die INT 13 Extensions"},
    {114, 114, Layout::kLabel, "DOS von Windows 95 und 95A (evtl. auch 95B und 95C):"},
    {115, 118, Layout::kIndented,
     "Wird dieses DOS extern gebootet, prüft es nach ob auf der Festplatte 0 ein"},
    {119, 119, Layout::kLabel, "DOS von Windows 95B, 95C, 98, 98SE und ME:"},
    {120, 125, Layout::kIndented,
     "Wenn smartdrv.exe geladen ist und sich auf der Festplatte eine oder mehrere"},
    {126, 128, Layout::kIndented,
     "Dieses Problem ist unabhängig von dem BigLBA-Problem älterer Boards/Biose"},
    {129, 129, Layout::kLabel, "DOS von Windows ME:"},
    {130, 132, Layout::kIndented,
     "Dieses DOS verfügt über keine Vorteile gegenüber dem DOS von Windows 98"},
    {133, 141, Layout::kPlain,
     "Wer eine Festplatte nur testen oder kopieren möchte, ohne sie überschreiben"},
    {143, 149, Layout::kPlain,
     "ZEB setzt Festplatten voraus, die an der IDE- bzw. SATA-Schnittstelle mit"},
    {150, 157, Layout::kPlain,
     "Für diese Festplatten verfügt ZEB jetzt über die experimentellen Parameter"},
    {158, 159, Layout::kPlain,
     "Es ist geplant, ZEB um die noch fehlende automatische Erkennung der Sektor-"},
    {161, 161, Layout::kHeading, "Achtung!"},
    {162, 165, Layout::kPlain,
     "Alle Funktionen von ZEB sind gründlich getestet. Im Gegensatz zum Zugriff"},
    {167, 173, Layout::kPlain,
     "ZEB greift ausschliesslich über die INT 13 Extensions auf die Festplatte"},
    {175, 177, Layout::kPlain,
     "Für den 64 Bit breiten Zugriff auf die INT 13 Extensions setzt ZEB das"},
    {178, 182, Layout::kPlain,
     "Um die Grösse von ZEB nicht unnötig anwachsen zu lassen, aber auch weil"},
    {184, 184, Layout::kPlain, "Ein Abbruch ist jederzeit mit <ESC> möglich."},
    {186, 186, Layout::kPlain, "Der Einsatz von ZEB erfolgt auf eigene Gefahr."},
    {187, 187, Layout::kPlain, "Bei falscher Anwendung ist vollständiger Datenverlust möglich."},
};

// Converts the 1-based row to a 0-based index. Row 0 would become the largest size_t, which at()
// rejects instead of reading in front of the table.
std::string_view Row(int row) {
  return kHelpRows.at(static_cast<size_t>(row - 1));
}

// A linear search, so the result does not depend on the order of the list.
bool IsEmptyRow(int row) {
  return std::find(kEmptyRows.begin(), kEmptyRows.end(), row) != kEmptyRows.end();
}

// Tests use the string itself to build an expected row, while BlockText() uses only its length to
// cut the prefix off.
std::string Indentation(Layout layout) {
  return layout == Layout::kIndented ? "  " : "";
}

// The paragraph's rows joined by blanks, indentation removed.
std::string BlockText(const Block& block) {
  std::string text;
  // Hyphens at the end of a row stay and the joining blank follows them, so a divided word reads
  // like "verschlüs- selte" in the result. Search words that span two rows have to be written that
  // way.
  for (int row = block.first; row <= block.last; ++row) {
    std::string_view line = Row(row);
    // Shortens only the local view; the table keeps its indentation. remove_prefix requires a row
    // at least as long as the prefix, so an indented block must not contain an empty row.
    line.remove_prefix(Indentation(block.layout).size());
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

TEST(HelpTextTest, EmptyRowsStandExactlyWhereTheLayoutPutsThem) {
  // Has to hold before the loop: the row numbers in the tables above are fixed for 187 rows, and
  // Row() would throw for a row beyond the end.
  ASSERT_EQ(kHelpRows.size(), 187u);
  for (int row = 1; row <= kHelpRowCount; ++row) {
    // Comparing the two truth values catches both directions: text in a row listed as empty, and
    // an empty row that is not listed.
    EXPECT_EQ(Row(row).empty(), IsEmptyRow(row)) << "row " << row << ": " << Row(row);
  }
}

TEST(HelpTextTest, ParagraphsAndEmptyRowsCoverEveryRowOnce) {
  // One counter per row, with one extra element so that the 1-based row is the index; element 0
  // stays unused.
  std::vector<int> owners(kHelpRowCount + 1, 0);
  for (int row : kEmptyRows) ++owners[row];
  int previous_last = 0;
  for (const Block& block : kBlocks) {
    // Requires ascending blocks without overlap. Starting from 0 lets the first block begin at row
    // 1. Gaps are allowed here, such as row 46 between the blocks 43-45 and 47, because the count
    // below settles them.
    EXPECT_GT(block.first, previous_last) << "block at row " << block.first;
    EXPECT_LE(block.first, block.last);
    for (int row = block.first; row <= block.last; ++row) ++owners[row];
    previous_last = block.last;
  }
  for (int row = 1; row <= kHelpRowCount; ++row) {
    // A count of 0 means that neither a block nor the list of empty rows claims the row; 2 means
    // that it is claimed twice, for example as empty and as part of a paragraph.
    EXPECT_EQ(owners[row], 1) << "row " << row;
  }
}

TEST(HelpTextTest, EachParagraphOpensWithItsLine) {
  for (const Block& block : kBlocks) {
    // Tests the full row including its blanks: row 2 has to equal two blanks followed by the
    // opening, so extra text at the end fails as well.
    EXPECT_EQ(Row(block.first), Indentation(block.layout) + std::string(block.opening))
        << "row " << block.first;
  }
}

TEST(HelpTextTest, QuotedWordsContinueTheirOpeningLines) {
  struct Continuation {
    int row;
    std::string_view start;
  };
  // Both rows directly follow an opening row, 20 and 71, whose text stops just before the quoted
  // word. The start includes the indentation and the blank after the closing quote.
  constexpr Continuation kContinuations[] = {
      {21, "  \"jungfräulichen\" "},
      {72, "  \"Kopieren\" "},
  };
  for (const Continuation& c : kContinuations) {
    EXPECT_TRUE(Row(c.row).starts_with(c.start)) << "row " << c.row << ": " << Row(c.row);
  }
}

TEST(HelpTextTest, EveryRowFollowsTheLayoutOfItsSection) {
  for (const Block& block : kBlocks) {
    for (int row = block.first; row <= block.last; ++row) {
      const std::string_view line = Row(row);
      // front() and back() are undefined on an empty view, so the test stops here rather than
      // going on to the checks below.
      ASSERT_FALSE(line.empty()) << "row " << row;
      switch (block.layout) {
        case Layout::kHeading:
          EXPECT_NE(line.front(), ' ') << "row " << row;
          break;
        case Layout::kLabel:
          EXPECT_NE(line.front(), ' ') << "row " << row;
          EXPECT_EQ(line.back(), ':') << "row " << row;
          break;
        case Layout::kIndented:
          // Two blanks and at least one more byte are needed before line[2] may be read. Together
          // with the next two checks this demands exactly two blanks: a third one fails.
          ASSERT_GT(line.size(), 2u) << "row " << row;
          EXPECT_EQ(line.substr(0, 2), "  ") << "row " << row;
          EXPECT_NE(line[2], ' ') << "row " << row;
          break;
        case Layout::kPlain:
          EXPECT_NE(line.front(), ' ') << "row " << row;
          break;
      }
      EXPECT_NE(line.back(), ' ') << "trailing blank in row " << row;
    }
  }
}

TEST(HelpTextTest, EachParagraphEndsWithItsLastSentence) {
  for (const Block& block : kBlocks) {
    // Headings and labels end differently, for example in "!" or ":", so the full stop is not
    // demanded of them.
    if (block.layout == Layout::kHeading || block.layout == Layout::kLabel) continue;
    const std::string_view last = Row(block.last);
    EXPECT_EQ(last.back(), '.') << "row " << block.last << ": " << last;
    // Only the last row of a paragraph ends a paragraph: rows before it run on.
    for (int row = block.first; row < block.last; ++row) {
      EXPECT_FALSE(Row(row + 1).empty()) << "row " << row + 1;
    }
  }
}

TEST(HelpTextTest, EveryLineFitsOneScreenRowInCodePage437) {
  // The identification line is appended so that it meets the same limits. It comes after 187 rows,
  // so a failure in it is reported as row 188.
  std::vector<std::string_view> lines(kHelpRows.begin(), kHelpRows.end());
  lines.push_back(kHelpIdentification);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The table holds UTF-8, where "ü" takes two bytes. After encoding, each character is one
    // byte, so size() counts screen columns; measuring the original row would make lines with
    // umlauts look too long.
    const std::string encoded = EncodeCp437(lines[i]);
    EXPECT_LE(encoded.size(), 78u) << "row " << i + 1 << ": " << lines[i];
    // A character that code page 437 lacks would turn into '?'.
    EXPECT_EQ(std::count(encoded.begin(), encoded.end(), '?'),
              std::count(lines[i].begin(), lines[i].end(), '?'))
        << "row " << i + 1 << ": " << lines[i];
    // Unsigned matters: "ü" is 0x81 in code page 437, which would be negative in a signed char and
    // fail the comparison with 0x20.
    for (unsigned char c : encoded) {
      EXPECT_GE(c, 0x20) << "control character in row " << i + 1;
    }
  }
}

// The figures and names the help promises, each in the paragraph that explains it.
TEST(HelpTextTest, ParagraphsStateTheirKeyFigures) {
  // first_row has to equal the first row of a block; a row from the middle of a paragraph finds no
  // block. The words may stand anywhere in that paragraph.
  struct Fact {
    int first_row;
    std::string_view words;
  };
  // Blanks in the words count. "Pentium I " ends in one so that "Pentium II" cannot satisfy it,
  // and "verschlüs- selte" contains the blank that joins two rows.
  constexpr Fact kFacts[] = {
      {2, "Füllbyte"},
      {2, "Reservesektor"},
      {10, "UDMA"},
      {10, "Arbeitsspeicher"},
      {20, "Partitionstabellen"},
      {20, "Bootmanager"},
      {31, "Low-Level-Formatierung"},
      {43, "ASCII"},
      {43, "\"Lesen\""},
      {60, "verschlüs- selte"},
      {71, "fehlerfrei"},
      {78, "4722366483 TB"},
      {78, "2^63"},
      {78, "64-Bit"},
      {84, "144115 TB"},
      {84, "137 GB"},
      {84, "\"Überschreiben/Lesen\""},
      {98, "Vista"},
      {101, "98SE oder ME"},
      {105, "MS-DOS 6.x"},
      {105, "8,4 GB"},
      {105, "MS-DOS 5.0"},
      {115, "Festplatte 0"},
      {120, "FAT32"},
      {120, "137 GB"},
      {126, "16,7 MB"},
      {133, "FAT16"},
      {133, "c- und d-"},
      {143, "2009"},
      {143, "2010"},
      {150, "/1k, /2k und /4k"},
      {167, "528 MB"},
      {167, "1996"},
      {167, "Pentium II"},
      {175, "FPU"},
      {175, "Pentium I "},
      {178, "Emulation"},
  };
  for (const Fact& fact : kFacts) {
    const auto block = std::find_if(std::begin(kBlocks), std::end(kBlocks),
                                    [&](const Block& b) { return b.first == fact.first_row; });
    // Guards the dereference below: without a matching block the pointer would stand one past the
    // end of the table.
    ASSERT_NE(block, std::end(kBlocks)) << "no paragraph at row " << fact.first_row;
    EXPECT_NE(BlockText(*block).find(fact.words), std::string::npos)
        << "row " << fact.first_row << " lacks: " << fact.words;
  }
}

TEST(HelpTextTest, PausesLeaveAFullScreenAboveEachPrompt) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(kHelpPauseRows, (std::array<int, 7>{22, 46, 70, 94, 118, 142, 166}));
  // The first page shares the screen with the banner and its empty line.
  int rows_on_screen = 2;
  int previous = 0;
  for (int pause : kHelpPauseRows) {
    // Traced: 2 + 22 = 24 rows for the first page, then 46 - 22 = 24 for the second. The prompt
    // adds one, giving 25 each time. Later pages start from 0 because they have no banner above
    // them.
    rows_on_screen += pause - previous;
    EXPECT_EQ(rows_on_screen + 1, 25) << "page ending at row " << pause;
    rows_on_screen = 0;
    previous = pause;
  }
  // The last page, its empty row and the identification line end without a prompt.
  EXPECT_LE(kHelpRowCount - previous + 2, 24);
}

TEST(HelpTextTest, IdentificationNamesProgramVersionAndAuthor) {
  const std::string_view id = kHelpIdentification;
  ASSERT_TRUE(id.starts_with("ZEB ")) << id;
  EXPECT_NE(id.find("die ZEB-Entwickler"), std::string_view::npos) << id;
  // The version follows the name as major.minor with two digits.
  const std::string version(id.substr(4, 4));
  // substr returns fewer than four characters when the line is short, so the length has to be
  // settled before version[0] to version[3] are read.
  ASSERT_EQ(version.size(), 4u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0])) && version[1] == '.' &&
              std::isdigit(static_cast<unsigned char>(version[2])) &&
              std::isdigit(static_cast<unsigned char>(version[3])))
      << version;
  // The limit itself is excluded: "1.33" fails and "1.34" is the lowest version that passes.
  // strtod needs a terminated string, which is why the version was copied out of the view.
  EXPECT_GT(std::strtod(version.c_str(), nullptr), 1.33) << version;
  for (std::string_view address : {"http", "www", "@", ".de", ".com"}) {
    EXPECT_EQ(id.find(address), std::string_view::npos) << id;
  }
}

}  // namespace
}  // namespace zeb
