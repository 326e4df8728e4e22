/*
 * Sounds the speaker signals, waits for single keys, and shows the messages that pause or end the
 * program. ShowMessage joins these steps: text first, then the signal, then either a key or the
 * exit. ExitWithMessage is its ending form, with exit code 0.
 */
#include "console/signals.h"

#include <cstdlib>

#include "console/output.h"
#include "console/text.h"

namespace zeb {

namespace {
constexpr uint8_t kEsc = 0x1B;
}

void Tone(RunState& st, uint16_t frequency_hz, uint16_t duration_ms) {
  st.pc.Tone(frequency_hz, duration_ms);
}

void Beep(RunState& st, uint8_t kind) {
  switch (kind) {
    case kSignalShort:
      Tone(st, 1000, 100);
      break;
    case kSignalError:
      // A falling sweep: 70 Hz down in steps of 3 Hz while at least 40 Hz, then 37 Hz held.
      for (uint16_t hz = 70; hz >= 40; hz -= 3) Tone(st, hz, 30);
      // The sweep above is 11 tones (70, 67 ... 40) of 30 ms, 330 ms in all; this one brings the
      // signal to 630 ms.
      Tone(st, 37, 300);
      break;
    default:
      break;
  }
}

uint8_t WaitKey(RunState& st) {
  while (st.pc.KeyWaiting()) st.pc.ReadKey();
  const uint8_t key = st.pc.ReadKey();
  // An extended key takes two reads; without the second, its scan code would be taken for the next
  // key.
  if (key == kExtendedKey) {
    st.pc.ReadKey();  // the scan code
    return 0;
  }
  return UpcaseAscii(key);
}

void ShowMessage(RunState& st, uint8_t mode, uint8_t signal, uint8_t exit_code, uint8_t blank_lines,
                 std::string_view text) {
  for (int i = 0; i < blank_lines; ++i) EndLine(st);
  if (!text.empty()) PrintLine(st, text);
  if (mode == kMessagePause) {
    Print(st, "Bitte Taste drücken.. (Abbruch mit <ESC>)");
    Beep(st, signal);
    const uint8_t key = WaitKey(st);
    PrintRaw(st, "\r");
    ClearToEndOfRow(st);
    if (key != kEsc) return;
    PrintLine(st, "Abbruch!");
    Beep(st, kSignalShort);
    st.pc.Exit(exit_code);
  }
  Beep(st, signal);
  st.pc.Exit(exit_code);
}

void ExitWithMessage(RunState& st, uint8_t signal, uint8_t blank_lines, std::string_view text) {
  ShowMessage(st, kMessageExit, signal, 0, blank_lines, text);
  std::abort();  // not reached: mode 1 ends the program
}

}  // namespace zeb
