// Judging each disk request: failures with their status text, delays, the wait prompt, the
// error and delay counters and the time references.
#pragma once

#include <cstdint>
#include <string>

#include "driver/run_state.h"

namespace zeb {

// The time of day as seconds * 100 + hundredths.
CentiTime ReadCentiTime(RunState& st);

// The text of a BIOS status, at most 22 characters (UTF-8).
std::string StatusText(uint8_t status);

// Issues the prepared request (st.registers) and judges it: lastAccessOk; a failure or a delay is
// written from column 58 and ends the row, may wait for a key, is counted and restarts timing.
void EvaluateAccess(RunState& st);

// The wait prompt after a failure (repeat allowed), a delay or a mismatch. Answers: Enter goes
// on, n stops waiting (stopWaiting), w repeats (repeatRequested), Esc ends the program; every
// other key, an extended key with its scan code among them, is ignored.
void AskContinue(RunState& st, bool allow_repeat);

// Restarts the time references: lastAccessTime, progressTime, keepAliveTime, and the interval's
// sector count.
void RestartTiming(RunState& st);

}  // namespace zeb
