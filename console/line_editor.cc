/*
 * Turns key presses into one short typed answer, echoing each accepted character so that the text
 * and the screen stay in step.
 */
#include "console/line_editor.h"

#include "console/output.h"
#include "console/signals.h"
#include "console/text.h"

namespace zeb {

namespace {
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEsc = 0x1B;
}  // namespace

CharSet MakeCharSet(std::string_view members) {
  CharSet set;
  for (char c : members) set.set(static_cast<uint8_t>(c));
  return set;
}

void EditLine(RunState& st, uint8_t max_length, const CharSet& allowed, std::string& text) {
  text.clear();
  uint8_t ch = 0;
  do {
    ch = st.pc.ReadKey();
    if (ch == kEsc) ExitWithMessage(st, kSignalShort, 2, "Abbruch!");
    if (ch == kExtendedKey) {
      // Read but not kept: ch still holds the extended-key mark at the loop condition, so no scan
      // code can pass for Enter.
      st.pc.ReadKey();  // the scan code: such a key has no effect
      continue;
    }
    if (ch == kBackspace && !text.empty()) {
      // The blank overwrites the character, and the second backspace puts the cursor back.
      PrintRaw(st, "\b \b");
      text.pop_back();
      continue;
    }
    ch = UpcaseAscii(ch);
    if (text.size() < max_length && allowed.test(ch) && ch >= 0x20) {
      st.pc.WriteChar(ch);
      text.push_back(static_cast<char>(ch));
    }
  } while (ch != kEnter);
}

}  // namespace zeb
