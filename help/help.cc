// The paged help: the rows of help_text, a key pause after each full page, and the
// identification line as the program's last words.
#include "help/help.h"

#include <algorithm>
#include <cstdlib>

#include "console/output.h"
#include "console/signals.h"
#include "help/help_text.h"

namespace zeb {

namespace {

bool IsPauseRow(int row) {
  return std::find(kHelpPauseRows.begin(), kHelpPauseRows.end(), row) != kHelpPauseRows.end();
}

}  // namespace

void ShowHelp(RunState& st) {
  for (int row = 1; row <= kHelpRowCount; ++row) {
    const std::string_view text = kHelpRows[row - 1];
    if (text.empty()) {
      EndLine(st);
    } else {
      PrintLine(st, text);
    }
    if (IsPauseRow(row)) {
      // Any key but Esc clears the prompt row, and the next page begins on it.
      ShowMessage(st, kMessagePause, kSignalShort, 0, 0, "");
    }
  }
  ShowMessage(st, kMessageExit, kSignalShort, 0, 1, kHelpIdentification);
  // Mode exit has ended the program; these only keep the promise of [[noreturn]]. The abort
  // stops a PC whose Exit came back rather than let the program run on.
  st.pc.Exit(0);
  std::abort();
}

}  // namespace zeb
