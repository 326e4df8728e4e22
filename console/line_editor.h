// The single-line editor behind every typed answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run_state.h"

namespace zeb {

CharSet MakeCharSet(std::string_view members);

// The sets hold upper-case letters only; the editor upper-cases each key before testing it.
inline const CharSet DigitChars = MakeCharSet("0123456789");
inline const CharSet HexDigitChars = MakeCharSet("0123456789ABCDEF");
inline const CharSet YesNoChars = MakeCharSet("JNY");
inline const CharSet OperationChars = MakeCharSet("KLSTV");

// Reads keys at the cursor until Enter. Keeps and echoes at most max_length characters that are
// in `allowed` (after ASCII upper-casing; codes below 20h never), Backspace blanks and drops the
// last one; extended keys and everything else are ignored silently. Enter is neither stored nor
// echoed and no line end is written. Esc ends the program ("Abbruch!" after two line ends).
void EditLine(RunState& st, uint8_t max_length, const CharSet& allowed, std::string& text);

}  // namespace zeb
