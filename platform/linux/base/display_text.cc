/*
 * Decodes text one UTF-8 character at a time and either copies it or replaces it with escapes.
 * DisplayColumns then counts the characters of such escaped text.
 */
#include "platform/linux/base/display_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace zeb {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

}  // namespace

std::string EscapeForDisplay(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    const bool valid = c.kind == Utf8Char::Kind::kValid;
    const size_t length = valid ? c.length : 0;
    const char32_t code_point = c.code_point;
    if (length == 0 || code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      // Invalid bytes one by one; a control character with all of its bytes.
      const size_t bytes = length == 0 ? 1 : length;
      // U+009B arrives as C2 9B and leaves as \xc2\x9b, eight columns; a stray FF leaves as \xff.
      for (size_t i = 0; i < bytes; ++i) AppendHex(out, static_cast<unsigned char>(text[i]));
      text.remove_prefix(bytes);
      continue;
    }
    if (code_point == '\\') {
      // Doubled so that a name literally holding \x1b differs from an escaped ESC byte.
      out += "\\\\";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

size_t DisplayColumns(std::string_view escaped) {
  size_t columns = 0;
  for (char c : escaped) {
    // Continuation bytes (10xxxxxx) are not counted, so C3 A9 is one column.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

}  // namespace zeb
