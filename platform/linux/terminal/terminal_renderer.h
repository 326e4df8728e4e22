// Draws the 80x25 screen model on a terminal.
//
// The screen takes the terminal rows from the one the cursor stood on when the program began,
// downwards. There is no alternate screen and no absolute cursor position: what stood above
// stays, rows that scroll off the model scroll into the terminal's scrollback in their order, and
// the final screen remains after the program has ended. A frame brings the terminal in line with
// the model: the rows that changed since the last frame, then the cursor, in one buffer for one
// write. No colour is set, so the terminal's own colours stay.
//
// Sequences used, which xterm and its kin, tmux, screen and the Linux console all know: CR, LF,
// CSI n A and CSI n B (up, down), CSI n G (to a column), CSI K (clear to the end of the line) and
// CSI ? 25 l / h (hide and show the cursor while drawing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/terminal/terminal.h"
#include "platform/screen.h"

namespace zeb {

class TerminalRenderer : public ScrollObserver {
 public:
  // The model tells of every row before it scrolls off; the next frame writes it to the terminal
  // above the screen, from where the terminal scrolls it into its scrollback.
  void RowScrolledOff(const ScreenRow& row) override { scrolled_.push_back(row); }

  // The model changed since the last frame.
  bool Stale(const ScreenModel& model) const {
    return model.Generation() != generation_ || !scrolled_.empty();
  }

  // Appends the bytes of the next frame to `out`. A terminal narrower than 80 columns shows the
  // left part of each row; one lower than 25 rows the bottom part of the screen.
  void AppendFrame(const ScreenModel& model, TerminalSize size, std::string& out);

  // The terminal was resized and may have moved or rewrapped its rows: the next frame draws every
  // row again.
  void Invalidate() { known_.fill(false); }

  // The terminal was someone else's meanwhile (zeb was stopped, the shell wrote below the
  // screen): the next frame draws the whole screen anew from the row the cursor stands on, as at
  // the start. What stood there before stays above it.
  void Restart();

  // The last frame, then the cursor to column 1 of the row below the last line written, where the
  // shell's prompt will stand.
  void AppendClosing(const ScreenModel& model, TerminalSize size, std::string& out);

 private:
  void MoveToRow(int row, std::string& out);
  void AppendRow(const ScreenRow& row, int width, std::string& out) const;

  // Rows of the screen that exist on the terminal, counted from the screen's top row; below them
  // the terminal gets new rows by line feeds.
  int materialized_ = 1;
  // The terminal cursor's row, relative to the screen's top row.
  int cursor_row_ = 0;
  // What the terminal shows in each screen row, where known.
  std::array<ScreenRow, kScreenRows> shown_{};
  std::array<bool, kScreenRows> known_{};
  uint64_t generation_ = ~uint64_t{0};
  std::vector<ScreenRow> scrolled_;
};

}  // namespace zeb
