// The typed prompts the dialogs are built from. Enter alone takes the default, which is then
// echoed where the answer would have stood; Esc ends the program.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/run_state.h"

namespace zeb {

// "LABEL (MIN-MAX) [DEFAULT] ? " from column 1 of the current row; repeats with "Falsche Eingabe!"
// and the error signal until the value lies within [min, max]. Ends its line.
int32_t AskNumber(RunState& st, std::string_view label, int32_t default_value, int32_t min,
                  int32_t max);
SectorNumber AskSector(RunState& st, std::string_view label, SectorNumber default_value,
                       SectorNumber min, SectorNumber max);

// " [D] ? " behind the caller's question, the signal, then one of J, N, Y into inputLine. True for
// J or Y. No line end.
bool AskYesNo(RunState& st, uint8_t signal, char default_letter);

// "Füllbyte ($00-$FF) [$XX] ? $" at the cursor; one or two hex digits set fillByte. No line end.
void AskFillByte(RunState& st);

}  // namespace zeb
