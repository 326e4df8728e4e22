// The paged help.
#pragma once

#include "driver/run_state.h"

namespace zeb {

// Writes the help page by page with a key pause after each full page and ends the program after
// the identification line (exit code 0); Esc at a pause ends it at once.
[[noreturn]] void ShowHelp(RunState& st);

}  // namespace zeb
