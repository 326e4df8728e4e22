// Throughput and remaining time on the current row, and the keep-alive refresh in a Windows 9x
// DOS box.
#pragma once

#include <string>

#include "driver/run_state.h"

namespace zeb {

// After each request: when five seconds have passed since progressTime (by lastAccessTime, no
// clock reading of its own), writes the MB/s of the interval at column 58 and the remaining time
// at column 72, and starts the next interval. In a Windows 9x DOS box it also blanks column 80
// every 5 hundredths. The cursor stays on the row.
void UpdateProgress(RunState& st);

// The remaining-time text for r seconds: "D d H", "H:MM h", "M:SS m" or "S secs".
std::string FormatRemainingTime(double seconds);

// The same text as it is written from column 72: at most 8 characters, so that it ends by column
// 79 and the cursor stays on its row. A days form too long for that loses its hours ("1007 d");
// when the days alone do not fit either (a million days and more) the field stays empty.
std::string RemainingTimeField(double seconds);

}  // namespace zeb
