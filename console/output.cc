#include "console/output.h"

#include "platform/cp437.h"

namespace zeb {

namespace {
bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}
}  // namespace

void Print(RunState& st, std::string_view utf8) {
  // Most texts are plain ASCII, which code page 437 shares; they need no conversion.
  if (IsAscii(utf8)) {
    st.pc.Write(utf8);
  } else {
    st.pc.Write(EncodeCp437(utf8));
  }
}

void PrintRaw(RunState& st, std::string_view cp437) {
  st.pc.Write(cp437);
}

void EndLine(RunState& st) {
  st.pc.Write("\r\n");
}

void PrintLine(RunState& st, std::string_view utf8) {
  Print(st, utf8);
  EndLine(st);
}

void MoveToColumn(RunState& st, int column) {
  st.pc.MoveToColumn(column);
}

void ClearToEndOfRow(RunState& st) {
  st.pc.ClearToEndOfRow();
}

}  // namespace zeb
