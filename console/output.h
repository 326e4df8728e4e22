// Writing the program's texts to the screen.
//
// Texts are UTF-8 in the source and reach the screen as code page 437; this is the one place
// where they are converted.
#pragma once

#include <string_view>

#include "driver/run_state.h"

namespace zeb {

// Writes UTF-8 text at the cursor, without a line end.
void Print(RunState& st, std::string_view utf8);
// Writes code page 437 bytes as they are (typed answers, formatted numbers).
void PrintRaw(RunState& st, std::string_view cp437);
// Ends the line: carriage return and line feed.
void EndLine(RunState& st);
// Text followed by a line end.
void PrintLine(RunState& st, std::string_view utf8);
// The cursor to a column (1 to 80) of the current row.
void MoveToColumn(RunState& st, int column);
void ClearToEndOfRow(RunState& st);

}  // namespace zeb
