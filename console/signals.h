// Signals, the key pause, messages and the end of the program.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/run_state.h"

namespace zeb {

// Signal kinds: 1 silent, 2 a 1000 Hz tone of 100 ms, 3 a falling sweep of 630 ms.
inline constexpr uint8_t kSignalSilent = 1;
inline constexpr uint8_t kSignalShort = 2;
inline constexpr uint8_t kSignalError = 3;

// Message modes: 1 ends the program after the signal, 3 pauses for a key (Esc ends).
inline constexpr uint8_t kMessageExit = 1;
inline constexpr uint8_t kMessagePause = 3;

// One tone on the speaker; returns when it has ended.
void Tone(RunState& st, uint16_t frequency_hz, uint16_t duration_ms);
// Plays the tones of a signal kind one after another; kind 1 returns at once.
void Beep(RunState& st, uint8_t kind);
// Throws away waiting keys, then waits for the next key and returns it upper-cased by the ASCII
// rule; an extended key returns 0.
uint8_t WaitKey(RunState& st);
// Writes `blank_lines` line ends, then the text (UTF-8) and a line end unless it is empty. Mode 1:
// sounds the signal and ends the program with exit_code. Mode 3: shows the key prompt, sounds the
// signal, waits for a key and returns; Esc writes "Abbruch!" and ends the program instead.
void ShowMessage(RunState& st, uint8_t mode, uint8_t signal, uint8_t exit_code, uint8_t blank_lines,
                 std::string_view text);
// Mode 1 does not return; a helper for call sites that say so.
[[noreturn]] void ExitWithMessage(RunState& st, uint8_t signal, uint8_t blank_lines,
                                  std::string_view text);

}  // namespace zeb
