/*
 * Tests the renderer by its effect: text goes into a ScreenModel, TerminalRenderer turns the
 * changes into bytes, FakeTerminal interprets them, and the result is compared with the model. Rig
 * joins the three and keeps the size passed to the renderer. The model counts rows and columns
 * from 1, the terminal from 0, hence the offsets of one. Whatever stood on the terminal before,
 * and the cursor's place, must be set up before the first frame, because drawing starts at the
 * cursor's row.
 */
#include "platform/linux/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/linux/terminal/fake_terminal.h"

namespace zeb {
namespace {

using testing_support::FakeTerminal;

// A screen model drawn by the renderer onto a fake terminal.
struct Rig {
  Rig(int rows, int columns) : terminal(rows, columns), size{rows, columns} {
    // The renderer must listen before the first write, or rows that scroll off the model between
    // two frames would be lost to it. The pointer leads into this same object, so a Rig has to
    // stay where it was built.
    model.SetScrollObserver(&renderer);
  }
  void Write(std::string_view cp437) {
    // The cast keeps codes from 0x80 up from turning negative where char is signed.
    for (char c : cp437) model.Put(static_cast<uint8_t>(c));
  }
  // Draws a frame; returns its bytes.
  std::string Frame() {
    // The terminal receives exactly the bytes returned, so a test can check both what appeared and
    // what was not sent. A frame that hides the cursor has to show it again before it ends.
    std::string out;
    renderer.AppendFrame(model, size, out);
    terminal.Feed(out);
    EXPECT_TRUE(terminal.CursorVisible());
    return out;
  }
  void Close() {
    std::string out;
    renderer.AppendClosing(model, size, out);
    terminal.Feed(out);
  }
  // The terminal's rows where the screen model stands, from `top`.
  void ExpectScreenAt(int top) {
    // Screen row r stands on terminal row top + r - 1, and rows below the terminal's edge are
    // skipped: with top 12 on 25 rows, only screen rows 1 to 13 are compared. The model's text is
    // code page 437, the terminal's UTF-8, so one side is decoded first.
    for (int r = 1; r <= kScreenRows && top + r - 1 < size.rows; ++r) {
      EXPECT_EQ(terminal.Row(top + r - 1), DecodeCp437(model.RowText(r))) << "screen row " << r;
    }
    EXPECT_EQ(terminal.CursorRow(), top + model.CursorRow() - 1);
    EXPECT_EQ(terminal.CursorColumn(), model.CursorColumn() - 1);
  }

  ScreenModel model;
  TerminalRenderer renderer;
  FakeTerminal terminal;
  TerminalSize size;
};

std::string Line(int n) {
  return "Zeile " + std::to_string(n);
}

TEST(TerminalRenderer, DrawsFromTheStartRowAndKeepsWhatStoodAbove) {
  // Screen row 1 falls on terminal row 1, just below the command line. The output begins with CR
  // LF, so the title is on screen row 2 and also on terminal row 2.
  Rig rig(30, 80);
  rig.terminal.SetRow(0, "$ ./zeb");
  rig.terminal.PlaceCursor(1, 0);
  rig.Write("\r\n***** ZEB *****\r\n\r\nF\x81llbyte ($00-$FF) [$6C] ? $");
  rig.Frame();
  EXPECT_EQ(rig.terminal.Row(0), "$ ./zeb");
  EXPECT_EQ(rig.terminal.Row(2), "***** ZEB *****");
  EXPECT_EQ(rig.terminal.Row(4), "Füllbyte ($00-$FF) [$6C] ? $");
  rig.ExpectScreenAt(1);
  EXPECT_TRUE(rig.terminal.Scrollback().empty());
}

TEST(TerminalRenderer, FramesOnlyTheRowsThatChanged) {
  Rig rig(25, 80);
  rig.Write("erste Zeile\r\nzweite Zeile\r\ndritte");
  rig.Frame();
  EXPECT_FALSE(rig.renderer.Stale(rig.model));
  rig.Write(" Zeile");
  EXPECT_TRUE(rig.renderer.Stale(rig.model));
  const std::string frame = rig.Frame();
  // The changed row is sent as a whole, not just the added word; the two rows above must not
  // appear in the bytes at all.
  EXPECT_NE(frame.find("dritte Zeile"), std::string::npos);
  EXPECT_EQ(frame.find("erste"), std::string::npos);
  EXPECT_EQ(frame.find("zweite"), std::string::npos);
  rig.ExpectScreenAt(0);
}

// However rarely frames come, every row that scrolled off reaches the scrollback in order.
TEST(TerminalRenderer, ScrolledRowsReachTheScrollbackInOrder) {
  struct Case {
    int terminal_rows;
    int start_row;
    int lines_per_frame;
  };
  // With 1000 lines per frame the loop draws nothing, and all 100 lines reach the terminal in the
  // one frame after it. With 26, more lines pass between two frames than the screen has rows.
  for (const Case& c : {Case{25, 0, 1}, Case{25, 0, 7}, Case{25, 0, 1000}, Case{25, 12, 3},
                        Case{40, 0, 5}, Case{40, 30, 1000}, Case{60, 10, 26}}) {
    SCOPED_TRACE(testing::Message() << c.terminal_rows << " rows, start " << c.start_row
                                    << ", every " << c.lines_per_frame);
    Rig rig(c.terminal_rows, 80);
    std::vector<std::string> expected;
    for (int r = 0; r < c.start_row; ++r) {
      rig.terminal.SetRow(r, "vorher " + std::to_string(r));
      expected.push_back("vorher " + std::to_string(r));
    }
    rig.terminal.PlaceCursor(c.start_row, 0);
    for (int n = 1; n <= 100; ++n) {
      rig.Write(Line(n) + "\r\n");
      expected.push_back(Line(n));
      if (n % c.lines_per_frame == 0) rig.Frame();
    }
    rig.Frame();
    EXPECT_EQ(rig.terminal.Everything(), expected);
    // By now the output has filled the terminal, so the screen stands at its bottom: on 40 rows,
    // its first row is terminal row 15.
    rig.ExpectScreenAt(c.terminal_rows - kScreenRows);
  }
}

TEST(TerminalRenderer, FullRowsInTheLastColumnStayWhole) {
  Rig rig(25, 80);
  const std::string full(80, 'X');
  // Each row of 80 characters wraps the model's cursor to the next row on its own.
  for (int n = 0; n < 30; ++n) {
    rig.Write(full);
    if (n % 4 == 0) rig.Frame();
  }
  rig.Write("Ende");
  rig.Frame();
  const std::vector<std::string> all = rig.terminal.Everything();
  // 30 full rows and "Ende" make 31. If a full row wrapped and then got a line feed as well, blank
  // rows would push the count up.
  ASSERT_EQ(all.size(), 31u);
  for (int n = 0; n < 30; ++n) EXPECT_EQ(all[n], full) << "row " << n;
  EXPECT_EQ(all[30], "Ende");
  rig.ExpectScreenAt(0);
}

TEST(TerminalRenderer, DrawsCodePage437AsUtf8) {
  Rig rig(25, 80);
  // Code 0x01 has to arrive as its glyph; sent as a raw control byte, it would make the fake
  // terminal fail the test.
  rig.Write("\x8E\x99\x9A \xE1 \xC9\xCD\xBB \x01");
  rig.Frame();
  EXPECT_EQ(rig.terminal.Row(0), "ÄÖÜ ß ╔═╗ ☺");
}

TEST(TerminalRenderer, WiderTerminalLosesStaleTextBehindColumn80) {
  Rig rig(30, 100);
  // Every cell starts as '#', so any cell the renderer neither writes nor clears shows up in the
  // comparison.
  for (int r = 0; r < 30; ++r) rig.terminal.SetRow(r, std::string(100, '#'));
  rig.Write("kurz\r\n" + std::string(80, '-'));
  rig.Frame();
  EXPECT_EQ(rig.terminal.Row(0), "kurz");
  EXPECT_EQ(rig.terminal.Row(1), std::string(80, '-'));
  EXPECT_EQ(rig.terminal.Row(2), "");                     // the row the cursor wrapped to
  EXPECT_EQ(rig.terminal.Row(3), std::string(100, '#'));  // not the screen's yet
}

TEST(TerminalRenderer, NarrowTerminalShowsTheLeftPartWithoutWrapping) {
  Rig rig(25, 60);
  // The 70 letters still fit the model's row. If all of them were sent to 60 columns, ten would
  // wrap and push "zwei" down to row 2.
  rig.Write(std::string(70, 'a') + "\r\nzwei");
  rig.Frame();
  EXPECT_EQ(rig.terminal.Row(0), std::string(60, 'a'));
  EXPECT_EQ(rig.terminal.Row(1), "zwei");
  EXPECT_EQ(rig.terminal.CursorRow(), 1);
}

TEST(TerminalRenderer, LowTerminalShowsTheBottomRowsAndKeepsGoing) {
  Rig rig(25, 80);
  for (int n = 1; n <= 30; ++n) rig.Write(Line(n) + "\r\n");
  rig.Frame();
  rig.terminal.Resize(20, 80);
  rig.size = TerminalSize{20, 80};
  // All three steps belong together: the terminal changes, the renderer is told the new size, and
  // it forgets what it drew, since the old rows no longer stand where it left them.
  rig.renderer.Invalidate();
  for (int n = 31; n <= 40; ++n) {
    rig.Write(Line(n) + "\r\n");
    rig.Frame();
  }
  rig.Write("Frage ? ");
  rig.Frame();
  // The screen's top five rows no longer fit; the twenty below them stand on the terminal.
  for (int r = 0; r < 20; ++r) {
    // Terminal row 0 shows screen row 6 and row 19 shows row 25. The text is plain ASCII, so it
    // needs no decoding.
    EXPECT_EQ(rig.terminal.Row(r), rig.model.RowText(r + 6)) << "terminal row " << r;
  }
  EXPECT_EQ(rig.terminal.CursorRow(), 19);
  EXPECT_EQ(rig.terminal.CursorColumn(), 8);
}

TEST(TerminalRenderer, InvalidateRedrawsEveryRow) {
  Rig rig(25, 80);
  rig.Write("eins\r\nzwei\r\ndrei");
  rig.Frame();
  rig.terminal.SetRow(0, "durcheinander");
  rig.terminal.SetRow(1, "");
  // SetRow changed the terminal behind the renderer's back while the model stayed the same, so
  // without this call the next frame would have no reason to send those rows.
  rig.renderer.Invalidate();
  rig.Frame();
  rig.ExpectScreenAt(0);
  EXPECT_EQ(rig.terminal.Row(0), "eins");
}

TEST(TerminalRenderer, ClosingLeavesTheCursorBelowTheLastLineWritten) {
  struct Case {
    const char* name;
    int terminal_rows;
    std::string output;
    int prompt_row;  // counted in all rows written, scrollback included
  };
  const std::string scrolled_screen = [] {
    std::string text;
    for (int n = 1; n <= 30; ++n) text += Line(n) + "\r\n";
    return text + "letzte";
  }();
  // An ended line leaves the cursor on a free row, which is used as it is; an unended one, even of
  // blanks only, needs one more line feed.
  for (const Case& c :
       {Case{"nothing written", 40, "", 0}, Case{"line ended", 40, "Ende\r\n", 1},
        Case{"line not ended", 40, "\r\nAbbruch!", 2},
        Case{"cursor behind a blank", 40, "\r\n\r\n   ", 3},
        Case{"after ^C", 40, "Frage ? ^C\r\n", 1}, Case{"screen scrolled", 40, scrolled_screen, 31},
        Case{"bottom row of the terminal", 25, scrolled_screen, 31}}) {
    SCOPED_TRACE(c.name);
    Rig rig(c.terminal_rows, 80);
    rig.Write(c.output);
    rig.Frame();
    rig.Close();
    const int scrolled = static_cast<int>(rig.terminal.Scrollback().size());
    // Adding the scrollback makes the row independent of the terminal's height: the scrolled
    // output ends on row 30, so the prompt belongs on 31, which on 25 rows is cursor row 24 plus 7
    // rows scrolled off.
    EXPECT_EQ(rig.terminal.CursorRow() + scrolled, c.prompt_row);
    EXPECT_EQ(rig.terminal.CursorColumn(), 0);
    EXPECT_EQ(rig.terminal.Row(rig.terminal.CursorRow()), "");
  }
}

TEST(TerminalRenderer, ClosingDrawsWhatNoFrameShowedYet) {
  Rig rig(25, 80);
  rig.Write("Anzahl fehlerhafte Zugriffe : 0\r\n");
  rig.Frame();
  rig.Write("\r\nAnzahl INT 13 verz\x94gert     : 0\r\n");
  // No frame was drawn since the last write, so closing itself has to bring the new rows out
  // before it places the cursor.
  rig.Close();
  EXPECT_EQ(rig.terminal.Row(2), "Anzahl INT 13 verzögert     : 0");
  EXPECT_EQ(rig.terminal.CursorRow(), 3);
}

}  // namespace
}  // namespace zeb
