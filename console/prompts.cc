/*
 * Asks for numbers, yes or no and a fill byte through EditLine, which has already filtered and
 * upper-cased the characters, so emptiness and range are what is left to check. The number prompts
 * share one loop and return their value; the other two leave the typed text in st.inputLine, which
 * the next such prompt overwrites.
 */
#include "console/prompts.h"

#include <string>

#include "console/line_editor.h"
#include "console/output.h"
#include "console/signals.h"
#include "console/text.h"

namespace zeb {

namespace {

// The decimal value of a digit string, or nothing past the largest SectorNumber.
bool ParseDecimal(const std::string& digits, SectorNumber& value) {
  constexpr SectorNumber kMax = INT64_MAX;
  SectorNumber v = 0;
  for (char c : digits) {
    const int digit = c - '0';
    // Tested before multiplying, so v cannot overflow: after 922337203685477580 a final 7 still
    // fits, a final 8 is refused.
    if (v > (kMax - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// The shared procedure of the number and sector prompts.
SectorNumber AskInRange(RunState& st, std::string_view label, SectorNumber default_value,
                        SectorNumber min, SectorNumber max) {
  const std::string max_text = FormatDecimal(max);
  const std::string default_text = FormatDecimal(default_value);
  std::string answer;
  for (;;) {
    PrintRaw(st, "\r");
    Print(st, label);
    PrintRaw(st, " (" + FormatDecimal(min) + "-" + max_text + ") [" + default_text + "] ? ");
    ClearToEndOfRow(st);
    // The width of max limits the typing: with a max of 500, 999 can be entered and is refused
    // below.
    EditLine(st, static_cast<uint8_t>(max_text.size()), DigitChars, answer);
    SectorNumber value = default_value;
    bool valid = true;
    if (answer.empty()) {
      PrintRaw(st, default_text);
    } else {
      // An answer beyond the largest sector number cannot be in range.
      valid = ParseDecimal(answer, value);
    }
    // The default is checked too, so it must lie within min and max, or Enter alone repeats the
    // prompt.
    if (valid && min <= value && value <= max) {
      EndLine(st);
      return value;
    }
    PrintRaw(st, "\r");
    Print(st, "Falsche Eingabe!");
    ClearToEndOfRow(st);
    // The message stays readable while the tones play; the next pass overwrites it from column 1.
    Beep(st, kSignalError);
  }
}

}  // namespace

int32_t AskNumber(RunState& st, std::string_view label, int32_t default_value, int32_t min,
                  int32_t max) {
  return static_cast<int32_t>(AskInRange(st, label, default_value, min, max));
}

SectorNumber AskSector(RunState& st, std::string_view label, SectorNumber default_value,
                       SectorNumber min, SectorNumber max) {
  return AskInRange(st, label, default_value, min, max);
}

bool AskYesNo(RunState& st, uint8_t signal, char default_letter) {
  // Upper-cased because this letter may become the answer, and the comparison at the end knows
  // only J and Y.
  const char shown = static_cast<char>(UpcaseGerman(static_cast<uint8_t>(default_letter)));
  PrintRaw(st, std::string(" [") + shown + "] ? ");
  Beep(st, signal);
  EditLine(st, 1, YesNoChars, st.inputLine);
  if (st.inputLine.empty()) {
    st.inputLine.assign(1, shown);
    PrintRaw(st, st.inputLine);
  }
  return st.inputLine == "J" || st.inputLine == "Y";
}

void AskFillByte(RunState& st) {
  Print(st, "Füllbyte ($00-$FF) [$");
  PrintRaw(st, FormatHex(st.fillByte, 2) + "] ? $");
  EditLine(st, 2, HexDigitChars, st.inputLine);
  if (!st.inputLine.empty()) {
    st.fillByte = static_cast<uint8_t>(ParseHex(st.inputLine) & 0xFF);
  } else {
    PrintRaw(st, FormatHex(st.fillByte, 2));
  }
}

}  // namespace zeb
